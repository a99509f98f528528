#pragma once

#include "library/QMRCatTreeItem.h"
#include "library/QMRDBArticle.h"
#include "library_window/import/QMRImportDocsDataItem.h"
#include "platform/Outcome.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QMRDBManager;

// What an import writes into and how: the library, its store and the sidebar tree (for the sort
// values of new categories), with seams for the file writes and identifiers.
struct ImportDocsEnvironment
{
    std::shared_ptr<QMRDBManager> dbManager;
    QString libraryFolder;
    // The sidebar tree's LIBRARY root; none when the tree is not built.
    QMRCatTreeItem::Ptr treeRoot;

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

// What the category step needs of the sidebar tree, read on the main thread: the sort value of
// the root's last child (4, the last fixed node, without a tree) and each category's highest
// child sort value (absent: no children).
struct ImportTreeSorts
{
    qint64 lastTopSort = 4;
    QHash<qint64, qint64> highestChildSort;
    static ImportTreeSorts fromTree(const QMRCatTreeItem::Ptr &root);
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
    static void createFilesCategoriesForImport(const QList<QMRImportDocsDataItem::Ptr> &records,
                                               const QMRCatTreeItem::Ptr &chosenCategory,
                                               const QString &firstTopFolderName, const ImportDocsOptions &options,
                                               ImportCategoryState &state, const ImportDocsEnvironment &env,
                                               const ImportTreeSorts &sorts);

    // One document from a record (with its postCatIIDSArr and postTagsArr); the reason on failure.
    static velto::platform::Outcome createPost(const QMRImportDocsDataItem &record, const ImportDocsOptions &options,
                                               const ImportDocsEnvironment &env);

    // A document made but not yet stored: its media copied and its text written under a hidden
    // name, which becomes the document's file name once its row is stored.
    struct PreparedDocument
    {
        QMRDBArticle article;
        QList<qint64> catIIDs;
        QStringList tagNames;
        QString pendingTextFile;
        QString textFile;
        QString mediaFolder; // set when the document made it
        bool hasMedia = false;
    };
    // `stop`, when set while the document's text is read, ends the read.
    static velto::platform::Outcome prepareDocument(const QMRImportDocsDataItem &record,
                                                    const ImportDocsOptions &options, const ImportDocsEnvironment &env,
                                                    PreparedDocument &prepared, const std::atomic_bool *stop = nullptr);
    // Stores the rows of prepared documents in one transaction (each on its own when the store
    // refuses the batch) and gives each its file; one outcome per document.
    static QList<velto::platform::Outcome> storeBatch(const QList<PreparedDocument> &batch,
                                                      const ImportDocsEnvironment &env);
    // Documents stored per transaction in a run.
    static constexpr qsizetype kBatchSize = 100;
    // Results handed to the main thread in one event, at most.
    static constexpr qsizetype kResultsPerEvent = 25;

    // The text the document gets before its media are rewritten: the front-matter title as a
    // heading (the block removed), or the file name as a heading when asked.
    static QString importedText(const QString &text, const QMRImportDocsDataItem &record,
                                const ImportDocsOptions &options);
    // The same in two parts, without copying the text: what goes before, and where in `text` the
    // rest starts.
    static QString importedHead(const QMRImportDocsDataItem &record, const ImportDocsOptions &options,
                                qsizetype *bodyStart);
    // The text with every link or image destination (Markdown inline links, reference
    // definitions, src and href attributes) equal to a key of `replacements` replaced by its
    // value, in one pass over the text whatever the number of keys; where keys of different
    // lengths fit one destination, the longest wins.
    static QString replacingReferences(QStringView text, const QHash<QString, QString> &replacements);
    // The same, appended to `result` in UTF-8 (what goes to disk), without a second copy of the text.
    static void appendUtf8ReplacingReferences(QByteArray &result, QStringView text,
                                              const QHash<QString, QString> &replacements);
    // Room beyond the text's own length an UTF-8 result is given up front.
    static constexpr qsizetype kUtf8Slack = 3 << 16;

    struct RunRequest
    {
        ImportDocsOptions options;
        ImportDocsEnvironment env;
        QMRCatTreeItem::Ptr chosenCategory;
        QString firstTopFolderName;
        ImportCategoryState categoryState;
    };
    using ResultHandler = std::function<void(const QMRImportDocsDataItem::Ptr &record, const QString &result)>;
    using FinishHandler = std::function<void(int failures, bool cancelled, const ImportCategoryState &state)>;

    // Runs the category step, then imports the records, on a background thread, in order, the
    // rows stored in transactions of up to kBatchSize documents. Each record's result ("Y" or the
    // reason) is handed to `onResult` on the main thread, up to kResultsPerEvent in one event, once
    // its transaction ended; when `stop` is set the document in progress is finished and the rest
    // get "not imported (cancelled)". At the
    // end kQMRLibraryDocumentCategoriesDidChangeNotification is posted and `onFinished` called with
    // the category state, both on the main thread. The records' fields must not change meanwhile.
    static void start(const QList<QMRImportDocsDataItem::Ptr> &records, const RunRequest &request,
                      std::shared_ptr<std::atomic_bool> stop, ResultHandler onResult, FinishHandler onFinished);

    static QString cancelledResult();

private:
    static velto::platform::Outcome storeDocument(QMRDBManager &manager, const PreparedDocument &prepared);
    static void unplace(QMRDBManager &manager, const PreparedDocument &prepared);
    // Stores the documents in one transaction, or none of them (the reason).
    static velto::platform::Outcome storeDocuments(QMRDBManager &manager, const QList<PreparedDocument> &documents);
    static void discard(const PreparedDocument &prepared);
    static QString storeFailedMessage();
};
