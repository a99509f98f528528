#pragma once

#include "library/QMRDBArticle.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBTag.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QMRWaitForSyncData;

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
// A statement that fails makes its operation answer false; nothing is rolled back (each statement
// commits by itself) and nothing is shown. When the file cannot be opened, operations run no
// statement and answer false, none, or empty.
class QMRDBManager
{
public:
    using Database = velto::platform::SqliteDatabase;
    using Rows = velto::platform::SqliteRows;
    using CatPtr = std::shared_ptr<const QMRDBCat>;
    using CatList = QList<CatPtr>;
    using CatMap = QHash<qint64, CatPtr>;
    using TagList = QList<std::shared_ptr<const QMRDBTag>>;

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
        RefetchCats = 0x8,        // the category list, and with it the category tree
        RefetchDicCatsPathMaps = 0x10,
        DropAllHasArticlesTags = 0x20,
        AllCacheFlags = 0x3f,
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

    // Marks every cache stale and drops the tag list cache.
    void refetchAllCacheData();

    // Rows to records: a category or document from the current row of a cursor over its table.
    static std::shared_ptr<QMRDBCat> dbCatItemWithResultSet(const Rows &rows);
    static std::shared_ptr<QMRDBArticle> dbArticleItemWithResultSet(const Rows &rows);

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
    // records the time in dbArticleLastModifDateInt whatever `isSync` says; an insert does not.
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

    // --- Inside a running unit (for the operations built on this manager) ---
    CatList getAllItemsDBCatWithDB(Database &db);
    CatMap dicUUIDCatMapsWithDB(Database &db);
    ArticleLinksMap dicArticleCatsMapsWithDB(Database &db);
    ArticleLinksMap dicArticleTagsMapsWithDB(Database &db);
    // Marks caches stale (CacheFlag bits).
    void raiseCacheFlagsWithDB(Database &db, unsigned flags);
    // Whether a flag is raised, lowering it (for caches kept by other operations, such as the
    // category path map).
    bool takeCacheFlagWithDB(Database &db, CacheFlag flag);
    std::optional<TagList> allHasArticlesTagsCacheWithDB(Database &db);
    void setAllHasArticlesTagsCacheWithDB(Database &db, const TagList &tags);
    // Queues records for upload or deletion when the sync hook is on.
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

    // Applies refetchAllCacheData requests made since the last unit that looked.
    void absorbPendingFlags();
    void raiseFlags(unsigned flags);
    bool takeFlag(unsigned flag);
    ArticleLinksMap buildArticleCatsMap(Database &db);
    ArticleLinksMap buildArticleTagsMap(Database &db);
    bool writeArticle(const QString &sql, const QMRDBArticle &article, bool isSync);
    bool writeCat(const QString &sql, const QMRDBCat &cat, bool isSync);
    QMRWaitForSyncData &syncData();

    const QString m_dbURL;
    const bool m_isCloudKitSync = false;
    QMRWaitForSyncData *const m_syncData = nullptr;
    const velto::platform::Clock *const m_clock = nullptr;
    std::atomic<qint64> m_dbArticleLastModifDateInt = 0;

    std::mutex m_queueMutex; // guards the making of m_queue
    std::unique_ptr<velto::platform::SqliteQueue> m_queue;

    // Touched only inside units, on the database queue's worker.
    Caches m_caches;
    // Flags asked for outside units, absorbed by the next unit that reads a cache.
    std::atomic<unsigned> m_pendingFlags = 0;
};
