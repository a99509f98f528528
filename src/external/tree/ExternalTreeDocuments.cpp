/*
 * Applies the folder tree's file operations to the open documents whose local files they touch.
 * Documents are matched by path through relativeBelow(), which tells apart the item itself,
 * something inside it and everything else. Saving waits for each write, so its answer is final on
 * return, while a move answers through a completion. No list is kept here: the controller is asked
 * anew on each call.
 */
#include "external/tree/ExternalTreeDocuments.h"

#include "editor/document/DocumentController.h"
#include "editor/document/QMRZNDocument.h"
#include "platform/NotificationCenter.h"
#include "window/QMREditorWrapViewController.h"

#include <QDir>

namespace {

// The path below `folder` when `path` is the folder or lies inside it (empty otherwise).
std::optional<QString> relativeBelow(const QString &path, const QString &folder)
{
    const QString cleanFolder = QDir::cleanPath(folder);
    const QString cleanPath = QDir::cleanPath(path);
    if (cleanPath == cleanFolder)
        return QString();
    // The added slash keeps siblings out: for "/a/b", "/a/b/c.md" gives "/c.md", while "/a/bc.md"
    // does not match.
    if (cleanPath.startsWith(cleanFolder + u'/'))
        return cleanPath.mid(cleanFolder.size());
    // Differs from the empty string above, so callers must test the optional, not the text.
    return std::nullopt;
}

} // namespace

ExternalTreeDocuments::ExternalTreeDocuments(DocumentController &documents, velto::platform::NotificationCenter &center)
    : m_documents(documents)
    , m_center(center)
{
}

bool ExternalTreeDocuments::saveDocumentsBelow(const QString &path) const
{
    bool allSaved = true;
    for (const auto &document : m_documents.documents()) {
        const QUrl url = document->fileURL();
        if (!url.isLocalFile() || !relativeBelow(url.toLocalFile(), path) || !document->isDocumentEdited())
            continue;
        // Shared with the completion, so it stays valid however late that runs.
        auto failed = std::make_shared<bool>(false);
        document->saveToURL(url, document->fileType(), QMRZNDocument::SaveOperation::Save,
                            [failed](const std::optional<DocumentError> &error) { *failed = error.has_value(); });
        document->waitForPendingWrites();
        // A document still edited after its write counts as unsaved; the loop goes on to save the
        // others.
        if (*failed || document->isDocumentEdited())
            allSaved = false;
    }
    return allSaved;
}

void ExternalTreeDocuments::repointDocuments(const QString &oldPath, const QString &newPath) const
{
    for (const auto &document : m_documents.documents()) {
        const QUrl url = document->fileURL();
        if (!url.isLocalFile())
            continue;
        const auto rest = relativeBelow(url.toLocalFile(), oldPath);
        if (!rest)
            continue;
        // Moving "/a" to "/b" turns "/a/x.md" into "/b" + "/x.md"; the moved item itself has an
        // empty rest.
        document->setFileURL(QUrl::fromLocalFile(QDir::cleanPath(newPath) + *rest));
        m_center.post(kQMRExternalTabsControlRearrageDataNotification, nullptr,
                      {{QStringLiteral("doc"), QVariant::fromValue(static_cast<QObject *>(document.get()))}});
    }
}

bool ExternalTreeDocuments::moveDocument(const QString &oldPath, const QString &newPath,
                                         std::function<void(const QString &error)> completion) const
{
    const auto document = m_documents.documentForURL(QUrl::fromLocalFile(oldPath));
    if (!document)
        return false;
    // The receiver takes an empty text as success, so an error without a description gets a fixed
    // one.
    document->moveToURL(QUrl::fromLocalFile(newPath), [completion](const std::optional<DocumentError> &error) {
        if (completion)
            completion(error ? (error->localizedDescription.isEmpty() ? QStringLiteral("The item could not be moved.")
                                                                      : error->localizedDescription)
                             : QString());
    });
    return true;
}

// The returned function holds `this` and must not outlive this object.
ExternalTreeFileOperations::DocumentMover ExternalTreeDocuments::mover() const
{
    return [this](const QString &oldPath, const QString &newPath, std::function<void(const QString &)> completion) {
        return moveDocument(oldPath, newPath, std::move(completion));
    };
}

QStringList ExternalTreeDocuments::openDocumentTexts() const
{
    QStringList texts;
    for (const auto &document : m_documents.documents())
        texts << document->documentPureString();
    return texts;
}
