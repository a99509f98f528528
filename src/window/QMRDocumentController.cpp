/*
 * Routes opened files to document windows and filters what may enter the recent list. A file
 * opened for display is matched by kind with the front entry of m_windows: if both are library or
 * both external, the file becomes a tab there, otherwise the base controller opens it. The windows
 * are raw pointers, front to back, so a window has to report its closing before it is destroyed.
 * Routing and recent-list filter rest on the same test, libraryDocumentUUIDForURL, where a value
 * above 0 means a library document.
 */
#include "window/QMRDocumentController.h"

#include "editor/document/QMRZNDocument.h"
#include "foundation/data/QMRData.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace {

const QStringList kPlaceholderNames = {QStringLiteral("1493685817444.md"), QStringLiteral("default-blank.md")};

} // namespace

QMRDocumentController::QMRDocumentController(QMRLibraryHelper *library)
    : m_library(library)
{
}

QMRDocumentController::~QMRDocumentController() = default;

QString QMRDocumentController::supportFolder() const
{
    return m_supportFolder.isEmpty() ? QMRData::applicationSupportDirURL().toLocalFile() : m_supportFolder;
}

qint64 QMRDocumentController::libraryDocumentUUIDForURL(const QUrl &url) const
{
    // The helper given to the constructor wins. Otherwise the environment's helper is looked up
    // anew on each call, and with neither the result is 0, so the file is treated as external.
    QMRLibraryHelper *library = m_library ? m_library : DocumentEnvironment::current().libraryHelper;
    return library ? QMRZNDocument::libraryDocumentUUIDForFileURL(url, *library) : 0;
}

bool QMRDocumentController::isExcludedFromRecentDocuments(const QUrl &url) const
{
    if (libraryDocumentUUIDForURL(url) > 0)
        return true;
    if (!url.isLocalFile())
        return false;
    const QFileInfo info(url.toLocalFile());
    // Name and folder must both match: a user's own default-blank.md in another folder still
    // enters the recent list. Cleaning both paths keeps a trailing slash or a ".." from spoiling
    // the comparison.
    return kPlaceholderNames.contains(info.fileName())
           && QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(supportFolder());
}

void QMRDocumentController::noteNewRecentDocumentURL(const QUrl &url)
{
    if (isExcludedFromRecentDocuments(url) || !m_recentSink)
        return;
    m_recentSink(url);
}

void QMRDocumentController::noteWindowActivated(DocumentTabWindow *window)
{
    if (!window)
        return;
    // Erasing first keeps a window from being listed twice: with [A, B, C], activating C gives [C,
    // A, B].
    std::erase(m_windows, window);
    m_windows.insert(m_windows.begin(), window);
}

void QMRDocumentController::noteWindowClosed(DocumentTabWindow *window)
{
    std::erase(m_windows, window);
}

void QMRDocumentController::openDocumentWithContentsOfURL(const QUrl &url, bool display, const OpenCompletion &completion)
{
    if (!display) {
        DocumentController::openDocumentWithContentsOfURL(url, false, completion);
        return;
    }
    openForDisplay(url, completion);
}

void QMRDocumentController::openForDisplay(const QUrl &url, const OpenCompletion &completion)
{
    const DocumentPtr openDoc = documentForURL(url);
    DocumentTabWindow *front = m_windows.empty() ? nullptr : m_windows.front();
    // At most one of these two is set, because the front window alone is considered. A library
    // window behind an external one is not a target.
    DocumentTabWindow *libWC = front && front->isLibraryWindow() ? front : nullptr;
    DocumentTabWindow *extWC = front && !front->isLibraryWindow() ? front : nullptr;

    // A file is a library document only by the document layer's kind test: a numeric name
    // elsewhere (a downloaded "20240101.md") is an ordinary file.
    const qint64 uuid = libraryDocumentUUIDForURL(url);
    DocumentTabWindow *target = uuid > 0 ? libWC : extWC;
    if (target) {
        // Captures uuid and url by value, since the copy inside the completion below can run after
        // this function has returned.
        auto addTab = [uuid, url](DocumentTabWindow *window) {
            if (uuid > 0)
                window->addNewOrReplaceLibraryTabByUUID(uuid, false, true);
            else
                window->addNewOrReplaceExternalTabByURL(url, false, true);
            window->bringToFront();
        };
        if (openDoc) {
            addTab(target);
            if (completion)
                completion(openDoc, true, std::nullopt);
            return;
        }
        DocumentController::openDocumentWithContentsOfURL(
            url, false, [this, target, addTab, completion](const DocumentPtr &document, bool wasOpen, const std::optional<DocumentError> &error) {
                // The window may have closed while the file was read.
                if (document && std::find(m_windows.begin(), m_windows.end(), target) != m_windows.end())
                    addTab(target);
                if (completion)
                    completion(document, wasOpen, error);
            });
        return;
    }
    if (uuid <= 0 && openDoc) {
        // No external-folders window in front: the document gets a window of its own once the
        // opening below has finished.
        std::weak_ptr<QMRZNDocument> weak = openDoc;
        // m_context cancels the timer if the controller goes away first. The weak pointer avoids
        // keeping the document alive for the 100 ms; if it is gone by then, nothing is shown.
        QTimer::singleShot(100, &m_context, [weak] {
            if (const DocumentPtr document = weak.lock()) {
                document->makeWindowControllers();
                if (!document->windowControllers().empty())
                    document->windowControllers().front()->showWindow();
            }
        });
    }
    DocumentController::openDocumentWithContentsOfURL(url, true, completion);
}
