#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QMRDBArticle;

// Copies a library document's media next to an exported copy of the document: its own media
// folder docs/media/<uuid> to <destination>/media/<uuid>, and each file its `otherMedia` lists
// (paths relative to docs) to the same relative place below the destination, where the exported
// Markdown's relative links point. Files already at the destination are kept, missing sources are
// skipped, and list entries that would lead outside the docs folder or the destination are
// refused. Nothing is reported.
//
// Threading: the calling thread; copies run synchronously.
class QMRDocumentMediaExport
{
public:
    using FindArticle = std::function<std::shared_ptr<QMRDBArticle>(qint64 uuid)>;

    // `docsFolder` is the library's docs folder; `findArticle` reads a document's current row.
    QMRDocumentMediaExport(QString docsFolder, FindArticle findArticle);
    // Over the main library.
    static QMRDocumentMediaExport forMainLibrary();

    void exportTheDocumentMedia(const QMRDBArticle &art, const QUrl &saveURL) const;

private:
    QString m_docsFolder;
    FindArticle m_findArticle;
};
