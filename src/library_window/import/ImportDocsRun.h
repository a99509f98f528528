#pragma once

#include "library/QMRCatTreeItem.h"
#include "library_window/import/QMRImportDocsDataItem.h"
#include "platform/Outcome.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QMRDBManager;
class QMRWaitForSyncData;

// What an import writes into and how: the library, its store and the sidebar tree (for the sort
// values of new categories), with seams for the file writes and identifiers.
struct ImportDocsEnvironment
{
    std::shared_ptr<QMRDBManager> dbManager;
    QString libraryFolder;
    // The sidebar tree's LIBRARY root; none when the tree is not built.
    QMRCatTreeItem::Ptr treeRoot;
    bool isLibraryStoreInCloud = false;
    QMRWaitForSyncData *syncData = nullptr; // the application's queues when null

    // Seams (defaults: Files::writeAtomically, Files::copy, QMRCommon::nowDateUUID, the clock).
    std::function<velto::platform::Outcome(const QString &path, const QByteArray &data)> writeText;
    std::function<velto::platform::Outcome(const QString &source, const QString &target)> copyMedia;
    std::function<qint64()> nextIdentifier;
    std::function<qint64()> nowSeconds;

    QString docsFolder() const;
};

// The options of the import dialog.
struct ImportDocsOptions
{
    bool isAutoCategoriesAndTagsFiles = true;
    bool isUseFileNameAsDocTitle = false;
};

// The categories met or made since the dialog was last cleared, and the counters of new
// categories (for their sort values).
struct ImportCategoryState
{
    QHash<QString, qint64> dicCatsInfo; // category path ("a/b") to id
    qint64 topCatAddNumber = 0;
    qint64 subCatAddNumber = 0;
};

// The import run: the category step on the main thread, then one library document per record on
// a background thread. Every document is made whole or not at all: its media copied, its text
// written, its row inserted with its category and tag links in one transaction; a failing step
// removes what the document had made so far.
class ImportDocsRun
{
public:
    // The result of a record that was imported.
    static inline const QString kImportedResult = QStringLiteral("Y");

    // Works out each record's categories (postCatIIDSArr) and tags (postTagsArr), making the
    // categories that are missing. `chosenCategory` is the sidebar category the dialog was opened
    // on (or none); `firstTopFolderName` the first chosen folder's name. A record whose category
    // cannot be made gets categoryError.
    static void createFilesCategoriesForImport(const QList<QMRImportDocsDataItem::Ptr> &records,
                                               const QMRCatTreeItem::Ptr &chosenCategory,
                                               const QString &firstTopFolderName, const ImportDocsOptions &options,
                                               ImportCategoryState &state, const ImportDocsEnvironment &env);

    // One document from a record (with its postCatIIDSArr and postTagsArr); the reason on failure.
    static velto::platform::Outcome createPost(const QMRImportDocsDataItem &record, const ImportDocsOptions &options,
                                               const ImportDocsEnvironment &env);

    // The text the document gets before its media are rewritten: the front-matter title as a
    // heading (the block removed), or the file name as a heading when asked.
    static QString importedText(const QString &text, const QMRImportDocsDataItem &record,
                                const ImportDocsOptions &options);
    // The text with every link or image destination (Markdown inline links, reference
    // definitions, src and href attributes) equal to one of `references` replaced by `replacement`.
    static QString replacingReferences(const QString &text, const QStringList &references,
                                       const QString &replacement);

    using ResultHandler = std::function<void(const QMRImportDocsDataItem::Ptr &record, const QString &result)>;
    using FinishHandler = std::function<void(int failures, bool cancelled)>;

    // Imports the records on a background thread, in order. Each record's result ("Y" or the
    // reason) is handed to `onResult` on the main thread as soon as it is known; when `stop` is
    // set the document in progress is finished and the rest get "not imported (cancelled)". At the
    // end kQMRLibraryDocumentCategoriesDidChangeNotification is posted and `onFinished` called,
    // both on the main thread.
    static void start(const QList<QMRImportDocsDataItem::Ptr> &records, const ImportDocsOptions &options,
                      const ImportDocsEnvironment &env, std::shared_ptr<std::atomic_bool> stop,
                      ResultHandler onResult, FinishHandler onFinished);

    static QString cancelledResult();
};
