/*
 * Turns the open document into something other programs can use: text, HTML source or rich text on
 * the clipboard, and RTF, Word, HTML or TextBundle files on disk. The copy and file commands take
 * the current document first and do nothing without one. When a file is to be saved, a
 * window-modal panel opens and the command returns at once; the writing happens later in the
 * panel's callback, which shows failures as alerts. The image, PDF and picture-combining commands
 * write nothing here and only show sheets made through a registered hook.
 */
#include "editor/controller/QMREditorVC.h"

#include "editor/document/QMRZNDocument.h"
#include "editor/export/ExportRichTextDocument.h"
#include "editor/extras/EditorExtrasState.h"
#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/helpers/PasteboardHelpers.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/views/SaveAsPanel.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "markdown/front/QMRMarkdownParser.h"
#include "platform/DocxWriter.h"
#include "platform/Files.h"
#include "platform/Localization.h"
#include "platform/RtfWriter.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMimeData>
#include <QRadioButton>

using velto::platform::Files;
using velto::platform::localizedString;
namespace EP = velto::editor::EditingPrimitives;

namespace {

enum class RichTextType { RTF, OfficeOpenXML };

// A non-native save panel, window-modal on the editor's window; `done` gets the chosen path.
QFileDialog *makeSavePanel(QWidget *window, const QString &suffix, const QString &fileName,
                           std::function<void(const QString &path)> done)
{
    auto *panel = velto::foundation::makeSaveAsPanel(window, suffix, fileName);
    // Cancelling is not connected, so a dismissed panel never calls done. The panel is returned
    // unopened: the caller adds any rows of its own, then calls open().
    QObject::connect(panel, &QFileDialog::fileSelected, panel, [done = std::move(done)](const QString &path) {
        if (!path.isEmpty())
            done(path);
    });
    return panel;
}

void showError(QWidget *window, const QString &message)
{
    QMRCommon::showAlertWithMessage(message, QMRCommon::AlertError, window);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Copies

namespace {

QString renderHTML(QMREditorVC &editor, QMRZNDocument &doc, const QString &markdown)
{
    MyPreferences &p = editor.prfs();
    return QMRMarkdownParser::htmlStringByMarkdownString(markdown, false, doc.isMarkdownNewlineToBR(), p.isEnableMath(),
                                                         p.isMathUseCodeSyntaxOnly(), p.isEnableImgTagToFigureTag(),
                                                         p.isEnableCodeblockLineNumber(), p.isRenderTOC(), false);
}

// A missing view or an empty selection gives the whole document. mid() counts UTF-16 units:
// location 5 and length 3 give units 5, 6 and 7.
QString selectionOrDocument(QMREditorTextView *textView, QMRZNDocument &doc)
{
    if (textView) {
        const auto sel = EP::selectedRange(*textView);
        if (sel.length > 0)
            return textView->toPlainText().mid(sel.location, sel.length);
    }
    return doc.documentPureString();
}

} // namespace

void QMREditorVC::copyMarkdownAction()
{
    const auto doc = document();
    if (!doc)
        return;
    qmr::pasteboard::qmr_setString(selectionOrDocument(m_textView, *doc));
}

void QMREditorVC::copyHTMLAction()
{
    const auto doc = document();
    if (!doc)
        return;
    // Plain text holding HTML, not an HTML clipboard type.
    qmr::pasteboard::qmr_setString(renderHTML(*this, *doc, selectionOrDocument(m_textView, *doc)));
}

// Converts the whole document, whatever is selected; null means there is no document. The
// rich-text copy and the RTF and Word exports share it.
std::unique_ptr<QTextDocument> QMREditorVC::attributeStringWithDocument()
{
    const auto doc = document();
    if (!doc)
        return nullptr;
    const QString html = ExportRichTextDocument::pageTemplateWithBody(renderHTML(*this, *doc, doc->documentPureString()));
    auto rich = std::make_unique<ExportRichTextDocument>(doc->previewMarkdownBaseURL(),
                                                         QMRWKURLSchemeHandler::sharedAllowedFolders());
    rich->setHtml(html);
    return rich;
}

void QMREditorVC::copyAsRichText()
{
    const auto rich = attributeStringWithDocument();
    if (!rich)
        return;
    // The receiving program picks whichever of the three formats it supports. Nothing is deleted
    // here because the clipboard takes ownership in setMimeData().
    auto *data = new QMimeData;
    data->setHtml(rich->toHtml());
    data->setText(rich->toPlainText());
    data->setData(QStringLiteral("application/rtf"), velto::platform::RtfWriter::write(*rich));
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setMimeData(data);
}

// ---------------------------------------------------------------------------------------------
// RTF and Word

namespace {

// The rich text is made before the panel opens, so the file holds the document as it was when the
// command started, not as it is when a path is chosen.
void exportMarkdownWithType(QMREditorVC &editor, RichTextType type)
{
    const auto doc = editor.document();
    if (!doc)
        return;
    // The panel's callback is kept in a std::function, which needs a copyable lambda; a captured
    // unique_ptr would make it move-only, so ownership passes to a shared_ptr.
    std::shared_ptr<QTextDocument> rich(editor.attributeStringWithDocument().release());
    if (!rich)
        return;
    const QString suffix = type == RichTextType::RTF ? QStringLiteral("rtf") : QStringLiteral("docx");
    QWidget *window = editor.window();
    QFileDialog *panel = makeSavePanel(window, suffix, doc->documentTitleRemoveMark(), [rich, type, window](const QString &path) {
        QByteArray data;
        QString error;
        if (type == RichTextType::RTF) {
            data = velto::platform::RtfWriter::write(*rich);
        } else if (const auto docx = velto::platform::DocxWriter::write(*rich, &error)) {
            data = *docx;
        }
        // Failures of either writer meet here as empty data. Only the Word writer is given the
        // error string, so an empty RTF result shows the general message.
        if (data.isEmpty()) {
            showError(window, error.isEmpty() ? localizedString("The document could not be converted.") : error);
            return;
        }
        // The file is replaced all at once, so a failure leaves nothing half-written.
        const auto outcome = Files::writeAtomically(path, data);
        if (!outcome)
            showError(window, outcome.error());
    });
    panel->open();
}

} // namespace

void QMREditorVC::saveToRTFAction()
{
    exportMarkdownWithType(*this, RichTextType::RTF);
}

void QMREditorVC::saveToDocxAction()
{
    exportMarkdownWithType(*this, RichTextType::OfficeOpenXML);
}

// ---------------------------------------------------------------------------------------------
// HTML page

void QMREditorVC::saveHTMLTOCRadioAction(int tag)
{
    // The page is built from this setting only after a path is chosen, so a click while the panel
    // is open still changes the file being saved.
    prfs().setExportHTMLTOCType(qint64(tag));
}

void QMREditorVC::saveToHTMLAction()
{
    const auto doc = document();
    if (!doc)
        return;
    const QString title = qmr::string::stringByTrimmingEmptyCharacters(doc->documentTitleRemoveMark());
    QWidget *window = this->window();
    QFileDialog *panel = makeSavePanel(window, QStringLiteral("html"), title,
                                       [this, window, alive = std::weak_ptr<bool>(m_alive)](const QString &path) {
                                           // Covers an editor destroyed while the panel is open:
                                           // once the last owner of m_alive is gone, lock() gives
                                           // null and the callback leaves before it touches this.
                                           if (!alive.lock())
                                               return;
                                           const auto outcome = Files::writeAtomically(path, fetchExportHTML().toUtf8());
                                           if (!outcome)
                                               showError(window, outcome.error());
                                       });
    // The table-of-contents row: the choice is stored on click, confirmed or not.
    auto *row = new QWidget(panel);
    row->setObjectName(QStringLiteral("htmlTOCAccessory"));
    row->setFixedSize(400, 26);
    auto *label = new QLabel(localizedString("Add TOC to the page?"), row);
    label->setGeometry(0, 3, 130, 20);
    auto *group = new QButtonGroup(row);
    const struct {
        const char *title;
        int x;
        int width;
        int tag;
    } buttons[] = {{"No", 140, 50, 0}, {"On the left", 200, 110, 1}, {"On the right", 320, 110, 2}};
    // A stored value other than 1 or 2 shows as No: a 5, say, becomes 0 here. The preference
    // itself keeps its value until a button is clicked.
    qint64 current = prfs().exportHTMLTOCType();
    if (current != 1 && current != 2)
        current = 0;
    for (const auto &b : buttons) {
        auto *radio = new QRadioButton(localizedString(b.title), row);
        radio->setGeometry(b.x, 3, b.width, 20);
        radio->setChecked(b.tag == current);
        group->addButton(radio, b.tag);
    }
    // idClicked comes from clicks, not from setChecked(), so preselecting a button writes nothing.
    // The ids are the tags given to addButton(), which are the very values stored.
    connect(group, &QButtonGroup::idClicked, this, [this](int tag) { saveHTMLTOCRadioAction(tag); });
    // In a grid of 4 rows and 3 columns the new row goes to index 4 and spans columns 0 to 2,
    // below what the panel already holds.
    if (auto *grid = qobject_cast<QGridLayout *>(panel->layout()))
        grid->addWidget(row, grid->rowCount(), 0, 1, grid->columnCount());
    else if (panel->layout())
        panel->layout()->addWidget(row);
    panel->open();
}

// ---------------------------------------------------------------------------------------------
// TextBundle

void QMREditorVC::saveToTextbundleAction()
{
    const auto doc = document();
    if (!doc)
        return;
    if (doc->isTextBundleDocument()) {
        doc->duplicateDocument();
        return;
    }
    const QUrl fileURL = doc->fileURL();
    const QString title = qmr::string::stringByTrimmingEmptyCharacters(doc->documentTitleRemoveMark());
    const bool onDisk = fileURL.isLocalFile() && QFileInfo(fileURL.toLocalFile()).isFile();
    // Saving first brings the file up to date, so the converter can be given no text and work from
    // fileURL. A document still marked as edited after the save, or one without a file, has its
    // text passed along.
    if (onDisk)
        doc->saveTheDocument();
    // An untitled or unsaved document converts the text it holds.
    const std::optional<QString> text = onDisk && !doc->isDocumentEdited() ? std::nullopt
                                                                           : std::optional<QString>(doc->documentPureString());
    const QUrl mediaURL = doc->previewMarkdownBaseURL();
    QWidget *window = this->window();
    QFileDialog *panel = makeSavePanel(window, QStringLiteral("textbundle"), title, [=](const QString &path) {
        QMRZNDocument::markdownToTextbundleWithDocURL(
            fileURL, mediaURL, title.isEmpty() ? QStringLiteral("Untitled") : title,
            [window, path](const QUrl &packageURL, const std::optional<DocumentError> &error) {
                if (error) {
                    showError(window, error->localizedDescription);
                    return;
                }
                // The old item goes to the trash only after the conversion has succeeded, so a
                // failed conversion leaves it in place, and if trashing fails the move is not
                // tried. exists() follows links and is false for a broken one, hence the extra
                // isSymLink() test.
                if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
                    const auto trashed = Files::moveToTrash(path);
                    if (!trashed) {
                        showError(window, trashed.error());
                        return;
                    }
                }
                const auto moved = Files::move(packageURL.toLocalFile(), path);
                if (!moved)
                    showError(window, moved.error());
            },
            text);
    });
    panel->open();
}

// ---------------------------------------------------------------------------------------------
// Export sheets

namespace {

// The slot owns the sheet and callers only borrow the pointer. The sheet is made and tied to the
// editor once, then reused; with no hook, or one that returns null, the slot stays empty, the
// result is null and the next call tries again.
EditorExportSheet *sheet(std::unique_ptr<EditorExportSheet> &slot, const QString &kind, QMREditorVC *editor)
{
    if (!slot) {
        if (const auto &make = EditorExtrasHooks::shared().makeExportSheet)
            slot = make(kind);
        if (slot)
            slot->setEditorVC(editor);
    }
    return slot.get();
}

} // namespace

void QMREditorVC::saveToImageAction()
{
    if (EditorExportSheet *s = sheet(extras().wcSaveToImage, QStringLiteral("image"), this)) {
        s->setupUIData();
        // The sheet is kept between openings, so its content is refreshed each time before it is
        // shown.
        s->updateContentData();
        s->show(window());
    }
}

void QMREditorVC::saveToPDFAction()
{
    if (EditorExportSheet *s = sheet(extras().wcSaveToPDF, QStringLiteral("pdf"), this)) {
        s->updateContentData();
        s->show(window());
    }
}

void QMREditorVC::imagesCombineAction()
{
    const auto doc = document();
    if (!doc)
        return;
    // The answer on write access may come after the editor is gone, so the flag is tested before
    // this is used. A refusal opens nothing and shows no message here.
    const auto open = [this, alive = std::weak_ptr<bool>(m_alive)](bool granted) {
        if (!granted || !alive.lock())
            return;
        if (EditorExportSheet *s = sheet(extras().wcImagesCombine, QStringLiteral("combine"), this))
            s->show(window());
    };
    EditorExtrasHooks::requestWrite(*this, doc->assetSaveToURL(), open);
}
