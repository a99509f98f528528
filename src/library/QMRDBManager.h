#pragma once

#include "library/QMRCatTreeItem.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBCatArticle.h"
#include "library/QMRDBTag.h"
#include "library/QMRDBTagArticle.h"

#include <QHash>
#include <QSet>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>
#include <optional>

class QMRWaitForSyncData;
class QMRDBTextWriteIntent;

// Posted on the default notification centre (no sender, no user info) after a category was moved
// or deleted or a document's categories, tags or state changed.
inline const QString kQMRLibraryArticleCategoryDidChangeNotification =
    QStringLiteral("kQMRLibraryArticleCategoryDidChangeNotification");

namespace velto::platform {
class Clock;
class SqliteDatabase;
class SqliteQueue;
class SqliteRows;
} // namespace velto::platform

// The one access layer over a library database file (mainlib.db): rows to records and records to
// rows, caches of the category list and of the document-to-category and document-to-tag maps,
// and, when the library is synchronised (the sync hook), every changed or deleted row handed to
// the sync queues.
//
// Units of work. Every statement runs inside a unit of work on the database queue: one SQLite
// connection and one serial worker per manager. Operations named "...WithDB" run inside a unit
// that is already running and take its connection; all others run their own units and must not
// be called from inside a unit (the queue refuses the nested call, and the operation then answers
// as if the database could not be opened).
//
// Values reach SQL only as bound parameters. The only SQL built as text is the IN list of a set of
// uuids, and it is built from integers alone (inListOfUUIDs).
//
// Caches. The caches and their stale flags live on the database queue: they are read, rebuilt
// and marked stale only inside units, so callers on the main thread, the search and site
// builder's background queues and the sync engine's callbacks all see one consistent state, and
// a rebuild never interleaves with a write. Readers get copies (the records inside are shared and
// must be treated as read-only; copy() one to change it). refetchAllCacheData, which callers use
// after changing the file behind the manager's back, may be called from anywhere: it marks the
// caches for dropping at the start of the next unit that reads them.
//
// Transactions. Each operation that changes rows runs as one transaction, and performOperation
// joins several operations (a new document with its row, category links and tags) into one: its
// changes are stored together or not at all, also when the program is killed half-way. A statement
// that fails makes its operation answer false and rolls the whole transaction back; records the
// sync hook queued inside it reach the sync queues only once it is committed, so a change that was
// rolled back is never uploaded. They are held by the queues from just before the commit, so a
// kill between the commit and the queueing does not lose them: the first unit after the restart
// queues those whose change is in the rows. Nothing is shown to the user. When the file cannot be opened,
// operations run no statement and answer false, none, or empty.
//
// Journal mode: the rollback journal (DELETE), with a full sync at each commit. A library folder
// may lie in a folder that another program synchronises or backs up file by file; the rollback
// journal exists only while a transaction commits, and between transactions mainlib.db alone
// holds the whole database. A write-ahead log would keep committed changes in mainlib.db-wal and
// mainlib.db-shm until a checkpoint, so a copy of mainlib.db made alone would miss them, and its
// shared-memory file does not work on network file systems. One transaction per user-level
// operation keeps the number of syncs to one per operation instead.
//
// Indexes. When the manager first opens a file (and again after refetchAllCacheData), it adds the
// indexes its look-ups by document, category and tag need, with IF NOT EXISTS, to new, older and
// migrated files alike. Tables and columns stay as the creation script makes them.
class QMRDBManager
{
public:
    using Database = velto::platform::SqliteDatabase;
    using Rows = velto::platform::SqliteRows;
    using CatPtr = std::shared_ptr<const QMRDBCat>;
    using CatList = QList<CatPtr>;
    using CatMap = QHash<qint64, CatPtr>;
    using TagList = QList<std::shared_ptr<const QMRDBTag>>;
    using ArticleList = QList<std::shared_ptr<QMRDBArticle>>;
    using TreeItem = QMRCatTreeItem::Ptr;
    using TreeList = QList<QMRCatTreeItem::Ptr>;
    using CountMap = QHash<qint64, qint64>;
    using PathMap = QHash<qint64, QString>;

    // The categories or tags of one document, in link order: uuids and names at equal positions.
    struct ArticleLinks
    {
        QList<qint64> uuids;
        QStringList names;
    };
    using ArticleLinksMap = QHash<qint64, ArticleLinks>;

    // Cache flags (stale marks and the dropped tags list).
    enum CacheFlag : unsigned {
        RefetchUUIDCatsMap = 0x1,
        RefetchArticleCatsMap = 0x2,
        RefetchArticleTagsMap = 0x4,
        RefetchCats = 0x8,        // the category list, and with it the category tree and path map
        DropAllHasArticlesTags = 0x10,
        AllCacheFlags = 0x1f,
    };

    // A manager for the database file `dbURL`; `isCloudKit` turns the sync hook on. `syncData`
    // are the queues the hook fills (the shared ones when null); `clock` gives the time of
    // document saves (the system clock when null). The file is not opened yet.
    QMRDBManager(const QString &dbURL, bool isCloudKit, QMRWaitForSyncData *syncData = nullptr,
                 const velto::platform::Clock *clock = nullptr);
    QMRDBManager(const QMRDBManager &) = delete;
    QMRDBManager &operator=(const QMRDBManager &) = delete;
    ~QMRDBManager();

    bool isCloudKitSync() const { return m_isCloudKitSync; }
    QString dbURL() const { return m_dbURL; }
    // Seconds since 1970 of the last saveItemDBArticle, 0 before the first.
    qint64 dbArticleLastModifDateInt() const { return m_dbArticleLastModifDateInt.load(); }
    void setDbArticleLastModifDateInt(qint64 seconds) { m_dbArticleLastModifDateInt.store(seconds); }

    // The database queue, made on first use.
    velto::platform::SqliteQueue &mainDBQueue();
    // Runs `unit` on the database queue; false when it could not run (file not openable, or
    // called from inside a unit).
    bool inDatabase(const std::function<void(Database &)> &unit);

    // The row ids of a table, first to last, for reading it in parts.
    struct IdSpan
    {
        qint64 first = 0;
        qint64 last = -1;
        // The ids of `table` (an empty span for an empty table).
        static IdSpan of(Database &db, const QString &table);
        qint64 count() const { return last >= first ? last - first + 1 : 0; }
        // Part `part` of `parts` equal runs of ids; the first starts at the smallest id that can
        // exist and the last ends at the largest, so the parts together cover every row.
        std::pair<qint64, qint64> part(qsizetype part, qsizetype parts) const;
    };
    // How many parts a read of a table whose ids span `ids` takes: one per few thousand rows, at
    // most one per core and four.
    static qsizetype partsForIds(qint64 ids);
    // Inside a unit only: runs `read(connection, part)` for the parts 0 … parts - 1 at once, part 0
    // on the unit's connection `db` (on the queue's worker) and the others on connections of
    // their own, and returns when every part was read. The unit holds the queue meanwhile, so no
    // write of this library comes between the parts. Inside a transaction, whose changes other
    // connections do not see, and when the machine has no core free for the other parts, the
    // parts are read one after another on `db`.
    void readInParts(Database &db, qsizetype parts, const std::function<void(Database &, qsizetype part)> &read);

    // Runs `operation` as one transaction: calls of this manager's operations made from it on the
    // calling thread join it, while other threads' calls wait until it ends. Committed when the
    // operation answers true and none of its statements failed; otherwise everything it changed
    // is rolled back and the caches are marked stale. Answers whether it was committed. Called
    // from inside a running operation, it becomes part of that operation. The operation must not
    // wait for another thread that uses this manager.
    bool performOperation(const std::function<bool()> &operation);

    // Registers document files of `docsFolder` found without a row ("<uuid>.md", each uuid of
    // `uuids`) in one transaction: each gets the bare row of QMRDBArticle::rowForStrayFile, and in
    // a synchronised library it is queued for upload with its media folder's check. A uuid that got
    // a row meanwhile is left alone. Answers how many were registered (0 when nothing was stored).
    int registerStrayDocuments(const QString &docsFolder, const QList<qint64> &uuids, qint64 modifiedSecs);

    // Queues `records` for upload with the change being made on this thread: inside an operation
    // they are held with its commit and queued after it (dropped when it is rolled back), outside
    // one at once. Nothing in a library that is not synchronised.
    void queueForUploadWithChange(const QList<QMRDBBaseData::Ptr> &records);

    // The save path of a synchronised library (velto::library::writeDocumentText, which every
    // write of a document's text goes through) holds its intent before a document's text file is
    // written (the document, its file, whether it is new), so a stop before the document's row is
    // saved does not strand the text: the next start registers a new document's file and sends an
    // existing document whose file changed. The intent is let go of when the saved row is queued
    // for upload, or by dropDocumentTextWrite (the write failed, or the row is not sent).
    // documentTextWritten marks the moment between the file and the row.
    void holdDocumentTextWrite(qint64 uuid, const QString &filePath, bool isNew);
    static void documentTextWritten();
    void dropDocumentTextWrite(qint64 uuid);

    // Marks every cache stale and drops the tag list cache.
    void refetchAllCacheData();

    // Rows to records: a category or document from the current row of a cursor over its table.
    static std::shared_ptr<QMRDBCat> dbCatItemWithResultSet(const Rows &rows);
    static std::shared_ptr<QMRDBArticle> dbArticleItemWithResultSet(const Rows &rows);
    // Every remaining row of a cursor, the columns matched to the properties once.
    static ArticleList dbArticleItemsWithResultSet(Rows &rows);
    static CatList dbCatItemsWithResultSet(Rows &rows);

    // The category of that uuid, or none.
    std::shared_ptr<QMRDBCat> itemDBCatWithUUID(qint64 uuid);
    // The tag of that uuid; never none: without a row, a tag with uuid 0 and an empty name.
    std::shared_ptr<QMRDBTag> itemDBTagWithUUID(qint64 uuid);

    // The cached category list and maps, rebuilt first when stale.
    CatList getAllItemsDBCat();
    CatMap dicUUIDCatMaps();
    ArticleLinksMap dicArticleCatsMaps();
    ArticleLinksMap dicArticleTagsMaps();
    // Freshly built maps of the same kinds (the builders of the caches).
    CatMap fetchUUIDCatMaps();
    ArticleLinksMap fetchArticleCatsMaps();
    ArticleLinksMap fetchArticleTagsMaps();

    // Updates or inserts a document row (the plain forms queue the change for upload). A save
    // records the time in dbArticleLastModifDateInt whatever `isSync` says; an insert does not. A
    // save of a row that does not exist (any more) saves nothing and answers false.
    bool saveItemDBArticle(const QMRDBArticle &article, bool isSync = true);
    bool insertItemDBArticle(const QMRDBArticle &article, bool isSync = true);
    // Updates or inserts a category row.
    bool saveItemDBCat(const QMRDBCat &cat, bool isSync = true);
    bool insertItemDBCat(const QMRDBCat &cat, bool isSync = true);
    // Renames a tag.
    bool saveItemDBTag(const QMRDBTag &tag);
    // Deletes a tag and its document links.
    bool deleteDBTag(qint64 tagUUID);
    // Deletes a document row with its category and tag links, and its back links. The document's
    // file and media folder are left alone.
    bool deleteDBArticle(qint64 articleUUID);

    // The sync hook for one row: re-reads the row on the running unit's connection and queues it
    // for upload, so what is queued is the row as stored. Nothing without the hook or the row.
    void ckSaveDBCatToCloudkitByUUID(qint64 uuid, Database &db);
    void ckSaveDBArticleToCloudkitByUUID(qint64 uuid, Database &db);

    // --- Documents, links and tags (QMRDBManagerArticles.cpp) ---
    //
    // Tags are found by name exactly, without regard to the case of ASCII letters ("%" and "_" are
    // plain characters). When several tags match (names differing only in case, which sync can
    // bring), the one spelt exactly as asked wins, else the oldest (smallest uuid).

    std::shared_ptr<QMRDBArticle> itemDBArticleWithUUID(qint64 uuid);
    // The document's category uuids in link-row order.
    QList<qint64> articleCatsIIDSByArticleUUID(qint64 articleUUID);
    // The document's tag names in the order the links were made (a tag linked twice: twice).
    QStringList articleTagsNamesByArticleUUID(qint64 articleUUID);
    // Replace the document's category links, its tag links by name (creating missing tags) or by
    // uuid; removed links are queued for deletion and new ones for upload. Always true; each posts
    // kQMRLibraryArticleCategoryDidChangeNotification.
    bool updateDBArticleWithCatIIDS(qint64 articleUUID, const QList<qint64> &catUUIDs);
    bool updateDBArticleWithTagNames(qint64 articleUUID, const QStringList &tagNames);
    bool updateDBArticleWithTagIIDS(qint64 articleUUID, const QList<qint64> &tagUUIDs);
    // Links one tag to a document just made (no check for an existing link, no notification).
    bool updateDBArticleWithNewTagID(qint64 articleUUID, qint64 tagUUID);
    // State (1 live, 0 Trash; posts the notification) or sort value; the row is queued for upload.
    bool updateDBArticleWithState(qint64 articleUUID, qint64 state);
    bool updateDBArticleWithSort(qint64 articleUUID, qint64 sort);
    // Sidebar tag items (catType 99) sorted by name without regard to case, `sort` 1, 2, ...;
    // `itemCount` counts links to live documents; with `isLoadAll` false only tags that have some.
    TreeList getAllItemsTagsCatTreeItemWithIsLoadAll(bool isLoadAll);
    TreeList getAllItemsTagsCatTreeItem() { return getAllItemsTagsCatTreeItemWithIsLoadAll(false); }
    // Every tag (cached). A build of the list deletes the tags no live document uses; the list of
    // that call still names them, the next one no longer does.
    TagList getAllDbTags();

    // --- Document queries (QMRDBManagerArticles.cpp) ---
    // Rows come in the database's order; the sort arguments are accepted and not used (the lists
    // sort in memory).

    qint64 getAllItemsDBArticleCount();
    qint64 getUnCatsItemsDBArticleCount();
    qint64 getTrashItemsDBArticleCount();
    ArticleList getAllItemsDBArticleWithSort(quint64 sort = 0);
    ArticleList getUnCatsItemsDBArticleWithSort(quint64 sort = 0);
    ArticleList getTrashItemsDBArticleWithSort(quint64 sort = 0);
    // Live documents linked to the category itself, or to it or any category below it (each once).
    ArticleList getItemsDBArticleOnlyInCatID(qint64 catUUID);
    ArticleList getItemsDBArticleWithCatID(qint64 catUUID, quint64 sort = 0);
    ArticleList getItemsDBArticleWithTagID(qint64 tagUUID, quint64 sort = 0);
    // The live documents among the uuids.
    ArticleList getItemsDBArticleWithArtUUIDs(const QList<qint64> &articleUUIDs);
    ArticleList fetchAllItemsDBArticle();
    // Documents (live or not) with dateModif at or after the time; all for a time of 0 or less.
    ArticleList fetchItemsDBArticleWithLasModifDate(qint64 secondsSince1970);
    QList<std::shared_ptr<QMRDBCat>> fetchAllItemsDBCat();
    QList<std::shared_ptr<QMRDBTag>> fetchAllItemsDBTag();
    QList<std::shared_ptr<QMRDBTagArticle>> fetchAllItemsDBTagArticle();
    QList<std::shared_ptr<QMRDBCatArticle>> fetchAllItemsDBCatArticle();

    // --- The category tree (QMRDBManagerCategories.cpp) ---
    //
    // Every walk over the categories' parent links ends, also when stored rows form a cycle: a
    // category already on the path being walked is not entered again, and upward walks stop after
    // 1001 steps. Categories of a cycle are not reachable from the top level and so are in no tree.

    // The top-level items with their subtrees, levels and document counts; refills the path map
    // and becomes the cached tree.
    TreeList getAllItemDBCatTree();
    // Appends to `inArr` an item for each category whose pid is `level` (a parent uuid), children
    // of `parent`, and builds their subtrees and path texts.
    void createCatTreeWithItems(const CatList &items, const TreeItem &parent, TreeList &inArr, qint64 level);
    // Category uuid to the number of its links to live documents.
    CountMap dicCatUUIDArticleCountMap();
    // Sets itemCount of the item and every item below it; a category with sub-categories counts
    // the distinct live documents of its whole subtree.
    void updateCatArticleCountWithMap(const CountMap &map, const TreeItem &catTreeItem);
    // Appends an item (no level, parent or children) per descendant of the uuid `level`, depth first.
    void fetchCatAllChildWithItems(const CatList &items, TreeList &inArr, qint64 level);
    // The records of every descendant (not the category itself); siblings ascending by sort.
    CatList allDBCatChildItemsWidthCatUUID(qint64 catUUID);
    // The top-level item whose subtree holds the category, or none.
    TreeItem topCatByCatUUID(qint64 catUUID);
    // Out flags and items are only ever set, never cleared; a null out argument stores nothing.
    static void checkTheCatUUID(qint64 uuid, const TreeItem &inTopCatTree, bool *isHave);
    static void fetchTreeItemWithCatUUID(qint64 uuid, const TreeItem &inTopCatTree, TreeItem *outItem);
    static void checkCatIsHasChildWithCat(const TreeItem &cat, const TreeItem &theChild, bool *isHas);
    // Appends the records of the item's category ancestors, nearest first.
    void allParentDBCatItemsWithTreeItem(const TreeItem &item, CatList &inArr);
    void allDBCatParentItemsWithCatUUID(qint64 catUUID, TreeItem inTopCatTree, CatList &inArr);
    bool updateDBCatWithCatType(qint64 catUUID, qint64 catType);
    bool updateDBCatWithSort(qint64 catUUID, qint64 sort);
    // Posts kQMRLibraryArticleCategoryDidChangeNotification.
    bool updateDBCatWithPID(qint64 catUUID, qint64 pid);
    // Stores the new parent and moves the item under it. False, and nothing changed, when the
    // store fails or when the new parent is the item itself or lies below it (the category
    // would leave the tree).
    bool updateCatTreeParent(const TreeItem &item, const TreeItem &parentCat);
    // Deletes the category, its descendants and their document links (queued for deletion, the
    // category first); marks every cache stale and posts the notification.
    bool deleteDBCatAndAllChildItem(qint64 catUUID);
    // Whether a site (the top-level category's subtree) already uses the name as a category name,
    // a category's or a document's HTML file name, compared exactly without regard to ASCII case.
    bool checkDBCatDocNameIsExist(const QString &name, qint64 catUUID, qint64 cCatUUID, qint64 cArtUUID);
    // Category uuid to its path ("Top / Sub / Name"), as filled by the last tree build.
    PathMap dicCatsPathMaps();
    // The path map, built first when empty or stale.
    PathMap fetchDicCatsPathData();

    // --- Cloud records (QMRDBManagerCloud.cpp) ---
    //
    // What the sync engine writes for records that arrive from the cloud database: rows written
    // without being queued for upload again. Each test-and-write runs in one unit, so a row
    // inserted by another caller in between never makes an upsert fail; a failed statement
    // answers false. Deletes remove the one row set named (a deleted document's links and a
    // category's sub-categories arrive as deletions of their own).

    // Inserts or updates the document row; raises dbArticleLastModifDateInt either way, so the
    // back-link index reads documents that arrive from sync.
    bool ckSaveOrInsertItemDBArticle(const QMRDBArticle &article);
    // Inserts or updates the category row, raising the category caches' stale flags.
    bool ckSaveOrInsertItemDBCat(const QMRDBCat &cat);
    // Inserts the tag or renames it.
    bool ckSaveOrInsertItemDBTag(const QMRDBTag &tag);
    // Inserts the link unless the pair is present (then true without a statement).
    bool ckSaveOrInsertItemDBCatArticle(const QMRDBCatArticle &link);
    bool ckSaveOrInsertItemDBTagArticle(const QMRDBTagArticle &link);
    bool ckDeleteItemDBArticleWithUUID(qint64 uuid);
    bool ckDeleteItemDBCatWithUUID(qint64 uuid);
    bool ckDeleteItemDBTagWithUUID(qint64 uuid);
    bool ckDeleteItemDBCatArticleWithRid(qint64 rid, qint64 aid);
    bool ckDeleteItemDBTagArticleWithRid(qint64 rid, qint64 aid);
    // Empties the six tables in one transaction; the tables and their indexes stay.
    bool ckDeleteAllTableData();
    // The same writes inside a running unit, for a batch applied at once.
    bool ckSaveOrInsertItemDBArticleWithDB(Database &db, const QMRDBArticle &article);
    bool ckSaveOrInsertItemDBCatWithDB(Database &db, const QMRDBCat &cat);
    // A tag written from the cloud is never pruned as unused by getAllDbTags in this session: its
    // links may still be on their way.
    bool ckSaveOrInsertItemDBTagWithDB(Database &db, const QMRDBTag &tag);
    bool ckSaveOrInsertItemDBCatArticleWithDB(Database &db, const QMRDBCatArticle &link);
    bool ckSaveOrInsertItemDBTagArticleWithDB(Database &db, const QMRDBTagArticle &link);
    bool ckDeleteItemDBArticleWithUUIDWithDB(Database &db, qint64 uuid);
    bool ckDeleteItemDBCatWithUUIDWithDB(Database &db, qint64 uuid);
    bool ckDeleteItemDBTagWithUUIDWithDB(Database &db, qint64 uuid);
    bool ckDeleteItemDBCatArticleWithRidWithDB(Database &db, qint64 rid, qint64 aid);
    bool ckDeleteItemDBTagArticleWithRidWithDB(Database &db, qint64 rid, qint64 aid);
    // Runs a batch's row writes in one unit and one transaction (one disk sync for the batch);
    // true when every write succeeded and the transaction was committed. Records the writes owe
    // the cloud (`saves`, `deletions`) go to `queues` when that is true, held from just before the
    // commit as the sync hook's records are.
    bool ckApplyRowWritesInTransaction(const QList<std::function<bool(Database &)>> &writes,
                                       QMRWaitForSyncData *queues = nullptr,
                                       const QList<QMRDBBaseData::Ptr> &saves = {},
                                       const QList<QMRDBBaseData::Ptr> &deletions = {});

    // --- Inside a running unit (for the operations built on this manager) ---
    CatList getAllItemsDBCatWithDB(Database &db);
    CatMap dicUUIDCatMapsWithDB(Database &db);
    ArticleLinksMap dicArticleCatsMapsWithDB(Database &db);
    ArticleLinksMap dicArticleTagsMapsWithDB(Database &db);
    // Marks caches stale (CacheFlag bits).
    void raiseCacheFlagsWithDB(Database &db, unsigned flags);
    // Whether a flag is raised, lowering it (for caches kept by other operations).
    bool takeCacheFlagWithDB(Database &db, CacheFlag flag);
    std::optional<TagList> allHasArticlesTagsCacheWithDB(Database &db);
    void setAllHasArticlesTagsCacheWithDB(Database &db, const TagList &tags);
    // Queues records for upload or deletion when the sync hook is on; inside a transaction they
    // are handed over once it is committed, in the order queued.
    void queueForUploadWithDB(Database &db, const QList<QMRDBBaseData::Ptr> &records);
    void queueForDeleteWithDB(Database &db, const QList<QMRDBBaseData::Ptr> &records);

    // The parenthesised body of an IN list: the uuids as decimal numbers joined by ",".
    static QString inListOfUUIDs(const QList<qint64> &uuids);
    // The named parameters of a record's row: column name to value for every persisted key.
    static QVariantMap rowParameters(const QMRDBBaseData &record);

private:
    struct Caches
    {
        unsigned flags = AllCacheFlags;
        std::optional<CatList> cats;
        std::optional<CatMap> uuidCats;
        std::optional<ArticleLinksMap> articleCats;
        std::optional<ArticleLinksMap> articleTags;
        std::optional<TagList> allHasArticlesTags;
    };

    // The categories the path texts are made from (see fetchDicCatsPathData).
    CatList categoriesForPaths();
    // Runs one operation's unit as a transaction of its own, or as part of the running
    // performOperation; `unit` answers whether every statement succeeded. Answers whether the
    // unit ran and its changes were committed (or joined the running operation).
    bool inWriteTransaction(const std::function<bool(Database &)> &unit);
    // Ends the open transaction: commits and hands the queued records over, or rolls back. The
    // records are held by the sync queues from just before the commit until they are queued.
    bool finishTransactionWithDB(Database &db, bool commit);
    // What a text write a stopped program left held sends: a registered or saved row and its
    // media check (null without a media folder), or nothing.
    QList<QMRDBBaseData::Ptr> settleTextWriteIntentWithDB(Database &db, const QMRDBTextWriteIntent &intent);
    static QMRDBBaseData::Ptr mediaCheckFor(const QString &docsFolder, qint64 uuid);
    // Inserts the bare row of a stray document file; the row and its media check (null without a
    // media folder) to send, or nothing when the row could not be stored.
    QList<QMRDBBaseData::Ptr> registerStrayDocumentWithDB(Database &db, const QString &docsFolder, qint64 uuid,
                                                          qint64 modifiedSecs);
    // Queues the records a stopped program left held whose transaction committed (judged from
    // the rows: a deletion's row is gone, a saved row is there) and lets go of the others.
    void settleStrandedSyncWithDB(Database &db);
    // Adds the look-up indexes (once per opening of the file).
    void ensureIndexesWithDB(Database &db);
    // Applies refetchAllCacheData requests made since the last unit that looked.
    void absorbPendingFlags();
    void raiseFlags(unsigned flags, bool markTreeStale = true);
    bool takeFlag(unsigned flag);
    ArticleLinksMap buildArticleCatsMap(Database &db);
    ArticleLinksMap buildArticleTagsMap(Database &db);
    bool writeArticle(const QString &sql, const QMRDBArticle &article, bool isSync);
    // The insert (or update) statement of a document or category row, with named parameters.
    static const QString &articleWriteStatement(bool insert);
    static const QString &catWriteStatement(bool insert);
    bool ckInsertLinkUnlessPresentWithDB(Database &db, const QString &table, qint64 rid, qint64 aid);
    bool writeCat(const QString &sql, const QMRDBCat &cat, bool isSync);
    QMRWaitForSyncData &syncData();
    // The categories and tags as lists of records (QMRDBManagerArticles.cpp).
    ArticleList articlesWithQuery(const QString &sql, const QVariantList &arguments = {});
    // The documents of "SELECT * FROM article WHERE <condition>", read in parts.
    ArticleList articlesInParts(const QString &condition, const QVariantList &arguments);
    qint64 countWithQuery(const QString &sql, const QVariantList &arguments = {});
    // The links of `table` (cat_article or tag_article) to live documents, counted per rid.
    static CountMap liveLinkCountsWithDB(Database &db, const QString &table);
    qint64 tagUUIDWithNameWithDB(Database &db, const QString &name);
    QStringList articleTagsNamesWithDB(Database &db, qint64 articleUUID);
    bool replaceLinksWithDB(Database &db, bool isTags, qint64 articleUUID, const QList<qint64> &uuids);
    bool updateArticleColumn(const QString &sql, const QString &column, qint64 articleUUID, qint64 value);
    // The categories (QMRDBManagerCategories.cpp).
    bool updateCatColumn(const QString &sql, const QString &column, qint64 catUUID, qint64 value);
    QList<qint64> subtreeScope(qint64 rootUUID);
    void makeCatTreeLevel(const CatList &items, const TreeItem &parent, TreeList &inArr, qint64 pid,
                          QList<qint64> &path);

    // A LIKE pattern (the backslash as escape character) matching the text alone.
    static QString likePatternForName(const QString &name);

    const QString m_dbURL;
    const bool m_isCloudKitSync = false;
    QMRWaitForSyncData *const m_syncData = nullptr;
    const velto::platform::Clock *const m_clock = nullptr;
    QSet<qint64> m_tagsFromCloud; // guarded by the database queue
    std::atomic<qint64> m_dbArticleLastModifDateInt = 0;

    std::mutex m_queueMutex; // guards the making of m_queue
    std::unique_ptr<velto::platform::SqliteQueue> m_queue;

    // Held by every unit this manager runs, and by performOperation for its whole length, so
    // that only the operation's thread reaches the connection while its transaction is open.
    std::recursive_mutex m_operationMutex;
    // Guarded by m_operationMutex: an operation is open (its nesting depth), and a statement of
    // it failed.
    int m_operationDepth = 0;
    bool m_operationFailed = false;
    // Records queued inside the open transaction (true: for deletion), handed over at commit.
    // Touched only inside units.
    QList<std::pair<bool, QList<QMRDBBaseData::Ptr>>> m_pendingSync;
    bool m_transactionOpen = false;
    // The indexes were checked on the open file.
    std::atomic<bool> m_indexesChecked = false;
    // The records a stopped program left held were settled.
    std::atomic<bool> m_strandedSyncSettled = false;
    // The connections of readInParts beside the queue's, opened on first use and kept, as the
    // queue keeps its own (SQLite drops a connection's cached pages when another one changed the
    // file); touched only inside units.
    std::vector<std::unique_ptr<Database>> m_partReaders;

    // Touched only inside units, on the database queue's worker.
    Caches m_caches;
    // Flags asked for outside units, absorbed by the next unit that reads a cache.
    std::atomic<unsigned> m_pendingFlags = 0;

    // The cached category tree and the path map, shared by every caller's thread.
    std::mutex m_treeMutex;
    std::optional<TreeList> m_catTreeItemCacheArrObj;
    // Raised with RefetchCats and lowered when a tree build starts, so a cached tree (and the
    // path map the build fills) is never older than the categories, whoever reloaded the
    // category list since.
    std::atomic<bool> m_catTreeStale = true;
    // The same for the path map alone, which a tree build also fills: the paths need only the
    // categories, so they are rebuilt without the tree's document counts when only they are asked for.
    std::atomic<bool> m_catPathsStale = true;
    PathMap m_dicCatsPathMaps;
};
