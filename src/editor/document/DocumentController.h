#pragma once

#include "editor/document/DocumentError.h"

#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMRZNDocument;

// The open documents of the application: at most one document per file (files are compared by
// their canonical path), opening with or without windows, untitled documents, restoring and
// closing. The document window shell's controller derives from it and registers itself.
//
// Threading: main thread only.
class DocumentController
{
public:
    using DocumentPtr = std::shared_ptr<QMRZNDocument>;
    using OpenCompletion = std::function<void(const DocumentPtr &document, bool documentWasAlreadyOpen,
                                              const std::optional<DocumentError> &error)>;

    DocumentController() = default;
    virtual ~DocumentController();
    DocumentController(const DocumentController &) = delete;
    DocumentController &operator=(const DocumentController &) = delete;

    // The registered controller, or a plain one when none was registered.
    static DocumentController &shared();
    static void setShared(DocumentController *controller);

    std::vector<DocumentPtr> documents() const { return m_documents; }
    // The open document of the file (also reached through a link or another spelling of the path).
    DocumentPtr documentForURL(const QUrl &url) const;
    // The document type of a file: the TextBundle type for a package folder.
    static QString typeForContentsOfURL(const QUrl &url);

    // Opens the file, or answers its open document with the already-open flag; with `display`
    // the document gets its window and is shown. The completion runs before this returns.
    virtual void openDocumentWithContentsOfURL(const QUrl &url, bool display, const OpenCompletion &completion);
    // Opens a document whose window is restored from `state` (see QMRZNDocument::encodeRestorableState).
    void restoreDocumentWithURL(const QUrl &url, const QVariantMap &state, const OpenCompletion &completion);
    DocumentPtr openUntitledDocumentAndDisplay(bool display);
    void addDocument(const DocumentPtr &document);
    void removeDocument(const QMRZNDocument *document);
    // Closes the document (false when its user cancelled) and forgets it.
    bool closeDocument(const DocumentPtr &document);
    // At quit: saves every document with unsaved changes and waits for every write to end.
    void saveAllDocumentsAndWait();

protected:
    virtual DocumentPtr makeDocument();

private:
    static QString canonicalPath(const QUrl &url);
    // A new document read from the file; null after the completion got the error.
    DocumentPtr readNewDocument(const QUrl &url, const OpenCompletion &completion);

    std::vector<DocumentPtr> m_documents;
};
