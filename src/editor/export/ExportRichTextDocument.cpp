/*
 * Supplies a text document that loads its own pictures, plus the page template to fill it with.
 * Each image request is resolved against the base folder, checked and read by readPictureInside,
 * decoded, and then cached in the document.
 */
#include "editor/export/ExportRichTextDocument.h"

#include "editor/export/EditorExportPages.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

ExportRichTextDocument::ExportRichTextDocument(const QUrl &baseURL, const QStringList &allowedFolders, QObject *parent)
    : QTextDocument(parent)
    , m_baseURL(baseURL)
    , m_allowedFolders(allowedFolders)
{
    if (baseURL.isLocalFile()) {
        QUrl folder = baseURL;
        // Without the closing slash, resolving "img/a.png" against "/docs/page" would drop "page"
        // and look in "/docs/img".
        if (!folder.path().endsWith(QLatin1Char('/')))
            folder.setPath(folder.path() + QLatin1Char('/'));
        setBaseUrl(folder);
        m_allowedFolders.prepend(baseURL.toLocalFile());
    }
}

QString ExportRichTextDocument::pageFontFamilies()
{
    return QStringLiteral(
        "\"SF UI Display\", \".PingFang SC\", \"PingFang SC\", \"Neue Haas Grotesk Text Pro\", \"Arial Nova\", "
        "\"Segoe UI\", \"Microsoft YaHei\", \"Microsoft JhengHei\", \"Helvetica Neue\", \"Source Han Sans SC\", "
        "\"Noto Sans CJK SC\", \"Source Han Sans CN\", \"Noto Sans SC\", \"Source Han Sans TC\", \"Noto Sans CJK TC\", "
        "\"Hiragino Sans GB\", sans-serif");
}

// Both values go into one arg() call, so a "%1" in the body text is not taken for a placeholder.
QString ExportRichTextDocument::pageTemplateWithBody(const QString &bodyHtml)
{
    static const QString fonts = pageFontFamilies();
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><style>"
                          "body{font-family:%1;font-size:16px;line-height:1.8em;}"
                          "h1,h2,h3,h4,h5,h6{font-family:\"PT Sans\", %1;}"
                          "h1{font-size:1.8rem;}h2{font-size:1.7rem;}h3{font-size:1.6rem;}"
                          "h4{font-size:1.5rem;}h5{font-size:1.4rem;}h6{font-size:1.3rem;}"
                          "ul,dl,dd{margin-left:16px;padding-left:0;}li{margin-left:4px;}"
                          "</style></head><body> %2 </body></html>")
        .arg(fonts, bodyHtml);
}

QVariant ExportRichTextDocument::loadResource(int type, const QUrl &name)
{
    // Images never reach the base class, which could read local files without the folder check.
    if (type != QTextDocument::ImageResource)
        return QTextDocument::loadResource(type, name);
    QUrl url = name;
    if (url.isRelative())
        url = baseUrl().resolved(name);
    if (!url.isLocalFile())
        return {};
    const auto data = velto::editor::ExportPages::readPictureInside(url.toLocalFile(), m_allowedFolders);
    if (!data)
        return {};
    QImage image;
    if (!image.loadFromData(*data))
        return {};
    // Cached under the name as requested, not the resolved URL, so the next request for it finds
    // the image.
    addResource(type, name, image);
    return image;
}
