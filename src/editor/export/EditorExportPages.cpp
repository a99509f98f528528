/*
 * Prepares HTML for export. Local pictures are turned into data URLs, the rendered page is wrapped
 * in a content element, and the image page gets a script and a style sheet for its frame. The
 * wrappers, the script and the styles depend on each other through the id "markdown_content" and
 * the class names, so these must change together. Picture files are read by a separate function
 * that confines them to given folders.
 */
#include "editor/export/EditorExportPages.h"

#include "platform/Base64.h"
#include "platform/IcuRegex.h"
#include "platform/RegularFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace velto::editor::ExportPages {

using velto::platform::Base64;
using velto::platform::IcuRegex;

// Works in two passes: matches are collected from the untouched input, then replaced by value in a
// copy, so growing text cannot shift a match position. An empty lookup leaves the page as it is.
QString embedLocalPictures(const QString &html, const PictureLookup &lookup)
{
    // Group 1 is the whole tag and group 2 the source; the code below depends on this numbering.
    static const IcuRegex imageTag(QStringLiteral("(<img\\s[\\s\\S]*?src\\s*?=\\s*?['\"](.*?)['\"][\\s\\S]*?>)+?"),
                                   IcuRegex::CaseInsensitive);
    QList<Picture> pictures;
    for (const auto &match : imageTag.matches(html)) {
        const QString source = match.captured(html, 2);
        if (source.isEmpty() || source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://")))
            continue;
        const std::optional<QByteArray> data = lookup ? lookup(source) : std::nullopt;
        if (!data)
            continue;
        pictures.append({match.captured(html, 1), *data, source});
    }
    QString out = html;
    for (const Picture &picture : pictures) {
        // Lower-cased, so "A.PNG" is labelled as png too.
        const QString ext = QFileInfo(picture.filenameEncoded).suffix().toLower();
        const QString kind = ext == QLatin1String("png")   ? QStringLiteral("data:image/png")
                             : ext == QLatin1String("gif") ? QStringLiteral("data:image/gif")
                                                           : QStringLiteral("data:image/jpeg");
        const QString url = QStringLiteral("%1;base64,%2")
                                .arg(kind, QString::fromLatin1(Base64::encode(picture.data, Base64::Lines::SixtyFourCharacters)));
        QString tag = picture.html;
        // The source is replaced inside a copy of the tag, so the same text elsewhere on the page
        // is not touched.
        tag.replace(picture.filenameEncoded, url);
        // Replaces every identical tag at once; a later entry for the same tag then finds nothing
        // to replace.
        out.replace(picture.html, tag);
    }
    return out;
}

// The table-of-contents list is emitted empty, ahead of the content.
QString exportBody(const QString &html, qint64 tocType)
{
    const QString content = QStringLiteral("<div id='markdown_content' class='markdown-body'>%1</div>").arg(html);
    if (tocType == 0)
        return content;
    return QStringLiteral("<div class='velto_ct_wrap'>")
        + QStringLiteral("<div class='velto_toc_wrap'><div class='velto_toc_wrap_ct'><div id='velto_toc_list_iid' "
                         "class='velto_toc markdown-body'></div></div></div>")
        + content + QStringLiteral("</div>");
}

// Starts with the frameless class; the script from imageFrameCSSJS swaps it once the page has
// loaded.
QString imagePageBody(const QString &html)
{
    return QStringLiteral("<div id='markdown_content' class='markdown-body velto_border_styleNone'>%1</div>").arg(html);
}

namespace {

// Gives six digits without "#", which the style sheet adds itself. Alpha is dropped, and an
// invalid colour becomes "FFFFFF".
QString hex6(const QColor &color)
{
    const QColor c = color.isValid() ? color : QColor(Qt::white);
    return c.name(QColor::HexRgb).mid(1).toUpper();
}

} // namespace

// Styles 1 and 2 draw two nested 2px boxes, inset by 23px and 28px, which leaves a 3px gap (28 -
// 23 - 2). The style rules must stay after the ".markdown-body" rule: they have equal specificity,
// so the later one wins.
QString imageFrameCSSJS(qint64 borderTag, const QColor &background, const QColor &frameLine)
{
    const QString bg = hex6(background);
    const QString line = hex6(frameLine);
    // The border setting indexes `names`: 2 adds "velto_border_style2". A value outside 0 to 3
    // removes all four classes and adds none. The call waits for DOMContentLoaded because the
    // content element must exist.
    QString script = QStringLiteral(
        "<script>function velto_md2img_change_border_style_type(type){"
        "var el=document.getElementById('markdown_content');if(!el){return;}"
        "var names=['velto_border_styleNone','velto_border_style1','velto_border_style2','velto_border_style3'];"
        "for(var i=0;i<names.length;i++){el.classList.remove(names[i]);}"
        "if(names[type]){el.classList.add(names[type]);}"
        // The plain styles also mark the body: the web engine has no :has() selector.
        "if(document.body){document.body.classList.toggle('velto_border_plain',type===2||type===3);}}"
        "document.addEventListener('DOMContentLoaded',function(){velto_md2img_change_border_style_type(%1);});"
        "</script>")
                         .arg(borderTag);
    // The frame lines get empty content so that they are drawn.
    QString css = QStringLiteral(
        "<style>"
        "body{max-width:inherit !important;background-color:#4158D0;"
        "background-image:linear-gradient(43deg,#4158D0 0%,#C850C0 46%,#FFCC70 100%);padding:26px;}"
        ".markdown-body{position:relative;margin:0 auto;padding:62px;border-radius:4px;"
        "box-shadow:0 3px 10px rgba(0,0,0,0.4);background:#%1;}"
        ".velto_border_style1::before,.velto_border_style1::after,.velto_border_style2::before,.velto_border_style2::after{"
        "content:'';position:absolute;top:23px;right:23px;bottom:23px;left:23px;display:block;pointer-events:none;"
        "border:2px solid #%2;}"
        ".velto_border_style1::after,.velto_border_style2::after{top:28px;right:28px;bottom:28px;left:28px;}"
        ".velto_border_styleNone,.velto_border_style3{padding:26px;}"
        ".velto_border_style2,.velto_border_style3{box-shadow:none;border-radius:0;}"
        "body:has(.velto_border_style2),body:has(.velto_border_style3){background:none;padding:0;}"
        // Its own rule: a selector list with an unknown selector is dropped whole.
        "body.velto_border_plain{background:none;padding:0;}"
        "@media (max-width:680px){body{padding:12px;}.markdown-body{padding:37px;}"
        ".velto_border_style1::before,.velto_border_style2::before{top:12px;right:12px;bottom:12px;left:12px;}"
        ".velto_border_style1::after,.velto_border_style2::after{top:17px;right:17px;bottom:17px;left:17px;}"
        ".velto_border_styleNone,.velto_border_style3{padding:20px;}}"
        "</style>")
                      .arg(bg, line);
    return script + css;
}

std::optional<QByteArray> readPictureInside(const QString &path, const QStringList &folders)
{
    // Resolves links and ".." before the folder check; the result is empty when the file does not
    // exist.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty() || !QFileInfo(real).isFile())
        return std::nullopt;
    bool inside = false;
    for (const QString &folder : folders) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        if (root.isEmpty())
            continue;
        // The closing slash keeps "/a/pics2/x.png" from matching the folder "/a/pics". A root that
        // already ends in a slash gets no second one.
        if (real.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'))) {
            inside = true;
            break;
        }
    }
    if (!inside)
        return std::nullopt;
    // Reads the resolved path, the same one that was checked, and not the path passed in.
    const std::optional<QByteArray> read = velto::platform::RegularFiles::read(real, nullptr);
    if (!read)
        return std::nullopt;
    const QByteArray &data = *read;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // canRead looks at the bytes, so a file's extension does not matter here.
    QImageReader reader(&buffer);
    // SVG has no raster decoder here; it is taken when it reads as SVG text.
    if (!reader.canRead() && !data.left(512).contains("<svg"))
        return std::nullopt;
    return data;
}

} // namespace velto::editor::ExportPages
