/*
 * Checks the ENML text that EnmlBuilder produces from media hashes and HTML. One test compares
 * complete output strings, so even a changed space fails it. The other sends a table of awkward
 * HTML through enmlWithHtml, asks EvernotePeer::dtdErrors for complaints and searches the result
 * for text that has to be gone or has to remain.
 */
#include "publishing/EvernotePeerSupport.h"
#include "publishing/evernote/EnmlBuilder.h"

#include <gtest/gtest.h>

using velto::test::EvernotePeer;

TEST(EnmlBuilder, MediaTagsAndEnvelopeAreExact)
{
    const QByteArray hash = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    // The space before the equals sign belongs to the expected string, because the tag is compared
    // as raw text and not as parsed XML.
    EXPECT_EQ(EnmlBuilder::mediaTagWithDataHash(hash, QStringLiteral("image/png"), {}),
              QStringLiteral("<en-media type =\"image/png\" hash=\"00112233445566778899aabbccddeeff\"/>"));
    // A style adds its attribute and also a space before the closing slash, which the form without
    // a style lacks.
    EXPECT_EQ(EnmlBuilder::mediaTagWithDataHash(hash, QStringLiteral("image/png"), QStringLiteral("width: 50%")),
              QStringLiteral("<en-media type =\"image/png\" hash=\"00112233445566778899aabbccddeeff\" style=\"width: 50%\" />"));
    // An empty MIME type falls back to application/octet-stream, so the tag still carries a type.
    EXPECT_EQ(EnmlBuilder::mediaTagWithDataHash(hash, {}, {}),
              QStringLiteral("<en-media type =\"application/octet-stream\" hash=\"00112233445566778899aabbccddeeff\"/>"));

    EXPECT_EQ(EnmlBuilder::enmlWithHtml(QStringLiteral("<p>Hi &amp; bye</p>")),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">"
                             "<en-note><div style=\"font-family: 'SF UI Display', '.PingFang SC','PingFang SC', 'Neue Haas Grotesk "
                             "Text Pro', 'Arial Nova', 'Segoe UI', 'Microsoft YaHei', 'Microsoft JhengHei', 'Helvetica Neue', "
                             "'Source Han Sans SC', 'Noto Sans CJK SC', 'Source Han Sans CN', 'Noto Sans SC', 'Source Han Sans TC', "
                             "'Noto Sans CJK TC', 'Hiragino Sans GB', sans-serif;\"><p>Hi &amp; bye</p></div></en-note>"));
    // The media tags as the sheet writes them come out as well-formed empty elements.
    const QString body = EnmlBuilder::enmlBodyWithHtml(
        QStringLiteral("<p>a %1 b</p><p>%2</p>")
            .arg(EnmlBuilder::mediaTagWithDataHash(hash, QStringLiteral("image/png"), QStringLiteral("zoom: 50%")),
                 EnmlBuilder::mediaTagWithDataHash(hash, {}, {})));
    // enmlBodyWithHtml writes the tags afresh, so the spacing of mediaTagWithDataHash is gone:
    // "type =" has become "type=".
    EXPECT_EQ(body, QStringLiteral("<p>a <en-media type=\"image/png\" hash=\"00112233445566778899aabbccddeeff\" style=\"zoom: 50%\"/> b</p>"
                                   "<p><en-media type=\"application/octet-stream\" hash=\"00112233445566778899aabbccddeeff\"/></p>"));
}

TEST(EnmlBuilder, HostileBodiesComeOutValidWithoutScript)
{
    // SECRET marks content that must vanish together with its element, as inside an iframe or a
    // button, while a label's text or the child of an unknown element has to stay. Many other rows
    // look at attributes, nesting or repair: a div inside a span, for example, is expected to come
    // out as a span.
    const struct {
        const char *name;
        // The loop reads this as UTF-8, so the bytes EF BF BF in the controls row become U+FFFF.
        // XML 1.0 allows neither that character nor U+0001 or U+000B, and a document holding one
        // would not be well-formed.
        const char *html;
        const char *kept; // text that must remain
    } cases[] = {
        {"script", "<p>before<script>alert('SECRET')</script>after</p>", "beforeafter"},
        {"style", "<style>body{color:red}</style><p>text</p>", "<p>text</p>"},
        {"iframe", "<div><iframe src=\"https://x.example\">SECRET</iframe>kept</div>", "kept"},
        {"form", "<form action=\"/x\"><label>Name</label><input type=\"text\" name=\"n\"><button>SECRET</button></form>", "Name"},
        {"onclick", "<p onclick=\"alert(1)\" onmouseover=\"x()\">click</p>", "<p>click</p>"},
        {"javascript link", "<a href=\"javascript:alert(1)\">link</a> <a href=\" JaVaScRiPt:x\">two</a>", "<a>link</a>"},
        {"id and class", "<h2 id=\"top\" class=\"big\" data-x=\"1\" tabindex=\"3\">Title</h2>", "<h2>Title</h2>"},
        {"unknown element", "<custom-card foo=\"1\"><b>bold</b></custom-card>", "<b>bold</b>"},
        {"object and embed", "<object data=\"x.swf\"><embed src=\"x.swf\">SECRET</object><p>ok</p>", "<p>ok</p>"},
        {"svg", "<svg><script>SECRET</script><text>SECRET</text></svg><p>ok</p>", "<p>ok</p>"},
        {"checkbox", "<ul><li><input type=\"checkbox\" checked> done</li><li><input type=\"checkbox\"> open</li></ul>",
         "<en-todo checked=\"true\"/> done"},
        {"block in inline", "<span><div>in</div><ul><li>x</li></ul></span>", "<span><span>in</span>"},
        {"loose list content", "<ul>text<p>para</p><li>ok</li></ul><ul></ul>", "<li>text</li>"},
        {"loose table content", "<table>stray<tr>cell<td>1</td></tr></table>", "<td>1</td>"},
        {"controls and entities", "<p>a\x01\x0b b &nbsp;&copy; &lt;x&gt; \xef\xbf\xbf</p>", "&lt;x&gt;"},
        {"broken markup", "<p><b>open <i>nested</p><td>orphan</td><li>item", "orphan"},
        {"self-closed media with text", "<en-media type=\"image/png\" hash=\"ab\"/>after", "after"},
        {"media without hash", "<p><en-media type=\"image/png\"/>x</p>", "<p>x</p>"},
        {"image without source", "<p><img src=\"javascript:x\" onerror=\"y\">z</p>", "<p>z</p>"},
        {"style expression", "<p style=\"width: expression(alert(1))\">s</p><p style=\"color: red\">t</p>", "<p style=\"color: red\">t</p>"},
    };
    for (const auto &c : cases) {
        const QString enml = EnmlBuilder::enmlWithHtml(QString::fromUtf8(c.html));
        // An empty string means the DTD check found nothing. EXPECT lets the loop go on, so one
        // run reports each failing row by name.
        EXPECT_EQ(EvernotePeer::dtdErrors(enml), QString()) << c.name << ": " << enml.toStdString();
        EXPECT_FALSE(enml.contains(QLatin1String("SECRET"))) << c.name;
        EXPECT_FALSE(enml.contains(QLatin1String("alert"))) << c.name;
        // Case is ignored because one row spells the scheme JaVaScRiPt, with a space in front of
        // it.
        EXPECT_FALSE(enml.contains(QLatin1String("javascript"), Qt::CaseInsensitive)) << c.name;
        EXPECT_TRUE(enml.contains(QString::fromUtf8(c.kept))) << c.name << ": " << enml.toStdString();
    }
    // Empty input gives an empty body, yet the envelope built around it must still satisfy the
    // DTD.
    EXPECT_EQ(EnmlBuilder::enmlBodyWithHtml(QString()), QString());
    EXPECT_EQ(EvernotePeer::dtdErrors(EnmlBuilder::enmlWithHtml(QString())), QString());
}
