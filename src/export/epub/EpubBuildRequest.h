#pragma once

#include "export/pdf/PdfPageAssembler.h"
#include "library/QMRCatTreeItem.h"
#include "library/QMRLibraryListDataItem.h"
#include "platform/Outcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class MyPreferences;
class QMRDBArticle;
class QMRDBManager;

// The settings an EPUB build renders with, read on the main thread before it starts: the
// Markdown render options (those of every export render) and the book's style choices.
struct EpubRenderSettings
{
    PdfRenderOptions render;
    bool isExportEpubMaxCompatibility = false;
    // The preview style sheet of the "Writer" editor theme (empty: none).
    QString writerCSS;

    static EpubRenderSettings fromPreferences(MyPreferences &prfs);
};

// Everything an EPUB build reads, taken as values on the main thread, so the build itself touches
// no document, control or other main-thread object.
struct EpubBuildRequest
{
    // The export source: 0 one document, 1 a list of library documents, 2 a category with its
    // sub-categories.
    qint64 exportType = 0;

    QString bookName;
    QString author;
    QImage cover; // null: the automatic cover is drawn

    // Source 0. A library document is read from its file on disk (by its identifier); any other
    // document from `docText`, with its media resolved against `docMediaBaseFolder`.
    bool hasDoc = false;
    bool isLibraryDoc = false;
    qint64 libraryDocUUID = 0;
    QString docFilePath; // empty: the document has no file yet
    QString docText;
    QString docTitle;
    QString docMediaBaseFolder;

    // Source 1: copies of the list's items, in order.
    QList<QMRLibraryListDataItem::Ptr> libraryListItems;
    // Source 2.
    QMRCatTreeItem::Ptr libCat;

    // The library: its database and documents folder; `allowedFolders` are the folders besides the
    // document's own from which its local images may be taken (the library, the authorised ones).
    std::shared_ptr<QMRDBManager> dbManager;
    QString libraryDocsFolder;
    QStringList allowedFolders;

    EpubRenderSettings settings;

    // The working folder (emptied first) and the book file made from it.
    QString workFolder;
    QString bookPath;

    // Injected for reproducible books (tests): the identifier and modification time of the book
    // (a new UUID and the clock when empty), the identifiers of documents outside the library.
    QString identifier;
    QDateTime modified;
    std::function<qint64()> nextPageID;
    // Copies a library document's media folder next to its page (the content folder given).
    std::function<void(const QMRDBArticle &art, const QUrl &contentFolder)> exportDocumentMedia;
    // Fetches a remote image: its bytes, or nothing (time-out, error, too large, not an image).
    std::function<std::optional<QByteArray>(const QUrl &url)> fetchRemoteImage;
};

// What a build gives back: the book or why there is none.
struct EpubBuildResult
{
    velto::platform::Outcome outcome;
    QString bookPath;
    qint64 pageCount = 0;
};
