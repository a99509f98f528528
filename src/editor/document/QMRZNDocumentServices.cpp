// What the editor, the preview and the export and publish windows ask of a document: its HTML,
// the folders its links resolve against and its media go to, library facts and titles.

#include "editor/document/QMRZNDocument.h"
#include "foundation/data/QMRData.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/platform/QMRPlatform.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/QMRDataPreviewAssets.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "markdown/front/QMRMarkdownParser.h"
#include "platform/IcuRegex.h"
#include "platform/Localization.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Counted in UTF-16 units, as QString::size() does. Longer texts skip the image pattern in
// haveyCheckDocumentHTMLHasLocalImage() and get a plain substring search.
constexpr qsizetype kLocalImagePatternLimit = 50000;

// Runs the page's chart drawing once its content has loaded (the diagram and chart scripts only
// register their drawing functions).
const QString kChartsOnLoad = QStringLiteral(
    "<script>document.addEventListener('DOMContentLoaded', function () { setTimeout(function () {"
    " if (window.velto3_render_all_charts) { window.velto3_render_all_charts(); }"
    " if (window.velto_render_all_charts) { window.velto_render_all_charts(); } }, 0); });</script>");

} // namespace

// ---------------------------------------------------------------------------------------------
// HTML

bool QMRZNDocument::isMarkdownNewlineToBR()
{
    // The answer is dropped, so the call matters only for what it does to the document before
    // m_externalSettingData is read below.
    isExternalInnerDocument();
    if (m_externalSettingData) {
        // The folder's own setting wins over the preference: 1 forces line breaks, 2 forbids them,
        // and another value, or no settings at all, falls through to the application-wide
        // preference.
        if (m_externalSettingData->newlinesToBR == 1)
            return true;
        if (m_externalSettingData->newlinesToBR == 2)
            return false;
    }
    return m_env.preferences().isTranslateNewlineToBRtags();
}

// Newline handling goes through isMarkdownNewlineToBR() so that a folder can override it, while
// the other switches come straight from the preferences. Facts about the rendered text come back
// through info.
QString QMRZNDocument::renderHTML(const QString &text, bool isSourcePos, bool isPreview, QMRMarkdownToHTMLInfo *info)
{
    const MyPreferences &prfs = m_env.preferences();
    return QMRMarkdownParser::htmlStringByMarkdownString(text, isSourcePos, isMarkdownNewlineToBR(), prfs.isEnableMath(),
                                                         prfs.isMathUseCodeSyntaxOnly(), prfs.isEnableImgTagToFigureTag(),
                                                         prfs.isEnableCodeblockLineNumber(), prfs.isRenderTOC(), isPreview, 0,
                                                         info);
}

// Turns root-relative sources into relative ones for folder type 11, so that src="/img/a.png"
// becomes src="img/a.png" and resolves against the base URL instead of the file system root. Other
// documents get their HTML back unchanged.
QString QMRZNDocument::absolutePathRewrite(const QString &html)
{
    isExternalInnerDocument();
    if (!m_externalSettingData || m_externalSettingData->folderType != 11)
        return html;
    QString rewritten = html;
    rewritten.replace(QStringLiteral("src=\"/"), QStringLiteral("src=\""));
    return rewritten;
}

QString QMRZNDocument::markdownHtml()
{
    // The stored HTML is reused until m_isReRenderMarkdownHtml is set. This method does not clear
    // that flag, so while it stays set each call renders again.
    if (m_hasMarkdownHtml && !m_isReRenderMarkdownHtml)
        return m_markdownHtml;
    QMRMarkdownToHTMLInfo info;
    // Rendered with source positions and as a preview. Root-relative paths stay as written here,
    // unlike in documentPureHTML().
    m_markdownHtml = renderHTML(documentPureString(), true, true, &info);
    m_markdownHtmlInfo = info;
    m_hasMarkdownHtml = true;
    return m_markdownHtml;
}

// Renders afresh on each call and leaves the stored preview HTML alone, but it does overwrite
// m_markdownHtmlInfo. That field therefore describes whichever of this method and markdownHtml()
// rendered last.
QString QMRZNDocument::documentPureHTML()
{
    QMRMarkdownToHTMLInfo info;
    const QString html = renderHTML(documentPureString(), false, false, &info);
    m_markdownHtmlInfo = info;
    return absolutePathRewrite(html);
}

QString QMRZNDocument::documentHTMLWithMarkdown(const QString &markdown, bool isPreview) const
{
    // renderHTML() and absolutePathRewrite() are not const because they consult the external
    // folder settings. The render facts go to a local, so m_markdownHtmlInfo keeps describing the
    // document's own text and not the passed Markdown.
    auto *self = const_cast<QMRZNDocument *>(this);
    QMRMarkdownToHTMLInfo info;
    const QString html = self->renderHTML(removeAttachmentStringWithStr(markdown), isPreview, isPreview, &info);
    return isPreview ? html : self->absolutePathRewrite(html);
}

// ---------------------------------------------------------------------------------------------
// Locations

QUrl QMRZNDocument::previewMarkdownBaseURL()
{
    // A version being browsed brings its own media folder, which goes before the document's. When
    // that URL is empty, the normal lookup below applies.
    if (isDocVersionBrowerModeDoc() && !QMRPlatform::shared().currentVersionBrowerMediaURL().isEmpty())
        return QMRPlatform::shared().currentVersionBrowerMediaURL();
    // Only the folder matters here, so both out parameters are left out.
    const QUrl media = mediaSaveURL(nullptr, nullptr);
    if (!media.isEmpty())
        return media;
    // Reached when no media folder is known, for instance when an external folder has a type other
    // than 10 or 11. Links then resolve beside the document's file.
    if (m_fileURL.isLocalFile()) {
        if (isTextBundleDocument())
            return m_fileURL;
        return QUrl::fromLocalFile(QFileInfo(m_fileURL.toLocalFile()).absolutePath());
    }
    // A document with no local file and no media folder still needs a base, so the application's
    // resource folder stands in.
    return QUrl::fromLocalFile(QMRData::resourceFolderPath());
}

// Both out parameters are optional and are written only on some paths: name for library documents
// and for external folders that set a media folder, folderType for external folders alone. Callers
// must initialise them before the call. An empty URL means that no place for media is known.
QUrl QMRZNDocument::mediaSaveURL(QString *name, qint64 *folderType)
{
    if (isLibraryDocument()) {
        if (name)
            *name = QStringLiteral("media");
        return m_env.library().mainLibraryDocsURL();
    }
    if (isTextBundleDocument())
        return m_fileURL;
    // An ordinary file keeps its media in its own folder. An unsaved one has no such place and
    // gets an empty URL.
    if (!isExternalInnerDocument())
        return m_fileURL.isLocalFile() ? QUrl::fromLocalFile(QFileInfo(m_fileURL.toLocalFile()).absolutePath()) : QUrl();
    if (!m_externalSettingData)
        return {};
    const ExternalFolderSettings &settings = *m_externalSettingData;
    if (name && !settings.mediaFloder.isEmpty())
        *name = settings.mediaFloder;
    if (folderType)
        *folderType = settings.folderType;
    // Type 11 places media under the external folder's root. This is the type for which
    // absolutePathRewrite() strips the leading slash, so that the shortened paths can resolve
    // against this folder.
    if (settings.folderType == 11)
        return settings.externalFolderURL;
    // Type 10 goes by the document's own folder, so documents in different subfolders get
    // different places.
    if (settings.folderType == 10)
        return QUrl::fromLocalFile(QFileInfo(m_fileURL.toLocalFile()).absolutePath());
    return {};
}

// Goes by the file alone, without the library and external folder rules of mediaSaveURL(). An
// unsaved document gives an empty URL.
QUrl QMRZNDocument::assetSaveToURL()
{
    if (!m_fileURL.isLocalFile())
        return {};
    if (isTextBundleDocument())
        return m_fileURL;
    return QUrl::fromLocalFile(QFileInfo(m_fileURL.toLocalFile()).absolutePath());
}

// Cuts a link target at its first blank, which drops a Markdown title: img/a.png "Title" becomes
// img/a.png. A link that starts with a blank gives an empty string.
QString QMRZNDocument::fetchRealImgPath(const QString &link)
{
    const qsizetype blank = link.indexOf(QLatin1Char(' '));
    return blank < 0 ? link : link.left(blank);
}

// ---------------------------------------------------------------------------------------------
// Checks

bool QMRZNDocument::haveyCheckDocumentHTMLHasLocalImage()
{
    // The answer is kept in the flag: 0 is not yet checked, 1 has a local image, 2 has none. A
    // later change of the text does not show here until the flag is back at 0.
    if (m_flagCheckDocHasLocalImage != 0)
        return m_flagCheckDocHasLocalImage == 1;
    m_flagCheckDocHasLocalImage = 2;
    // The search runs over the document's text and not over rendered HTML, so it finds literal img
    // tags but not Markdown images such as ![](a.png).
    const QString text = documentPureString();
    if (text.size() <= kLocalImagePatternLimit) {
        // Built once, on first use, and shared by all documents. Group 2 is the src value, in
        // single or double quotes.
        static const velto::platform::IcuRegex imagePattern(
            QStringLiteral("(<img\\s[\\s\\S]*?src\\s*?=\\s*?['\"](.*?)['\"][\\s\\S]*?>)+?"),
            velto::platform::IcuRegex::CaseInsensitive);
        for (const auto &match : imagePattern.matches(text)) {
            const QString source = match.captured(text, 2);
            if (!source.isEmpty() && !source.startsWith(QLatin1String("http://")) && !source.startsWith(QLatin1String("https://"))) {
                m_flagCheckDocHasLocalImage = 1;
                break;
            }
        }
    } else if (text.contains(QLatin1String("<img "))) {
        // Above the limit the source is not looked at: the presence of a tag is enough, even if
        // its image is on the web.
        m_flagCheckDocHasLocalImage = 1;
    }
    return m_flagCheckDocHasLocalImage == 1;
}

bool QMRZNDocument::isDocInICloudDrive()
{
    // No file here is a cloud-drive item.
    if (m_flagCheckInICloudDrive == 0)
        m_flagCheckInICloudDrive = 2;
    return m_flagCheckInICloudDrive == 1;
}

bool QMRZNDocument::isOutlineViewInOpen() const
{
    for (const auto &controller : m_windowControllers) {
        if (controller->isOutlineViewInOpen())
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Library facts

QStringList QMRZNDocument::libraryDocumentCats()
{
    const auto manager = isLibraryDocument() ? m_env.library().mainLibraryDBManager() : nullptr;
    if (!manager)
        return {};
    // An article missing from the map yields a default entry, hence an empty list.
    return manager->dicArticleCatsMaps().value(m_libraryDocumentUUID).names;
}

QStringList QMRZNDocument::libraryDocumentCatPaths()
{
    const auto manager = isLibraryDocument() ? m_env.library().mainLibraryDBManager() : nullptr;
    if (!manager)
        return {};
    const QList<qint64> categories = manager->dicArticleCatsMaps().value(m_libraryDocumentUUID).uuids;
    const QMRDBManager::PathMap paths = manager->fetchDicCatsPathData();
    // Paths follow the order of the article's categories, and a category without a known path is
    // skipped. With categories 3, 7 and 9 and paths for 3 and 9 only, the result has two entries,
    // so it can't be matched by index with libraryDocumentCats().
    QStringList result;
    for (qint64 category : categories) {
        const auto path = paths.constFind(category);
        if (path != paths.constEnd())
            result.append(*path);
    }
    return result;
}

QStringList QMRZNDocument::libraryDocumentTags()
{
    const auto manager = isLibraryDocument() ? m_env.library().mainLibraryDBManager() : nullptr;
    return manager ? manager->articleTagsNamesByArticleUUID(m_libraryDocumentUUID) : QStringList();
}

QDateTime QMRZNDocument::documentCreateDate()
{
    // The library's record goes before the file system's dates.
    if (const auto row = libraryRow())
        return row->dateArtNSDate();
    if (m_fileURL.isLocalFile() && QFileInfo::exists(m_fileURL.toLocalFile())) {
        const QFileInfo info(m_fileURL.toLocalFile());
        const QDateTime born = info.birthTime();
        // Some file systems do not record a birth time; the last modification then stands in for
        // it.
        return born.isValid() ? born : info.lastModified();
    }
    // With neither a library row nor a file, the present moment is returned, so repeated calls
    // give different values.
    return QDateTime::currentDateTime();
}

QDateTime QMRZNDocument::documentLastModifDate()
{
    if (const auto row = libraryRow())
        return row->dateModifNSDate();
    if (m_fileURL.isLocalFile() && QFileInfo::exists(m_fileURL.toLocalFile()))
        return QFileInfo(m_fileURL.toLocalFile()).lastModified();
    return QDateTime::currentDateTime();
}

bool QMRZNDocument::isLibraryDocumentInTrash()
{
    const auto row = libraryRow();
    // State 0 marks an article in the trash. A document without a library row is never reported as
    // trashed.
    return row && row->state == 0;
}

// ---------------------------------------------------------------------------------------------
// Titles

QString QMRZNDocument::documentTitleRemoveMark()
{
    // Library articles take their title from the first line of the text, other documents from the
    // file name. The file branch keeps inner dots: notes.v2.md gives notes.v2.
    if (isLibraryDocument()) {
        const QString text = documentPureString();
        const QString title = qmr::string::documentTitleRemoveMark(text.section(QLatin1Char('\n'), 0, 0));
        return title.isEmpty() ? velto::platform::localizedString("Untitled") : title;
    }
    if (m_fileURL.isEmpty())
        return velto::platform::localizedString("untitled");
    return QFileInfo(m_fileURL.toLocalFile()).completeBaseName();
}

QString QMRZNDocument::displayName() const
{
    // Unlike documentTitleRemoveMark(), this asks for the file first and keeps the extension, so
    // notes.v2.md stays whole. The first line of the text serves only when there is no file URL.
    if (!m_fileURL.isEmpty())
        return QFileInfo(m_fileURL.toLocalFile()).fileName();
    const QString firstLine = documentPureString().section(QLatin1Char('\n'), 0, 0).trimmed();
    const QString title = qmr::string::documentTitleRemoveMark(firstLine);
    return title.isEmpty() ? velto::platform::localizedString("Untitled") : title;
}

// ---------------------------------------------------------------------------------------------
// Pages for publishing services

QString QMRZNDocument::evernotePreviewTemplateHtmlWithString(const QString &html, const QMRMarkdownToHTMLInfo &info)
{
    const QString body = absolutePathRewrite(html);
    QString head;
    // The stylesheet is optional: if it can't be read, the page is built without it.
    if (const std::optional<QString> css = QMRData::readTextDetectingEncoding(QMRData::resourceFolderPath() + QStringLiteral("/evernote.css")))
        head += QStringLiteral("<style>\n%1\n</style>\n").arg(*css);
    const DocumentHooks &hooks = m_env.documentHooks();
    // Hooks are optional callbacks and must be tested before the call, since calling an empty
    // std::function throws.
    if (info.isChartECharts && hooks.echartsChartScriptString)
        head += hooks.echartsChartScriptString(false);
    // kChartsOnLoad goes last, after the scripts that register the drawing functions it looks up
    // on the page. Pages without charts skip the whole group.
    if (info.isChartPlantUML || info.isChartECharts)
        head += QMRDataPreviewAssets::diagramScriptString() + QMRDataPreviewAssets::assetsStringAllChartsInitJS() + kChartsOnLoad;
    const QString assets = QMRDataPreviewAssets::assetsFolderPath();
    head += QStringLiteral("<script src=\"%1/highlightjs/highlight.pack.js\"></script><script>hljs.initHighlightingOnLoad();</script>").arg(assets);
    head += QStringLiteral("<script src=\"%1/veltojs/jquery.min.js\"></script>").arg(assets);
    head += QStringLiteral("<script src=\"%1/other/html2enml.js\"></script>%2")
                .arg(assets, hooks.evernoteHTML2ENMLScriptString ? hooks.evernoteHTML2ENMLScriptString() : QString());
    // The three values are filled in by one arg() call on purpose. Chained calls would search the
    // inserted text again, and a "%3" inside the head or the article would then be taken for a
    // placeholder. The title is left empty.
    return QStringLiteral("<!DOCTYPE html><html>\n\n<head>\n<meta charset=\"utf-8\">\n<title>%1</title>\n%2\n<style> @media print{ "
                          "code[class*=\"language-\"],pre[class*=\"language-\"]{overflow: visible; word-wrap: break-word "
                          "!important;} }</style></head><body><div id=\"markdown-body-wrap\" class=\"markdown-body\">\n%3\n</div></"
                          "body>\n\n</html>\n")
        .arg(QString(), head, body);
}

QString QMRZNDocument::weChatPreviewTemplateHtmlWithString(const QString &html, const QMRMarkdownToHTMLInfo &) const
{
    // The article page of the rich-text copy: the application's template around the HTML; its
    // script answers theVeltoToEvernoteHtmlString(key). Without the template the page is empty.
    const std::optional<QString> page =
        QMRData::readTextDetectingEncoding(QMRData::resourceFolderPath() + QStringLiteral("/rich-copy.html"));
    if (!page)
        return {};
    QString filled = *page;
    // Each {{content}} marker in the template is replaced. The HTML goes in as given, without the
    // path rewrite that the Evernote page applies.
    return filled.replace(QStringLiteral("{{content}}"), html);
}
