/*
 * Keeps the list of open documents and routes opening, restoring and closing through it, so that a
 * file already open is shown again instead of being read twice. Opening first looks the URL up by
 * canonical path, then reads a new document, and lists it only once the read has succeeded.
 * Windows are made after the document is listed. A process-wide pointer lets a registered
 * controller stand in for the plain one that the accessor otherwise returns.
 */
#include "editor/document/DocumentController.h"

#include "editor/document/QMRZNDocument.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

DocumentController *registeredController = nullptr;

} // namespace

DocumentController::~DocumentController()
{
    // Another controller may have been registered since, so only the current one clears the
    // pointer.
    if (registeredController == this)
        registeredController = nullptr;
}

DocumentController &DocumentController::shared()
{
    static DocumentController plain;
    // The pointer is read on each call, so a controller registered later takes over at once, but
    // documents listed in the plain one are not carried across.
    return registeredController ? *registeredController : plain;
}

void DocumentController::setShared(DocumentController *controller)
{
    registeredController = controller;
}

QString DocumentController::canonicalPath(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    const QFileInfo info(url.toLocalFile());
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so a missing file is compared
    // by its cleaned absolute path: /a/x/../n.md becomes /a/n.md.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

DocumentController::DocumentPtr DocumentController::documentForURL(const QUrl &url) const
{
    const QString wanted = canonicalPath(url);
    if (wanted.isEmpty())
        return nullptr;
    for (const DocumentPtr &document : m_documents) {
        // Untitled documents have no URL and are passed over. The other paths are resolved anew on
        // each lookup, so a document's changed URL needs no update here.
        if (!document->fileURL().isEmpty() && canonicalPath(document->fileURL()) == wanted)
            return document;
    }
    return nullptr;
}

QString DocumentController::typeForContentsOfURL(const QUrl &url)
{
    const QFileInfo info(url.toLocalFile());
    if (info.isDir() || info.suffix().toLower() == QLatin1String("textbundle"))
        return QString::fromLatin1(QMRZNDocument::kTextBundleTypeName);
    return QString::fromLatin1(QMRZNDocument::kMarkdownTypeName);
}

DocumentController::DocumentPtr DocumentController::makeDocument()
{
    return std::make_shared<QMRZNDocument>();
}

DocumentController::DocumentPtr DocumentController::readNewDocument(const QUrl &url, const OpenCompletion &completion)
{
    const DocumentPtr document = makeDocument();
    DocumentError error;
    if (!document->readFromURL(url, typeForContentsOfURL(url), &error)) {
        if (completion)
            completion(nullptr, false, error);
        return nullptr;
    }
    return document;
}

void DocumentController::openDocumentWithContentsOfURL(const QUrl &url, bool display, const OpenCompletion &completion)
{
    if (const DocumentPtr open = documentForURL(url)) {
        if (display)
            open->showWindows();
        if (completion)
            completion(open, true, std::nullopt);
        return;
    }
    // On failure the completion has already run with the error, so the plain return below keeps it
    // to one call.
    const DocumentPtr document = readNewDocument(url, completion);
    if (!document)
        return;
    addDocument(document);
    if (display) {
        document->makeWindowControllers();
        document->showWindows();
    }
    if (completion)
        completion(document, false, std::nullopt);
}

void DocumentController::restoreDocumentWithURL(const QUrl &url, const QVariantMap &state, const OpenCompletion &completion)
{
    if (documentForURL(url)) {
        // The open document keeps its present window state: `state` is not applied to it.
        openDocumentWithContentsOfURL(url, true, completion);
        return;
    }
    const DocumentPtr document = readNewDocument(url, completion);
    if (!document)
        return;
    // The kind comes from the state before the window is chosen.
    document->restoreDocumentWindowWithState(state);
    addDocument(document);
    document->makeWindowControllers();
    document->showWindows();
    if (completion)
        completion(document, false, std::nullopt);
}

DocumentController::DocumentPtr DocumentController::openUntitledDocumentAndDisplay(bool display)
{
    const DocumentPtr document = makeDocument();
    addDocument(document);
    if (display) {
        document->makeWindowControllers();
        document->showWindows();
    }
    return document;
}

void DocumentController::addDocument(const DocumentPtr &document)
{
    if (document && std::find(m_documents.begin(), m_documents.end(), document) == m_documents.end())
        m_documents.push_back(document);
}

void DocumentController::removeDocument(const QMRZNDocument *document)
{
    // Compares addresses only, so a pointer that is not listed, or null, changes nothing.
    std::erase_if(m_documents, [document](const DocumentPtr &open) { return open.get() == document; });
}

bool DocumentController::closeDocument(const DocumentPtr &document)
{
    // A document that refuses to close stays listed, so later lookups still find it.
    if (!document || !document->close())
        return false;
    removeDocument(document.get());
    return true;
}

void DocumentController::saveAllDocumentsAndWait()
{
    for (const DocumentPtr &document : m_documents) {
        if (!document->hasUnautosavedChanges() || document->fileURL().isEmpty())
            continue;
        // A document whose file is gone is not written back at the old place unasked.
        if (document->isMissingOnDisk())
            document->close();
        else
            document->autosaveWithImplicitCancellability(false, {});
    }
    // Waits on the whole list, since a document without new changes may still have an earlier
    // write under way.
    for (const DocumentPtr &document : m_documents)
        document->waitForPendingWrites();
}
