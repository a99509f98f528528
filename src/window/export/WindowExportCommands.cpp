/*
 * Turns the current document into rich text for the clipboard or a file, and opens the window's
 * export sheets and publish menu. Copying and saving share one path: currentDocumentFacts gathers
 * Markdown, title and folders, attributeStringWithMarkdown renders them into a QTextDocument, and
 * the result goes to mimeDataWithRichText or, after a save panel, to writeExport. Word export may
 * first pass through an alert that offers a Pandoc service instead. Sheets are made on first use
 * and kept. Alerts, panels and dialogs open without blocking, so the work after them continues in
 * callbacks.
 */
#include "window/export/WindowExportCommands.h"

#include "editor/document/QMRZNDocument.h"
#include "editor/export/ExportRichTextDocument.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/views/SaveAsPanel.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "markdown/second_engine/wrap/MarkdownWrap.h"
#include "platform/DocxWriter.h"
#include "platform/Files.h"
#include "platform/Localization.h"
#include "platform/RichTextParts.h"
#include "platform/RtfWriter.h"
#include "platform/Uuid.h"
#include "window/QMRBaseWindowController.h"

#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>

using velto::platform::Files;
using velto::platform::localizedString;

namespace {

// Types other than RTF get docx; Other never comes this far, as doExportMarkdown returns on it
// first.
QString suffixFor(WindowExportCommands::DocType type)
{
    return type == WindowExportCommands::DocType::RTF ? QStringLiteral("rtf") : QStringLiteral("docx");
}

void showError(QWidget *window, const QString &message)
{
    QMRCommon::showAlertWithMessage(message, QMRCommon::AlertError, window);
}

} // namespace

// The script runs with the document's values in place of the placeholders; each placeholder is
// replaced by exactly one single-quoted shell word, so they stand bare here (inside double
// quotes a title holding `"` or `$(…)` would run commands).
const QString WindowExportCommands::kPandocScript = QStringLiteral(
    "#!/bin/sh\n"
    "\n"
    "# sample for convert markdown to word(docx) use Pandoc\n"
    "\n"
    "OUTPUT_DIR=\"${HOME}/Documents/pandoc/\"\n"
    "mkdir -p \"$OUTPUT_DIR\"\n"
    "pandoc --resource-path={{fileDir}} -s {{filePath}} -o \"$OUTPUT_DIR\"{{title}}.docx\n"
    "xdg-open \"$OUTPUT_DIR\"\n");

// Also the key by which createExportDocxByPandocService tells whether the service is already
// installed.
QString WindowExportCommands::pandocServiceName()
{
    return localizedString("Export docx using Pandoc");
}

WindowExportCommands::WindowExportCommands(QMRBaseWindowController &controller)
    : QObject(&controller)
    , m_controller(controller)
{
}

WindowExportCommands::~WindowExportCommands() = default;

std::optional<WindowExportCommands::DocumentFacts> WindowExportCommands::currentDocumentFacts() const
{
    // A provider replaces the window's document entirely: its answer is returned as it is, nullopt
    // included.
    if (m_factsProvider)
        return m_factsProvider();
    const auto doc = m_controller.theDoc();
    // No document is told apart from an empty one: nullopt makes copyRichText and the RTF and Word
    // commands do nothing, while an empty document still goes through.
    if (!doc)
        return std::nullopt;
    DocumentFacts facts;
    facts.markdown = doc->documentPureString();
    facts.title = doc->documentTitleRemoveMark();
    QString mediaName;
    facts.mediaFolder = doc->mediaSaveURL(&mediaName, &facts.mediaFolderType);
    const QUrl file = doc->fileURL();
    // A document without a local file leaves documentFolder empty, and attributeStringWithMarkdown
    // then allows no extra folder for it.
    if (file.isLocalFile())
        facts.documentFolder = QFileInfo(file.toLocalFile()).absolutePath();
    return facts;
}

// ---------------------------------------------------------------------------------------------
// Rich text

QString WindowExportCommands::pageTemplateWithBody(const QString &bodyHtml)
{
    // Static, so the font list is worked out once per run; arg then puts it in both %1 places.
    static const QString fonts = ExportRichTextDocument::pageFontFamilies();
    // The marker is the upper-case word with its two spaces, and the search is case-sensitive, so
    // the lower-case CSS body rule is not hit. Inserted text is not searched again.
    QString page = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><style>"
                                  "body{font-family:%1;font-size:12px;line-height:1.5em;}"
                                  "h1,h2,h3,h4,h5,h6{font-family:\"PT Sans\", %1;}"
                                  "h1{font-size:1.6rem;}h2{font-size:1.4rem;}h3{font-size:1.2rem;}"
                                  "h4{font-size:1.0rem;}h5{font-size:1.0rem;}h6{font-size:1.0rem;}"
                                  "ul,dl,dd{margin-left:16px;padding-left:0;}li{margin-left:4px;}"
                                  "</style></head><body> BODY </body></html>")
                       .arg(fonts);
    // Inserted last, so "%" signs in the document's text are kept as they are.
    page.replace(QLatin1String(" BODY "), QLatin1Char(' ') + bodyHtml + QLatin1Char(' '));
    return page;
}

// Renders to HTML, adjusts that with plain string replacements, then lets ExportRichTextDocument
// read it inside the page template. The replacements have to come before setHtml, because that is
// when the HTML is parsed. The caller owns the result.
std::unique_ptr<QTextDocument> WindowExportCommands::attributeStringWithMarkdown(const QString &markdown,
                                                                                 const QUrl &mediaFolder,
                                                                                 qint64 mediaFolderType,
                                                                                 const QString &documentFolder)
{
    // With type 11, src="/img/a.png" becomes src="img/a.png", a path relative to mediaFolder; with
    // other types the leading slash stays.
    QString html = MarkdownWrap::markdownCMarkToHtml(markdown, 0, nullptr);
    // Image paths of such folders are written from the folder's root: resolve them against it.
    if (mediaFolderType == 11)
        html.replace(QLatin1String("src=\"/"), QLatin1String("src=\""));
    // The text system's reader knows strike-through as <s>.
    html.replace(QLatin1String("<del>"), QLatin1String("<s>")).replace(QLatin1String("</del>"), QLatin1String("</s>"));
    // A local copy, so adding this document's folder does not change the shared list for other
    // documents.
    QStringList allowed = QMRWKURLSchemeHandler::sharedAllowedFolders();
    if (!documentFolder.isEmpty())
        allowed.prepend(documentFolder);
    auto rich = std::make_unique<ExportRichTextDocument>(mediaFolder, allowed);
    rich->setHtml(pageTemplateWithBody(html));
    return rich;
}

// Offers one document in several formats, so that the pasting program can take the one it
// understands. The caller owns the returned object until it hands it on.
QMimeData *WindowExportCommands::mimeDataWithRichText(const QTextDocument &rich)
{
    // Pictures the document took in travel inside the HTML as data URLs.
    QHash<QString, QString> dataURLs;
    // A picture is a text fragment with an image format whose name is its source, so the blocks
    // are searched fragment by fragment.
    for (QTextBlock b = rich.begin(); b.isValid(); b = b.next()) {
        for (const QTextFragment &fragment : velto::platform::RichTextParts::fragments(b)) {
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isImageFormat())
                continue;
            const QString name = format.toImageFormat().name();
            // A picture used several times is encoded once; the replacement further down covers
            // each src with that name.
            if (name.isEmpty() || dataURLs.contains(name))
                continue;
            const QVariant resource = rich.resource(QTextDocument::ImageResource, QUrl(name));
            const QImage image = resource.value<QImage>();
            // A name with no loaded image behind it gets no entry, so its src stays as toHtml
            // writes it.
            if (image.isNull())
                continue;
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            dataURLs.insert(name, QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
        }
    }
    QString html = rich.toHtml();
    // toHtml escapes attribute values, so the name is escaped the same way before the search.
    // Without that, a picture whose name holds "&" would not be found and would keep its old src.
    for (auto it = dataURLs.cbegin(); it != dataURLs.cend(); ++it)
        html.replace(QStringLiteral("src=\"%1\"").arg(it.key().toHtmlEscaped()), QStringLiteral("src=\"%1\"").arg(it.value()));
    auto *data = new QMimeData;
    data->setHtml(html);
    const QByteArray rtf = velto::platform::RtfWriter::write(rich);
    // The same bytes go under both RTF type names, as programs differ in which one they look for.
    data->setData(QStringLiteral("text/rtf"), rtf);
    data->setData(QStringLiteral("application/rtf"), rtf);
    // toPlainText leaves U+FFFC where a picture stands; it is removed so that plain-text targets
    // get only the words.
    data->setText(rich.toPlainText().remove(QChar::ObjectReplacementCharacter));
    return data;
}

QString WindowExportCommands::proposedFileName(const QString &title)
{
    QString name;
    for (const QChar ch : title)
        name += (ch == QLatin1Char('/') || ch.category() == QChar::Other_Control) ? QLatin1Char('-') : ch;
    // Trimming comes after the replacement, so a leading tab has already become "-" and stays: a
    // tab followed by "a/b " gives "-a-b". A title of spaces only ends up empty and gives
    // "Untitled".
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("Untitled") : name;
}

// Renders the given Markdown with the current document's folders as context. Without a document it
// still copies, using an empty media folder, type 0 and no document folder.
void WindowExportCommands::copyMarkdownAttributeString(const QString &markdown)
{
    const auto facts = currentDocumentFacts();
    const auto rich = attributeStringWithMarkdown(markdown, facts ? facts->mediaFolder : QUrl(),
                                                  facts ? facts->mediaFolderType : 0,
                                                  facts ? facts->documentFolder : QString());
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // The clipboard takes ownership of the mime data, so it is not deleted here. The rich document
    // may go when the method ends, since the data already holds finished HTML, RTF and text.
    clipboard->setMimeData(mimeDataWithRichText(*rich));
}

void WindowExportCommands::copyRichText()
{
    // The whole document, whatever is selected.
    if (const auto facts = currentDocumentFacts())
        copyMarkdownAttributeString(facts->markdown);
}

// ---------------------------------------------------------------------------------------------
// RTF and Word

void WindowExportCommands::exportAsRTF()
{
    if (const auto facts = currentDocumentFacts())
        exportMarkdown(facts->markdown, DocType::RTF);
}

void WindowExportCommands::exportAsDocx()
{
    if (const auto facts = currentDocumentFacts())
        exportMarkdown(facts->markdown, DocType::OfficeOpenXML);
}

void WindowExportCommands::exportMarkdown(const QString &markdown, DocType type)
{
    MyPreferences &prfs = m_controller.prfs();
    // Only Word export has the alert, and only until the user switches it off; RTF goes straight
    // on.
    if (type != DocType::OfficeOpenXML || prfs.isNotShowExportDocxAlert()) {
        doExportMarkdown(markdown, type);
        return;
    }
    auto *alert = new QMessageBox(m_controller.window());
    // Qt deletes the alert after it closes, so its pointer and those of its buttons must not be
    // kept beyond the finished handler.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setObjectName(QStringLiteral("ExportDocxAlert"));
    alert->setIcon(QMessageBox::Warning);
    alert->setText(localizedString("ExportDocxAlertTitle"));
    alert->setInformativeText(localizedString("ExportDocxAlertMessage"));
    QPushButton *ok = alert->addButton(localizedString("OK"), QMessageBox::AcceptRole);
    QPushButton *pandoc = alert->addButton(localizedString("Use Pandoc"), QMessageBox::ActionRole);
    alert->addButton(localizedString("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(ok);
    alert->setCheckBox(new QCheckBox(localizedString("Do not show this message again"), alert));
    alert->setWindowModality(Qt::WindowModal);
    // The method returns while the alert is still open, so the handler checks that this object is
    // alive and works with its own copy of the Markdown.
    QPointer<WindowExportCommands> self(this);
    connect(alert, &QMessageBox::finished, this, [self, alert, ok, pandoc, markdown] {
        if (!self)
            return;
        // Read before the button is looked at, so a ticked box is stored even when the user
        // cancels.
        if (alert->checkBox()->isChecked())
            self->m_controller.prfs().setIsNotShowExportDocxAlert(true);
        // Buttons added with their own text give no standard result code, so the clicked button
        // itself is compared. Cancel matches neither branch and exports nothing.
        QAbstractButton *clicked = alert->clickedButton();
        if (clicked == ok)
            self->doExportMarkdown(markdown, DocType::OfficeOpenXML);
        else if (clicked == pandoc)
            self->createExportDocxByPandocService();
    });
    alert->open();
}

// Renders now and writes later: the rich text is built before the panel opens, so edits made
// meanwhile do not reach the file. The text comes from the caller, the title and folders from the
// current document.
void WindowExportCommands::doExportMarkdown(const QString &markdown, DocType type)
{
    if (type == DocType::Other)
        return;
    const auto facts = currentDocumentFacts();
    const QString title = facts ? facts->title : QString();
    // Moved into a shared pointer that the slot below copies, which keeps the document alive after
    // this method returns.
    std::shared_ptr<QTextDocument> rich(attributeStringWithMarkdown(markdown, facts ? facts->mediaFolder : QUrl(),
                                                                    facts ? facts->mediaFolderType : 0,
                                                                    facts ? facts->documentFolder : QString())
                                            .release());
    // The metadata gets the title unchanged; only the panel's suggestion is made fit for a file
    // name.
    rich->setMetaInformation(QTextDocument::DocumentTitle, title);
    const QString suffix = suffixFor(type);
    auto *panel = velto::foundation::makeSaveAsPanel(m_controller.window(), suffix, proposedFileName(title));
    panel->setObjectName(QStringLiteral("ExportSavePanel"));
    QPointer<WindowExportCommands> self(this);
    // fileSelected is sent when the user accepts the panel, so cancelling writes nothing.
    connect(panel, &QFileDialog::fileSelected, this, [self, rich, type](const QString &path) {
        if (self && !path.isEmpty())
            self->writeExport(path, type, *rich);
    });
    panel->open();
}

// Converts completely in memory first, so a failed conversion does not touch a file already at the
// path.
void WindowExportCommands::writeExport(const QString &path, DocType type, const QTextDocument &rich)
{
    QWidget *window = m_controller.window();
    const QString fileName = QFileInfo(path).fileName();
    QByteArray data;
    QString reason;
    // RtfWriter reports no reason, so a failed RTF gets the general wording below. DocxWriter can
    // fill in reason, and its empty result leaves data empty.
    if (type == DocType::RTF) {
        data = velto::platform::RtfWriter::write(rich);
    } else if (const auto docx = velto::platform::DocxWriter::write(rich, &reason)) {
        data = *docx;
    }
    // One test serves both formats: a valid RTF or docx file has content, so empty bytes mean that
    // the conversion failed.
    if (data.isEmpty()) {
        // Both values go into a single arg call, so a file name holding "%2" is not taken for the
        // second placeholder.
        showError(window, localizedString("“%1” could not be written: %2")
                              .arg(fileName, reason.isEmpty() ? localizedString("the document could not be converted.") : reason));
        return;
    }
    // Replaced all at once, so a failure leaves nothing half-written.
    if (const auto outcome = Files::writeAtomically(path, data); !outcome)
        showError(window, localizedString("“%1” could not be written: %2").arg(fileName, outcome.error()));
}

// Installs a service holding kPandocScript and exports nothing itself. The closing message appears
// whether the service was just added or already there.
void WindowExportCommands::createExportDocxByPandocService()
{
    WindowPublishingServices *services = WindowExportServices::shared().publishingServices();
    if (!services) {
        WindowExportServices::logMissingOnce("publishing-service list");
        return;
    }
    const QString name = pandocServiceName();
    // A service of this name is left untouched, so choosing Pandoc twice under the same name adds
    // one service, not two.
    if (!services->serviceNames().contains(name))
        services->addRunScriptService(name, velto::platform::Uuid::randomString(), kPandocScript);
    QMRCommon::showAlertWithMessage(localizedString("UsePandocExportDocxServiceCreated"), QMRCommon::AlertInfo,
                                    m_controller.window());
}

// ---------------------------------------------------------------------------------------------
// Sheets and the share menu

WindowExportSheet *WindowExportCommands::saveToEpubWC()
{
    // If no sheet can be made the member stays null and the next call tries again. The setter is
    // used because it also connects the button notification.
    if (!m_saveToEpubWC)
        setSaveToEpubWC(WindowExportServices::shared().makeSheet(WindowExportServices::Sheet::Epub, m_controller.theDoc(),
                                                                 m_controller.window()));
    return m_saveToEpubWC.get();
}

void WindowExportCommands::setSaveToEpubWC(std::unique_ptr<WindowExportSheet> sheet)
{
    // Dropped before the old sheet is replaced, because the registration names that sheet as its
    // sender. With a null sheet no observer is left.
    m_epubObserver = {};
    m_saveToEpubWC = std::move(sheet);
    if (!m_saveToEpubWC)
        return;
    velto::platform::NotificationCenter &center = m_controller.center();
    // Naming this sheet as the sender keeps a click in another window's EPUB sheet from closing
    // this one.
    m_epubObserver = velto::platform::ScopedObserver(
        center, center.addObserver(kQMRSaveToEpubWindowControllerButtonClicked, m_saveToEpubWC.get(),
                                   [this](const velto::platform::Notification &n) {
                                       // A missing tag reads as 0 and so counts as a rejection.
                                       saveToEpubWCButtonClicked(n.userInfo.value(QStringLiteral("tag")).toInt());
                                   }));
}

WindowExportSheet *WindowExportCommands::saveToPDFWC()
{
    // No notification is observed for this sheet, so a plain assignment is enough here, unlike for
    // EPUB.
    if (!m_saveToPDFWC)
        m_saveToPDFWC = WindowExportServices::shared().makeSheet(WindowExportServices::Sheet::Pdf, m_controller.theDoc(),
                                                                 m_controller.window());
    return m_saveToPDFWC.get();
}

void WindowExportCommands::setSaveToPDFWC(std::unique_ptr<WindowExportSheet> sheet)
{
    m_saveToPDFWC = std::move(sheet);
}

void WindowExportCommands::exportToEpub()
{
    WindowExportSheet *sheet = saveToEpubWC();
    if (!sheet) {
        WindowExportServices::logMissingOnce("EPUB export sheet");
        return;
    }
    // The kept sheet may have been made for an earlier document, so it gets the current one before
    // each showing.
    sheet->setDoc(m_controller.theDoc());
    showEpubExportWindow();
}

// Can be called on its own: it makes the sheet if needed, and returns quietly when there is no
// sheet or no dialog.
void WindowExportCommands::showEpubExportWindow()
{
    WindowExportSheet *sheet = saveToEpubWC();
    QDialog *dialog = sheet ? sheet->dialog() : nullptr;
    if (!dialog)
        return;
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

void WindowExportCommands::saveToEpubWCButtonClicked(int tag)
{
    // Tag 12 closes the dialog with 1, QDialog's Accepted; another tag, say 3, closes it with 0,
    // Rejected. Without a sheet or dialog the click is ignored.
    if (QDialog *dialog = m_saveToEpubWC ? m_saveToEpubWC->dialog() : nullptr)
        dialog->done(tag == 12 ? 1 : 0);
}

void WindowExportCommands::imagesCombineAction()
{
    // Made once and kept; a null result is not stored as final, so a later call asks for the sheet
    // again.
    if (!m_imagesCombineWC)
        m_imagesCombineWC = WindowExportServices::shared().makeSheet(WindowExportServices::Sheet::ImagesCombine,
                                                                     m_controller.theDoc(), m_controller.window());
    QDialog *dialog = m_imagesCombineWC ? m_imagesCombineWC->dialog() : nullptr;
    if (!dialog) {
        WindowExportServices::logMissingOnce("image-combining sheet");
        return;
    }
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

// The editor carries out this command, not the sheet from saveToPDFWC; without an editor nothing
// happens.
void WindowExportCommands::shareSaveAsPDF(QObject *sender)
{
    if (WindowEditor *editor = m_controller.editorVC())
        editor->editorCommand(QStringLiteral("saveToPDFAction:"), sender);
}

void WindowExportCommands::showShareMenuAction()
{
    // With the editor's toolbar shown, its own share button is there instead.
    if (!m_controller.prfs().isHideEditorToolbar())
        return;
    WindowAppServices *app = WindowServices::shared().appServices();
    WindowEditorArea *area = m_controller.editorWrapViewVC();
    QWidget *view = area ? area->view() : nullptr;
    // Checked before the old menu is dropped, so a call that cannot show a menu leaves the earlier
    // one alone.
    if (!app || !view)
        return;
    // The QPointer turns null by itself once a closed menu is deleted, so this handles one that
    // still exists. deleteLater waits for the event loop, so a menu still handling an event is not
    // destroyed under it.
    if (m_shareMenu)
        m_shareMenu->deleteLater();
    m_shareMenu = new QMenu(view);
    m_shareMenu->setAttribute(Qt::WA_DeleteOnClose);
    m_controller.addPublishMenuItems(m_shareMenu);
    // The view's top-right corner, with nothing preselected.
    m_shareMenu->popup(view->mapToGlobal(QPoint(view->width(), 0)));
}
