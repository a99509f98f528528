// QMRZNHelper: files and folders handed to the application, documents opened in a window of
// their kind, new untitled documents and the URL events of the application's schemes.

#include "app/QMRZNHelper.h"
#include "app/resources/AppResourceServices.h"

#include "editor/document/QMRZNDocument.h"
#include "foundation/helpers/QMRCommon.h"
#include "library/QMRLibraryHelper.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QFileInfo>

using velto::platform::localizedString;

namespace {

// The document identifier a library file is named by, or 0.
qint64 identifierOfFile(const QUrl &url)
{
    bool ok = false;
    // Only the last suffix is cut off before parsing: "123456.md" gives 123456, while
    // "123456.old.md" leaves "123456.old", which is no number and comes back as 0.
    const qint64 value = QFileInfo(url.toLocalFile()).completeBaseName().toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

// Folders are registered as external sources first; documents are then split into library files
// and others, and each batch goes to a window of its kind. Paths that don't exist and files with
// an extension in neither list are passed over without an alert.
void QMRZNHelper::applicationOpenFiles(const QStringList &paths)
{
    QList<QUrl> documents;
    QList<QUrl> folders;
    const QStringList supported = QMRCommon::supportedDocumentExt();
    const QStringList external = QMRCommon::externalSupportDocumentsExt();
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        const QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
        const QString ext = info.suffix().toLower();
        // A textbundle is a directory on disk but opens as one document, so it must be told apart
        // before other directories are taken as source folders. The extension was lowered above,
        // so "Notes.TextBundle" counts too.
        if (info.isDir()) {
            (ext == QLatin1String("textbundle") ? documents : folders).append(url);
        } else if (supported.contains(ext) || external.contains(ext)) {
            documents.append(url);
        }
    }

    if (!folders.isEmpty()) {
        bool added = false;
        for (const QUrl &folder : folders) {
            const QString path = QDir::cleanPath(folder.toLocalFile());
            if (!QFileInfo(path).isDir())
                continue;
            // A folder that is already a source is not added twice. If no folder in the batch is
            // new, `added` stays false and neither the save nor the tree refresh below runs.
            if (m_hooks.externalSourceContains && m_hooks.externalSourceContains(path))
                continue;
            if (m_hooks.addExternalSource) {
                m_hooks.addExternalSource(path);
                added = true;
            }
        }
        // Saving and refreshing wait until the loop is done, so they run once for the batch,
        // however many folders came in.
        if (added) {
            if (m_hooks.saveExternalSources)
                m_hooks.saveExternalSources();
            if (m_hooks.updateExternalTreeDataTopItems)
                m_hooks.updateExternalTreeDataTopItems();
            m_env.center.post(kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification, nullptr,
                              {{QStringLiteral("op"), QStringLiteral("addFolder")}, {QStringLiteral("yPos"), 0}});
        }
        // Windows are brought up here only when folders came alone. With documents in the same
        // call, the launch steps further down find or open the window.
        if (documents.isEmpty()) {
            if (fetchCurrentExternalWindowController())
                m_env.windows.arrangeInFront();
            else
                showExternalModeAction();
        }
    }

    if (!documents.isEmpty()) {
        QList<QUrl> library;
        // erase() returns the iterator after the removed entry, so the loop steps forward itself
        // only when the file stays in the list.
        for (auto it = documents.begin(); it != documents.end();) {
            if (checkFileIsInLibraryWithURL(*it)) {
                library.append(*it);
                it = documents.erase(it);
            } else {
                ++it;
            }
        }
        if (!documents.isEmpty()) {
            // Delivery happens later on a timer, so the wish to raise the window is kept in this
            // flag; deliverFiles clears it when it hands the external files over.
            m_isAppOpenFiles = true;
            launchExternalFilesWithFileArr(documents);
        }
        if (!library.isEmpty())
            launchLibraryFilesWithFileArr(library);
    }
}

bool QMRZNHelper::checkFileIsInLibraryWithURL(const QUrl &url)
{
    if (url.isEmpty() || !url.isLocalFile())
        return false;
    // The name is tested before the library is asked: "notes.md" yields 0 and "99999.md" falls
    // just short, so neither reaches the look-up.
    if (identifierOfFile(url) < 100000)
        return false;
    return !m_env.library.libraryURLByFileURL(url).isEmpty();
}

AppDocumentWindow *QMRZNHelper::fetchCurrentLibraryWindowController() const
{
    // The first match in window order is the front-most library window; null means that none is
    // open.
    for (AppDocumentWindow *window : m_env.windows.orderedWindows()) {
        if (window->isLibraryWindow())
            return window;
    }
    return nullptr;
}

AppDocumentWindow *QMRZNHelper::fetchCurrentExternalWindowController() const
{
    for (AppDocumentWindow *window : m_env.windows.orderedWindows()) {
        if (!window->isLibraryWindow())
            return window;
    }
    return nullptr;
}

void QMRZNHelper::launchExternalFilesWithFileArr(const QList<QUrl> &files)
{
    launchFilesInWindowKind(false, files);
}

void QMRZNHelper::launchLibraryFilesWithFileArr(const QList<QUrl> &files)
{
    launchFilesInWindowKind(true, files);
}

// Looks the window up afresh on each attempt, because the one seen earlier may have closed in the
// meantime. Once `attempt` reaches kDeliverAttempts the files are handed over even if the tree is
// still not ready, so the retries always end.
void QMRZNHelper::deliverFiles(bool library, const QList<QUrl> &files, int attempt)
{
    AppDocumentWindow *window = library ? fetchCurrentLibraryWindowController() : fetchCurrentExternalWindowController();
    // The window's tree and tabs are set up once its tree has content: wait for that, a little.
    if (window && !window->isTreeViewReady() && attempt < kDeliverAttempts) {
        after(kDeliverRetryMs, [this, library, files, attempt] { deliverFiles(library, files, attempt + 1); });
        return;
    }
    if (!window) {
        // Nothing could take the files: say which, rather than dropping them silently.
        QStringList names;
        for (const QUrl &file : files)
            names << file.toLocalFile();
        showAlert(localizedString(QStringLiteral("Error:")),
                  localizedString(QStringLiteral("These files could not be opened:")) + QLatin1Char('\n')
                      + names.join(QLatin1Char('\n')));
        return;
    }
    if (library) {
        for (const QUrl &file : files) {
            const qint64 uuid = identifierOfFile(file);
            // The same lower bound as in checkFileIsInLibraryWithURL; a name without a usable
            // identifier gets no tab.
            if (uuid > 99999)
                window->addNewOrReplaceLibraryTabByUUID(uuid, false, true);
        }
        return;
    }
    if (m_isAppOpenFiles) {
        m_isAppOpenFiles = false;
        window->makeKeyAndOrderFront();
    }
    for (const QUrl &file : files)
        window->addNewOrReplaceExternalTabByURL(file, false, true);
}

// Makes sure a window of the wanted kind is there or on its way, then leaves the files to
// deliverFiles after a delay. An open window is used first, then the last saved state of that
// kind, then the default window.
void QMRZNHelper::launchFilesInWindowKind(bool library, const QList<QUrl> &files)
{
    // The files and the kind are captured by value because the timer fires after this call has
    // returned. The long wait is for a default window that was only just requested; an open or
    // restored one gets the short wait.
    auto deliver = [this, library, files](bool longWait) {
        after(longWait ? kLongWaitMs : kShortWaitMs, [this, library, files] { deliverFiles(library, files, 0); });
    };

    AppDocumentWindow *existing = library ? fetchCurrentLibraryWindowController() : fetchCurrentExternalWindowController();
    if (existing) {
        deliver(false);
        return;
    }
    const std::optional<QVariantMap> state = library ? fetchLibraryLastWindowState() : fetchExternalLastWindowState();
    auto openDefault = [this, library] {
        if (library)
            showLibraryModeAction();
        else
            openExternalDefaultFileWithCompletion();
    };
    if (state) {
        // `opened` is false when the saved state brought up no window, for example because its
        // documents are gone. The default window is then requested, and delivery takes the long
        // wait.
        launchWithAppStateData({*state}, [this, openDefault, deliver](bool opened) {
            if (!opened)
                openDefault();
            m_env.windows.arrangeInFront();
            deliver(!opened);
        });
        return;
    }
    openDefault();
    m_env.windows.arrangeInFront();
    deliver(true);
}

void QMRZNHelper::openLibraryDocumentWithURL(const QUrl &url)
{
    openDocumentInWindowKind(true, url);
}

void QMRZNHelper::openExternalDocumentWithURL(const QUrl &url)
{
    openDocumentInWindowKind(false, url);
}

void QMRZNHelper::openDocumentInWindowKind(bool library, const QUrl &url)
{
    // With two windows of the kind, A in front of B, the loop meets B first: B is raised and gets
    // the tab, and A is left as it is.
    const std::vector<AppDocumentWindow *> windows = m_env.windows.orderedWindows();
    // Back-most first.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        AppDocumentWindow *window = *it;
        if (window->isLibraryWindow() != library)
            continue;
        window->makeKeyAndOrderFront();
        if (library)
            window->addNewOrReplaceLibraryTabByUUID(identifierOfFile(url), false, true);
        else
            window->addNewOrReplaceExternalTabByURL(url, false, true);
        return;
    }
    const std::optional<QVariantMap> state = library ? fetchLibraryLastWindowState() : fetchExternalLastWindowState();
    if (state) {
        // The result of the restore is ignored on purpose of order only: the document is opened
        // after the attempt, whether or not a window came back.
        launchWithAppStateData({*state}, [this, url](bool) { openTheDocWithURL(url, false); });
        return;
    }
    openTheDocWithURL(url, false);
}

void QMRZNHelper::openTheDocWithURL(const QUrl &url, bool)
{
    // The windows are arranged in front even when the open fails; only a window that really opened
    // is made key and given the text focus.
    m_env.windows.openDocumentWithDisplay(url, [this](AppDocumentWindow *window, bool ok) {
        m_env.windows.arrangeInFront();
        if (!ok || !window)
            return;
        window->makeKeyAndOrderFront();
        window->makeTextViewFocusInRun();
    });
}

// An open external window takes the new document as a further tab or page of its own. Only without
// one is the window handed back through `own` dressed with the last external state.
void QMRZNHelper::newUntitledDocument()
{
    AppDocumentWindow *front = fetchCurrentExternalWindowController();
    AppDocumentWindow *own = nullptr;
    const std::shared_ptr<QMRZNDocument> document = m_env.windows.openUntitledDocument(front == nullptr, &own);
    if (!document)
        return;
    if (front) {
        front->addAndDisplayExternalDoc(document);
        front->makeTextViewFocusInRun();
        return;
    }
    if (!own)
        return;
    if (const std::optional<QVariantMap> state = fetchExternalLastWindowState()) {
        own->setupWindowStates(*state, false);
        // A saved state may lack a usable rectangle; the default frame then stands in, while the
        // rest of the state still applies.
        const std::optional<QRect> frame = windowRectFromState(*state);
        own->setFrame(frame ? *frame : defaultWindowFrame(*own));
    } else {
        // With no saved external state the new window starts at the default frame, showing only
        // the editor pane.
        own->setFrame(defaultWindowFrame(*own));
        own->toggleShowPaneEditorOnly();
    }
    own->makeTextViewFocusInRun();
}

void QMRZNHelper::handleURLEvent(const QString &urlText)
{
    const QUrl url(urlText);
    // Registered handlers come before the built-in schemes, and the first that returns true ends
    // the handling, so their order in the list matters.
    for (const auto &handler : m_hooks.urlHandlers) {
        if (handler && handler(url))
            return;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty())
        return;
    if (scheme == QLatin1String("rirozovu")) {
        // The sign-in that waits for this call-back checks that it started one and that the
        // URL's state answers it, so a stray or forged call-back finishes nothing.
        // The received text, as written: the prefix test is case-sensitive.
        const QString text = urlText;
        if (text.startsWith(QLatin1String("rirozovu://imgur")) || text.startsWith(QLatin1String("rirozovu://wpcomresponse")))
            m_env.center.post(kQMROpenURLBrowerDidCallBackNotification, nullptr, {{QStringLiteral("url"), text}});
        return;
    }
    if (scheme == QLatin1String("zovazezi")) {
        bool ok = false;
        const qint64 uuid = url.host().toLongLong(&ok);
        if (!ok || uuid <= 99999)
            return;
        const QUrl docs = m_env.library.mainLibraryDocsURL();
        if (docs.isEmpty())
            return;
        const QString file = QDir(docs.toLocalFile()).filePath(QStringLiteral("%1.md").arg(uuid));
        // A link whose document has no file in the docs folder is dropped here, without opening a
        // window.
        if (QFileInfo(file).isFile())
            openLibraryDocumentWithURL(QUrl::fromLocalFile(file));
    }
}

// The resource services get the first try. A link of the library scheme then counts as handled
// whatever handleURLEvent made of it, even when it opened nothing.
bool QMRZNHelper::openInnerClickURL(const QUrl &url, AppDocumentWindow *window)
{
    if (resources().openInnerClickURL(url, window))
        return true;
    if (url.scheme().compare(QLatin1String("zovazezi"), Qt::CaseInsensitive) != 0)
        return false;
    handleURLEvent(url.toString());
    return true;
}
