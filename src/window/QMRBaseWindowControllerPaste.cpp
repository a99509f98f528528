// Pasting HTML from the clipboard as Markdown, and the remote-images sheet.
#include "window/QMRBaseWindowController.h"

#include "foundation/helpers/QMRCommon.h"
#include "window/HTMLToMarkdownPage.h"
#include "window/QMRWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

// Starts the shared conversion page ahead of time, the same page that pasteFromHTML() later
// converts with.
void QMRBaseWindowController::loadScriptPage()
{
    HTMLToMarkdownPage::shared().preloadPage();
}

// Prefers the HTML flavour of the clipboard. Plain text goes through the same converter, so copied
// HTML source is converted as well. Without an editor or usable data nothing happens.
void QMRBaseWindowController::pasteFromHTML()
{
    if (!editorVC())
        return;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return;
    QString source;
    if (data->hasHtml())
        source = data->html();
    else if (data->hasText())
        source = data->text();
    else
        return;
    // The match is exact: only a span with this one class around a single no-break space becomes a
    // plain space. Other no-break spaces reach the converter unchanged.
    source.replace(QStringLiteral("<span class=\"Apple-converted-space\">") + QChar(0x00A0) + QStringLiteral("</span>"),
                   QStringLiteral(" "));
    // The result arrives through a callback, and the window may be destroyed by then. The weak
    // pointer turns that case into a no-op.
    QPointer<QMRBaseWindowController> weak(this);
    HTMLToMarkdownPage::shared().convert(source, [weak](const HTMLToMarkdownPage::Result &result) {
        if (!weak)
            return;
        // Only a missing result is an error. A conversion that succeeds with empty text still goes
        // on to the insertion.
        if (!result.markdown) {
            QMRCommon::showAlertWithMessage(result.error, QMRCommon::AlertError, weak->window());
            return;
        }
        // The tab current now, which may not be the one the paste started in.
        if (WindowEditor *editor = weak->editorVC())
            editor->insertTextToCurrentSelectRange(*result.markdown);
    });
}

void QMRBaseWindowController::remoteImagesDownloadAction(QObject *)
{
    WindowEditor *editor = editorVC();
    if (!editor)
        return;
    // The sheet is made on first use and kept for later calls. If the factory returns none, the
    // action does nothing and the next call tries again.
    if (!m_remoteImgDownloadWC)
        m_remoteImgDownloadWC = WindowServices::shared().makeRemoteImagesSheet();
    if (m_remoteImgDownloadWC)
        m_remoteImgDownloadWC->beginForEditor(editor, m_window);
}
