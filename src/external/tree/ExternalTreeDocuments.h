#pragma once

#include "external/tree/ExternalTreeFileOperations.h"

#include <QString>
#include <QStringList>

class DocumentController;
namespace velto::platform {
class NotificationCenter;
}

// What the folder tree's file operations need of the open documents: saving those at or below an
// item before it goes to the Trash, re-pointing those below a moved folder, moving an open file
// through its document (so it never writes to the old path again) and the texts the image cleaner
// counts as references.
//
// Main thread only.
class ExternalTreeDocuments
{
public:
    explicit ExternalTreeDocuments(DocumentController &documents, velto::platform::NotificationCenter &center);

    // Saves every open document with unsaved changes whose file is the path or lies below it;
    // false when one of them could not be saved.
    bool saveDocumentsBelow(const QString &path) const;
    // The open documents whose files were the path or below it now live below `newPath`; their
    // tabs take the new path.
    void repointDocuments(const QString &oldPath, const QString &newPath) const;
    // Moves the open document of `oldPath` to `newPath` (an existing target is refused); false
    // when no document has that file open.
    bool moveDocument(const QString &oldPath, const QString &newPath,
                      std::function<void(const QString &error)> completion) const;
    ExternalTreeFileOperations::DocumentMover mover() const;
    // The texts of the open documents.
    QStringList openDocumentTexts() const;

private:
    DocumentController &m_documents;
    velto::platform::NotificationCenter &m_center;
};
