/*
 * Builds two complete HTML pages from the document: one for the exported file and one for
 * rendering as an image. Each joins font, theme and script strings into a head and passes it, with
 * the escaped title and a body, to the same page template. The export page embeds local pictures,
 * asks for online script links and follows the table-of-contents setting. The image page asks for
 * links that are not online, adds a frame and can be limited to the selection. Both come out empty
 * without a document.
 */
#include "editor/controller/QMREditorVC.h"

#include "editor/document/QMRZNDocument.h"
#include "editor/export/EditorExportPages.h"
#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/QMRDataPreviewAssets.h"
#include "foundation/web/QMRPlatformBaseHelper.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "highlight/theme/QMRMarkdownHighlightStyle.h"
#include "highlight/theme/QMRMarkdownHighlightStyleItem.h"

#include <QDir>
#include <QFileInfo>

namespace Pages = velto::editor::ExportPages;
namespace EP = velto::editor::EditingPrimitives;

namespace {

// The page helper over the editor's settings: the application's own, or one made for settings
// of another environment (a second library, tests).
QMRPlatformBaseHelper &baseHelper(MyPreferences &prfs, std::unique_ptr<QMRPlatformBaseHelper> &local)
{
    // The settings are matched by address, not by content. When they differ, the result refers
    // into local, so the caller's unique_ptr has to live as long as the reference is used.
    QMRPlatformBaseHelper &shared = QMRPlatformBaseHelper::shared();
    if (&shared.prfs() == &prfs)
        return shared;
    local = std::make_unique<QMRPlatformBaseHelper>(prfs);
    return *local;
}

} // namespace

QString QMREditorVC::jsLinkContentIsOnline(bool isOnline)
{
    const auto doc = document();
    MyPreferences &p = prfs();
    return QMRDataPreviewAssets::jsLinkContentIsOnline(isOnline, p.isEnableMath(), !p.isMathUseCodeSyntaxOnly(),
                                                       p.isMathAutoNumbering(), false, p.isMathPhysicsPackage(),
                                                       doc ? doc->markdownHtmlInfo() : QMRMarkdownToHTMLInfo());
}

QString QMREditorVC::exportHTMLBodyWithCT(const QString &html)
{
    return Pages::exportBody(html, prfs().exportHTMLTOCType());
}

QString QMREditorVC::exportHTMLPaddingAndTOCString()
{
    const QString padding = fetchThemePaddingCSSOrJSNotJS(true, true);
    if (prfs().exportHTMLTOCType() == 0)
        return padding;
    // Without a style both colours stay invalid and are passed on like that; with one, a missing
    // item or an invalid item colour falls back to the row title colour.
    QMRMarkdownHighlightStyle *st = m_highlighter ? m_highlighter->style() : nullptr;
    QColor marker;
    QColor bg;
    if (st) {
        const auto item = st->styleItemForNodeType(1);
        marker = item && item->color().isValid() ? item->color() : st->iOSAppRowTitleColor();
        bg = st->currentLineBgColor();
    }
    std::unique_ptr<QMRPlatformBaseHelper> local;
    return QStringLiteral("%1\n%2").arg(padding, baseHelper(prfs(), local).htmlExportWithTOCStyleJSStringWithQColor(marker, bg));
}

std::optional<QByteArray> QMREditorVC::fetchFileDataWithUrlEncodeFileName(const QString &source)
{
    const auto doc = document();
    if (!doc)
        return std::nullopt;
    // Decoding comes first, as the lookups need real file names: with the base folder /docs, the
    // source img/my%20pic.png becomes img/my pic.png and then /docs/img/my pic.png.
    const std::optional<QString> name = qmr::string::stringByURLDecodedString(source);
    if (!name || name->isEmpty())
        return std::nullopt;
    if (doc->isTextBundleDocument()) {
        const auto member = doc->textBundleFileWrapperByFileName(*name);
        if (!member)
            return std::nullopt;
        return member->regularFileContents;
    }
    // Pictures resolve where the preview finds them; only files inside the document's folder, the
    // library or an authorised folder are embedded.
    const QUrl base = doc->previewMarkdownBaseURL();
    if (!base.isLocalFile())
        return std::nullopt;
    const QString baseFolder = base.toLocalFile();
    QString path = *name;
    // A one-letter scheme is let through because a Windows path parses that way: C:/a.png gives
    // the scheme c and stays a path, while an https or data source ends here with no data.
    const QUrl asURL(path);
    if (asURL.isLocalFile())
        path = asURL.toLocalFile();
    else if (!asURL.scheme().isEmpty() && asURL.scheme().size() > 1)
        return std::nullopt;
    if (QFileInfo(path).isRelative())
        path = QDir(baseFolder).filePath(path);
    QStringList folders{baseFolder};
    folders += QMRWKURLSchemeHandler::sharedAllowedFolders();
    return Pages::readPictureInside(path, folders);
}

QString QMREditorVC::fetchExportHTML()
{
    const auto doc = document();
    if (!doc)
        return {};
    QMRMarkdownHighlightStyle *st = m_highlighter ? m_highlighter->style() : nullptr;
    const QString css = st ? st->cssContent() : QString();
    const QString html = Pages::embedLocalPictures(doc->documentPureHTML(), [this](const QString &source) {
        return fetchFileDataWithUrlEncodeFileName(source);
    });
    std::unique_ptr<QMRPlatformBaseHelper> local;
    QMRPlatformBaseHelper &helper = baseHelper(prfs(), local);
    // One arg() call with all the values fills the places in a single pass. Chained calls would
    // also search the text already inserted, so a percent sign followed by a digit in the CSS
    // could be taken for a place.
    const QString head = QStringLiteral("%1<style>%2</style>%3%4 %5")
                             .arg(helper.editorFontSizeHTMLStyleString(), css, helper.mutilFontsPreviewStyleString(),
                                  jsLinkContentIsOnline(true), exportHTMLPaddingAndTOCString());
    return QMRDataPreviewAssets::commonHTMLStringWithHead(head, doc->documentTitleRemoveMark().toHtmlEscaped(),
                                                          exportHTMLBodyWithCT(html));
}

QString QMREditorVC::fetchExportImageCSSJSString()
{
    QMRMarkdownHighlightStyle *st = m_highlighter ? m_highlighter->style() : nullptr;
    // With no style the background counts as white, and the line colour is derived from whichever
    // background was chosen.
    const QColor bg = st ? st->bgColor() : QColor(Qt::white);
    const QColor line = QMRCommon::currentLineBackgroundColorByColor(bg, 0.06);
    return Pages::imageFrameCSSJS(prfs().saveAsImageBorderSettingTag(), bg, line);
}

QString QMREditorVC::fetchWebViewRenderHTMLWithIsSelected(bool isSelected)
{
    const auto doc = document();
    if (!doc)
        return {};
    QMRMarkdownHighlightStyle *st = m_highlighter ? m_highlighter->style() : nullptr;
    const QString css = st ? st->cssContent() : QString();
    const QString frame = fetchExportImageCSSJSString();
    std::unique_ptr<QMRPlatformBaseHelper> local;
    QMRPlatformBaseHelper &helper = baseHelper(prfs(), local);
    // Long code lines wrap here, since a picture can't be scrolled. This block comes before the
    // theme's CSS, so it needs !important to win over ordinary rules there.
    const QString headStart = QStringLiteral("<style>pre, code, pre code { overflow: visible !important;white-space: "
                                             "pre-wrap !important; word-wrap: break-word !important; }</style>")
        + helper.editorFontSizeHTMLStyleString();
    QString content;
    // An empty selection, a missing view or a selection that renders to nothing all leave content
    // empty, and the whole document is used below.
    if (isSelected && m_textView) {
        const TextRange sel = EP::selectedRange(*m_textView);
        if (sel.length > 0)
            content = doc->documentHTMLWithMarkdown(m_textView->toPlainText().mid(sel.location, sel.length), false);
    }
    if (content.isEmpty())
        content = doc->documentPureHTML();
    const QString head = QStringLiteral("%1<style>%2</style>%3 %4\n%5")
                             .arg(headStart, css, helper.mutilFontsPreviewStyleString(), jsLinkContentIsOnline(false), frame);
    return QMRDataPreviewAssets::commonHTMLStringWithHead(head, doc->documentTitleRemoveMark().toHtmlEscaped(),
                                                          Pages::imagePageBody(content));
}
