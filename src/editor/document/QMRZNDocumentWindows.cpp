// Binding a document to its window, its restorable state, and the file commands: rename,
// duplicate and move.

#include "editor/document/DocumentController.h"
#include "editor/document/QMRZNDocument.h"
#include "editor/document/RenameDocumentDialog.h"
#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library/QMRLibraryListDataItem.h"
#include "platform/Files.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QWidget>

using velto::platform::Files;
using velto::platform::localizedString;

namespace {

// Written by encodeRestorableState and looked up by restoreDocumentWindowWithState, so both sides
// must keep using the same key.
const QString kLibDocUUIDKey = QStringLiteral("libDocUUID");

} // namespace

// May be called again on a document that already has windows: controllers are built only while the
// list is empty, but the watcher registration and the baseline check run each time. If the hook is
// unset or returns null, the document simply stays without a window.
void QMRZNDocument::makeWindowControllers()
{
    if (m_windowControllers.empty()) {
        DocumentHooks &hooks = m_env.documentHooks();
        if (hooks.makeWindowController) {
            const auto kind = isLibraryDocument() ? DocumentHooks::WindowKind::Library : DocumentHooks::WindowKind::External;
            if (std::unique_ptr<DocumentWindowController> controller = hooks.makeWindowController(*this, kind)) {
                if (kind == DocumentHooks::WindowKind::External && isDocVersionBrowerModeDoc())
                    controller->setupPaneWithPaneState(1);
                // The pane state is applied first because the move leaves this pointer empty.
                addWindowController(std::move(controller));
            }
        }
    }
    qmr_registerWithWatcherIfNeeded();
    // A baseline is taken only when no save date is known, so a repeated call does not overwrite
    // an existing one. An untitled document has no URL and is skipped.
    if (!m_saveDocDate.isValid() && !m_fileURL.isEmpty())
        qmr_captureBaselineMetadataFromURL(m_fileURL, QDateTime());
}

// Takes ownership. A null controller is dropped here, which is why the loops below dereference the
// entries without a check.
void QMRZNDocument::addWindowController(std::unique_ptr<DocumentWindowController> controller)
{
    if (controller)
        m_windowControllers.push_back(std::move(controller));
}

void QMRZNDocument::showWindows()
{
    for (const auto &controller : m_windowControllers)
        controller->showWindow();
}

// Returns the window of the first controller that has one. Callers must cope with null:
// renameDocument then makes its dialog application-modal.
QWidget *QMRZNDocument::documentWindow() const
{
    for (const auto &controller : m_windowControllers) {
        if (QWidget *window = controller->window())
            return window;
    }
    return nullptr;
}

QVariantMap QMRZNDocument::encodeRestorableState() const
{
    // The identifier is stored only from 10000 upwards; with 9999 or less the state holds the file
    // URL instead.
    if (m_libraryDocumentUUID > 9999)
        return {{kLibDocUUIDKey, m_libraryDocumentUUID}};
    return {{QStringLiteral("fileURL"), m_fileURL.toString()}};
}

// Reads back the library identifier only. A state that holds just "fileURL" leaves the document
// unchanged here.
void QMRZNDocument::restoreDocumentWindowWithState(const QVariantMap &state)
{
    if (state.contains(kLibDocUUIDKey))
        m_libraryDocumentUUID = state.value(kLibDocUUIDKey).toLongLong();
}

bool QMRZNDocument::validateUserInterfaceItem(const QString &action)
{
    static const QStringList libraryDisabled = {QStringLiteral("moveDocument"), QStringLiteral("saveDocumentAs"),
                                                QStringLiteral("renameDocument")};
    return !(isLibraryDocument() && libraryDisabled.contains(action));
}

// An empty result has two meanings: the name did not change, or it was refused. Only a refusal
// fills `refusal`, and renameDocument relies on that to decide whether to show an alert.
std::optional<QString> QMRZNDocument::renameTargetPath(const QString &currentPath, const QString &fieldText, QString *refusal)
{
    const QFileInfo current(currentPath);
    const QString oldName = current.fileName();
    // An emptied field counts as the old name, so it ends as "no change" and not as an error.
    const QString newName = fieldText.isEmpty() ? oldName : fieldText;
    if (newName == oldName)
        return std::nullopt;
    // The name must stay a name in the same folder.
    if (newName.contains(QLatin1Char('/')) || newName.contains(QChar(0)) || newName == QLatin1String(".")
        || newName == QLatin1String("..")) {
        if (refusal)
            *refusal = localizedString("“%1” cannot be used as a file name.").arg(newName);
        return std::nullopt;
    }
    // Only the last suffix is split off: "a.b.txt" gives the stem "a.b" and ".txt", while "notes"
    // has no suffix and becomes "notes" plus ".md".
    const QFileInfo named(newName);
    const QString extension = named.suffix().isEmpty() ? QStringLiteral(".md") : QLatin1Char('.') + named.suffix();
    const QString stem = named.suffix().isEmpty() ? newName : named.completeBaseName();
    const QDir folder = current.absoluteDir();
    QString candidate = stem + extension;
    // Counts up until the name is free: if "notes.md" is taken, "notes-1.md" is tried, then
    // "notes-2.md". The link test also treats a link whose target is gone as taken.
    for (qint64 counter = 1; Files::exists(folder.filePath(candidate)) || QFileInfo(folder.filePath(candidate)).isSymLink(); ++counter)
        candidate = QStringLiteral("%1-%2%3").arg(stem).arg(counter).arg(extension);
    return folder.filePath(candidate);
}

// Returns as soon as the dialog is open; the rename itself happens in the accepted handler. A
// document without a file has nothing to rename and is left alone.
void QMRZNDocument::renameDocument()
{
    if (m_fileURL.isEmpty())
        return;
    const QString currentPath = m_fileURL.toLocalFile();
    auto *dialog = new RenameDocumentDialog(QFileInfo(currentPath).fileName(), documentWindow());
    // The deletion is deferred to the event loop, so the accepted handler can still read the name
    // field.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(documentWindow() ? Qt::WindowModal : Qt::ApplicationModal);
    // The callbacks lock this token before they touch any member, because the document may be gone
    // by the time they run.
    std::weak_ptr<int> alive = m_alive;
    connect(dialog, &QDialog::accepted, this, [this, alive, dialog, currentPath] {
        if (!alive.lock())
            return;
        QString refusal;
        const std::optional<QString> target = renameTargetPath(currentPath, dialog->nameField()->text(), &refusal);
        if (!target) {
            if (!refusal.isEmpty())
                QMRCommon::showAlertWithTitle(localizedString("Error:"), refusal, documentWindow(), {});
            return;
        }
        // The target was chosen to be free, and the tree and tabs are notified only after the move
        // succeeded.
        moveToURL(QUrl::fromLocalFile(*target), [this, alive](const std::optional<DocumentError> &error) {
            if (!alive.lock())
                return;
            if (error) {
                QMRCommon::showAlertWithTitle(localizedString("Error:"), error->localizedDescription, documentWindow(), {});
                return;
            }
            // Read after the move, so the observers receive the new path.
            const QVariantMap userInfo{{QStringLiteral("path"), m_fileURL.toLocalFile()}};
            m_env.notifications().post(kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification, nullptr, userInfo);
            m_env.notifications().post(kQMRExternalTabsControlRearrageDataNotification, nullptr, userInfo);
        });
    });
    dialog->open();
}

// Moves the file on disk first and changes the document only on success, so after a failure it
// still points at the old path. The completion, if given, is called once, before this method
// returns.
void QMRZNDocument::moveToURL(const QUrl &url, Completion completion)
{
    const QString from = m_fileURL.toLocalFile();
    const QString to = url.toLocalFile();
    const velto::platform::Outcome moved = Files::move(from, to);
    if (!moved) {
        if (completion)
            completion(DocumentError::cocoa(512, moved.error()));
        return;
    }
    setFileURL(url);
    // The baseline must follow the URL, since the old one was taken from the previous location.
    qmr_captureBaselineMetadataFromURL(url, QDateTime());
    if (!isTextBundleDocument())
        QMRData::shared().authCheckURLIsInAuthFolders(url);
    if (completion)
        completion(std::nullopt);
}

// An external document becomes a new untitled one that has no file yet; a library document is
// copied by the library, which reports the URLs of the new files.
void QMRZNDocument::duplicateDocument()
{
    if (!isLibraryDocument()) {
        // An untitled copy with the current text.
        const DocumentController::DocumentPtr copy = DocumentController::shared().openUntitledDocumentAndDisplay(false);
        // Type and text are set before the windows are made, so the copy first appears with its
        // content.
        copy->setFileType(m_fileType);
        copy->textStorage()->setPlainText(documentPureString());
        copy->makeWindowControllers();
        copy->showWindows();
        return;
    }
    // Without a library row there is nothing to copy from, and the command ends silently.
    const std::shared_ptr<QMRDBArticle> row = libraryRow();
    if (!row)
        return;
    QMRLibraryHelper &library = m_env.library();
    const auto manager = library.mainLibraryDBManager();
    auto item = std::make_shared<QMRLibraryListDataItem>();
    item->art = row;
    // The copy keeps the categories and tags of the original. An article missing from these maps
    // yields empty lists.
    if (manager) {
        item->catsIIDS = manager->dicArticleCatsMaps().value(m_libraryDocumentUUID).uuids;
        item->tagsIIDS = manager->dicArticleTagsMaps().value(m_libraryDocumentUUID).uuids;
    }
    // The copy gets the text as it is now, saved or not.
    library.libraryCopyDocuments({{item, documentPureString()}}, [this](const QList<QUrl> &fileURLs, const std::optional<QMRLibraryError> &error) {
        // An error does not end the handler: files that were copied all the same are still
        // announced and the first one is opened.
        if (error)
            QMRCommon::showAlertWithMessage(error->localizedDescription, QMRCommon::AlertError, documentWindow());
        if (fileURLs.isEmpty())
            return;
        DocumentHooks &hooks = m_env.documentHooks();
        if (hooks.updateLibraryCategoryWithAllCats)
            hooks.updateLibraryCategoryWithAllCats(true);
        m_env.notifications().post(kQMRLibraryDocumentsListNeedReloadNotification);
        // Categories and list are refreshed before the copy opens. Without the hook, the document
        // controller opens the file directly.
        if (hooks.openLibraryDocumentWithURL)
            hooks.openLibraryDocumentWithURL(fileURLs.first());
        else
            DocumentController::shared().openDocumentWithContentsOfURL(fileURLs.first(), true, {});
    });
}
