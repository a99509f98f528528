/*
 * Checks what the front end derives from a parsed document: heading records, identifiers, tables
 * of contents, image addresses and library links. Most heading tests go through two helpers, one
 * that parses Markdown into records and one that turns those records into a Markdown table of
 * contents. Image and link lookups take the Markdown string directly.
 */
#include "markdown/front/CMarkTree.h"
#include "markdown/front/QMRMarkdownParser.h"

#include <gtest/gtest.h>

namespace {

QMRMarkNodeDataList headingsOf(const char *markdown)
{
    // The records are used after this holder is gone, so they must own what they took from the
    // tree.
    const velto::markdown::CMarkNodeHolder document = velto::markdown::parseMarkdown(QString::fromUtf8(markdown));
    return QMRMarkdownParser::fetchTitleMarkNodeDataWithCMarkNode(document.get());
}

QString tocOf(const char *markdown, bool isPDF = false)
{
    return QMRMarkdownParser::generateTOCByNodeDataArr(headingsOf(markdown), isPDF);
}

} // namespace

// An ampersand turns into a hyphen but a slash is dropped, so "a/b" gives "ab". Neighbouring
// separators leave one hyphen, as in "Q&A / Tips", and none remain at either end. The blank after
// Chinese text disappears without a hyphen.
TEST(Headings, IdentifierOfTitle)
{
    const struct {
        const char *title;
        const char *identifier;
    } cases[] = {
        {"Hello, World!", "hello-world"},
        {"Q&A / Tips", "q-a-tips"},
        {"D\xC3\xA9j\xC3\xA0 vu", "d\xC3\xA9j\xC3\xA0-vu"},
        {"  --Lead and trail--  ", "lead-and-trail"},
        {"a/b", "ab"},
        {"C++ 20", "c-20"},
        {"\xE4\xB8\xAD\xE6\x96\x87 Title", "\xE4\xB8\xAD\xE6\x96\x87title"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QMRMarkdownParser::fetchGithubStyleIDWithTitle(QString::fromUtf8(c.title)).toStdString(),
                  c.identifier)
            << c.title;
    EXPECT_EQ(QMRMarkdownParser::fetchGithubStyleIDWithTitle(QString()), QString());
}

TEST(Headings, RecordsComeTwicePerHeadingWithSourceText)
{
    const QMRMarkNodeDataList records = headingsOf("# One #\n\ntext\n\nTwo\nlines\n---\n");
    // Two headings give four records: 0 and 1 for the first, 2 and 3 for the second.
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records[0]->nodeType, QMRMarkNodeTypeH1);
    EXPECT_EQ(records[0]->titleStr, QStringLiteral("One"));
    // The length of 7 covers "# One #" with its marks, although the title is just "One".
    EXPECT_EQ(records[0]->nodeRange, (velto::platform::TextRange{1, 7}));
    EXPECT_EQ(records[1]->nodeRange, records[0]->nodeRange);
    EXPECT_EQ(records[2]->nodeType, QMRMarkNodeTypeH2);
    EXPECT_EQ(records[2]->titleStr, QStringLiteral("Two\nlines\n")) << "underlined headings keep their line ends";
    EXPECT_TRUE(records[2]->sourcePosStr.startsWith(QStringLiteral("positionMark-")));
    EXPECT_TRUE(records[2]->sourcePosStr.endsWith(QStringLiteral("_5:1_7:3")));
}

TEST(Headings, TableOfContentsIndentsByNesting)
{
    EXPECT_EQ(tocOf("## A\n### B\n## C\n"), QStringLiteral("- [A](#a)\n  - [B](#b)\n- [C](#c)\n"));
    // A jump of three levels nests one step: indented by the level difference (six spaces) the
    // entry would be continuation text of the level-1 item, not a list item.
    EXPECT_EQ(tocOf("# Top\n#### Deep\n## Mid\n"), QStringLiteral("- [Top](#top)\n  - [Deep](#deep)\n  - [Mid](#mid)\n"));
    EXPECT_EQ(tocOf("### Late\n# Early\n"), QStringLiteral("- [Late](#late)\n- [Early](#early)\n"));
    // Although records come in pairs, each heading gets one entry. The pairs cannot be merged by
    // title, or two headings both called "Same" would collapse into one.
    EXPECT_EQ(tocOf("# Same\n\n# Same\n"), QStringLiteral("- [Same](#same)\n- [Same](#same)\n"));
    EXPECT_EQ(tocOf("no headings"), QString());
}

TEST(Headings, TableOfContentsPDFForm)
{
    const QString toc = tocOf("# A\n", true);
    EXPECT_TRUE(toc.startsWith(QStringLiteral("- [A](#rirozovu_pdf_hidden_link//")));
    EXPECT_TRUE(toc.endsWith(QStringLiteral("_1:1_1:3)\n")));
    EXPECT_FALSE(toc.contains(QStringLiteral("positionMark-")));

    // A hand-made record without a source position: the link ends right after its prefix, and the
    // title is trimmed.
    auto record = std::make_shared<QMRMarkNodeData>();
    record->nodeType = QMRMarkNodeTypeH1;
    record->titleStr = QStringLiteral(" Spaced \n");
    EXPECT_EQ(QMRMarkdownParser::generateTOCByNodeDataArr({record}, true),
              QStringLiteral("- [Spaced](#rirozovu_pdf_hidden_link//)\n"));
}

TEST(Headings, TableOfContentsHTMLNestsEveryEntry)
{
    const QString html = QMRMarkdownParser::generateTOCHTMLByNodeDataArr(headingsOf("# Top\n#### Deep\n"));
    // The inner list must sit inside the parent's still open item. Going from level 1 to level 4
    // opens a single list, not three.
    EXPECT_EQ(html, QStringLiteral("<ul>\n<li><a href=\"#top\">Top</a>\n<ul>\n<li><a href=\"#deep\">Deep</a></li>\n"
                                   "</ul>\n</li>\n</ul>\n"));
    EXPECT_EQ(QMRMarkdownParser::generateTOCHTMLByNodeDataArr({}), QString());
}

// Addresses keep the order of first appearance. An empty address is left out, and so is a plain
// link, even one that ends in ".png".
TEST(Headings, ImageAddressesOncePerAddress)
{
    EXPECT_EQ(QMRMarkdownParser::fetchMarkdownImagesURLWithMarkdownString(
                  QStringLiteral("![a](p.png) ![b](p.png) ![c](https://x/q.jpg)\n\n[l](not-image.png) ![e]()")),
              (QStringList{QStringLiteral("p.png"), QStringLiteral("https://x/q.jpg")}));
    EXPECT_TRUE(QMRMarkdownParser::fetchMarkdownImagesURLWithMarkdownString(QString()).isEmpty());
}

// Only links with the library scheme are returned. The title comes from the link's first child;
// for "[**b**]" that is the strong node, which has no text of its own, so the title is empty but
// not null.
TEST(Headings, LibraryLinks)
{
    const QList<std::shared_ptr<QMRMarkNodeDataLink>> links = QMRMarkdownParser::fetchLibraryLinksNodeDataWithString(
        QStringLiteral("[Note](zovazezi://123) [x](https://a) [**b**](zovazezi://9) [Note](zovazezi://123)"));
    ASSERT_EQ(links.size(), 3);
    EXPECT_EQ(links[0]->url, QStringLiteral("zovazezi://123"));
    EXPECT_EQ(links[0]->title, QStringLiteral("Note"));
    EXPECT_EQ(links[1]->title, QString(QLatin1String(""))) << "a first child without literal text";
    EXPECT_FALSE(links[1]->title.isNull());
    EXPECT_EQ(links[2]->url, links[0]->url) << "repeats are kept";
}
