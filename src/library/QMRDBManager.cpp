#include "library/QMRDBManager.h"

#include "library/LibraryServices.h"
#include "library/QMRDBArticleMediaNeedSync.h"
#include "library/QMRDBCatArticle.h"
#include "library/QMRDBDeleteCKRecordID.h"
#include "library/QMRDBTagArticle.h"
#include "library/QMRDBTextWriteIntent.h"
#include "library/QMRWaitForSyncData.h"
#include "library/sync/CloudSyncTrace.h"
#include "library/sync/StoredLibraryRows.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/SqliteQueue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <thread>

#include <sys/stat.h>

using velto::platform::SqliteDatabase;
using velto::platform::SqliteRows;

namespace {

const QString kSelectCatByUUID = QStringLiteral("SELECT * FROM cat WHERE uuid=?");
const QString kSelectArticleByUUID = QStringLiteral("SELECT * FROM article WHERE uuid=?");

const QString kUpdateArticle = QStringLiteral(
    "UPDATE article SET type = :type, state = :state, sort = :sort, dateAdd = :dateAdd, dateModif = :dateModif, "
    "dateArt = :dateArt, isTop = :isTop, docName = :docName, otherMedia = :otherMedia, "
    "buildResource = :buildResource, postExtValue = :postExtValue WHERE uuid = :uuid");
const QString kInsertArticle = QStringLiteral(
    "INSERT INTO article (type, uuid, state, sort, dateAdd, dateModif, dateArt, isTop, docName, otherMedia, "
    "buildResource, postExtValue) VALUES (:type, :uuid, :state, :sort, :dateAdd, :dateModif, :dateArt, :isTop, "
    ":docName, :otherMedia, :buildResource, :postExtValue)");
const QString kUpdateCat = QStringLiteral(
    "UPDATE cat SET pid = :pid, name = :name, docName = :docName, catType = :catType, sort = :sort, "
    "sortType = :sortType, siteURL = :siteURL, siteSkinName = :siteSkinName, siteLastBuildDate = :siteLastBuildDate, "
    "siteBuildPath = :siteBuildPath, siteFavicon = :siteFavicon, siteLogo = :siteLogo, "
    "siteDateFormat = :siteDateFormat, sitePageSize = :sitePageSize, siteListTextNum = :siteListTextNum, "
    "siteName = :siteName, siteDes = :siteDes, siteShareCode = :siteShareCode, siteHeader = :siteHeader, "
    "siteOther = :siteOther, siteMainMenuData = :siteMainMenuData, siteExtDef = :siteExtDef, "
    "siteExtValue = :siteExtValue, sitePostExtDef = :sitePostExtDef, siteEnableLaTeX = :siteEnableLaTeX, "
    "siteEnableChart = :siteEnableChart WHERE uuid = :uuid");
const QString kInsertCat = QStringLiteral(
    "INSERT INTO cat (pid, uuid, name, docName, catType, sort, sortType, siteURL, siteSkinName, siteLastBuildDate, "
    "siteBuildPath, siteFavicon, siteLogo, siteDateFormat, sitePageSize, siteListTextNum, siteName, siteDes, "
    "siteShareCode, siteHeader, siteOther, siteMainMenuData, siteExtDef, siteExtValue, sitePostExtDef, "
    "siteEnableLaTeX, siteEnableChart) VALUES (:pid, :uuid, :name, :docName, :catType, :sort, :sortType, :siteURL, "
    ":siteSkinName, :siteLastBuildDate, :siteBuildPath, :siteFavicon, :siteLogo, :siteDateFormat, :sitePageSize, "
    ":siteListTextNum, :siteName, :siteDes, :siteShareCode, :siteHeader, :siteOther, :siteMainMenuData, "
    ":siteExtDef, :siteExtValue, :sitePostExtDef, :siteEnableLaTeX, :siteEnableChart)");

QString columnForKey(const QMRDBBaseData &record, const QString &key)
{
    if (dynamic_cast<const QMRDBCat *>(&record))
        return QMRDBCat::columnForKey(key);
    return key;
}

// The cursor's column for each persisted property of a record class (the column of the same
// name, or the category flags' columns); found once per query, not once per row.
using ColumnPlan = QList<std::pair<const QMRDBField *, int>>;

ColumnPlan columnPlan(const QMRDBBaseData &record, const SqliteRows &rows)
{
    ColumnPlan plan;
    for (const QMRDBField &field : record.fields()) {
        const int column = rows.columnIndex(columnForKey(record, field.key));
        if (column >= 0)
            plan.append({&field, column});
    }
    return plan;
}

// Sets every persisted property of `record` from the cursor's current row. A column the row
// lacks leaves the property as made; a NULL text column leaves the text absent.
void readRow(QMRDBBaseData &record, const SqliteRows &rows, const ColumnPlan &plan)
{
    for (const auto &[fieldPointer, column] : plan) {
        const QMRDBField &field = *fieldPointer;
        switch (field.kind) {
        case QMRDBField::Kind::Int32:
            field.setInteger(record, rows.int32(column));
            break;
        case QMRDBField::Kind::Int64:
            field.setInteger(record, rows.int64(column));
            break;
        case QMRDBField::Kind::UInt64: // stored as a 32-bit integer, widened
            field.setInteger(record, rows.int32(column));
            break;
        case QMRDBField::Kind::Bool:
            field.setInteger(record, rows.boolean(column) ? 1 : 0);
            break;
        case QMRDBField::Kind::Text:
        case QMRDBField::Kind::NullableText:
            field.setText(record, rows.text(column)); // absent for NULL
            break;
        }
    }
}

} // namespace

QMRDBManager::QMRDBManager(const QString &dbURL, bool isCloudKit, QMRWaitForSyncData *syncData,
                           const velto::platform::Clock *clock)
    : m_dbURL(dbURL)
    , m_isCloudKitSync(isCloudKit)
    , m_syncData(syncData)
    , m_clock(clock)
{
}

QMRDBManager::~QMRDBManager() = default;

velto::platform::SqliteQueue &QMRDBManager::mainDBQueue()
{
    std::lock_guard lock(m_queueMutex);
    if (!m_queue)
        m_queue = std::make_unique<velto::platform::SqliteQueue>(m_dbURL);
    return *m_queue;
}

namespace {

// The managers whose unit the current thread is running (on their queue's worker).
thread_local QList<const QMRDBManager *> t_runningUnits;

} // namespace

bool QMRDBManager::inDatabase(const std::function<void(Database &)> &unit)
{
    // A unit calling its own manager would wait for itself (here, for the operation lock its
    // caller holds): refused at once, as the queue refuses it.
    if (t_runningUnits.contains(this))
        return false;
    std::lock_guard operationLock(m_operationMutex);
    return mainDBQueue()
        .inDatabase([&](Database &db) {
            t_runningUnits.append(this);
            if (!m_indexesChecked.exchange(true))
                ensureIndexesWithDB(db);
            if (m_isCloudKitSync && !m_strandedSyncSettled.exchange(true))
                settleStrandedSyncWithDB(db);
            unit(db);
            t_runningUnits.removeLast();
        })
        .ok;
}

// --- Reading in parts ---------------------------------------------------------------------------

QMRDBManager::IdSpan QMRDBManager::IdSpan::of(Database &db, const QString &table)
{
    IdSpan span;
    // Each bound in a query of its own: SQLite answers a lone min() or max() of the row id from the
    // ends of the table's tree, while both in one query scanned the whole table.
    SqliteRows rows =
        db.executeQuery(QStringLiteral("SELECT (SELECT min(id) FROM %1), (SELECT max(id) FROM %1)").arg(table));
    if (rows.next() && !rows.isNull(0)) {
        span.first = rows.int64(0);
        span.last = rows.int64(1);
    }
    return span;
}

std::pair<qint64, qint64> QMRDBManager::IdSpan::part(qsizetype part, qsizetype parts) const
{
    const qint64 step = parts > 1 ? (count() + parts - 1) / parts : 0;
    const qint64 from = part == 0 ? std::numeric_limits<qint64>::min() : first + part * step;
    const qint64 to = part + 1 >= parts ? std::numeric_limits<qint64>::max() : first + (part + 1) * step - 1;
    return {from, to};
}

qsizetype QMRDBManager::partsForIds(qint64 ids)
{
    // A part of a few thousand rows takes a couple of milliseconds: less is not worth a thread.
    constexpr qint64 kIdsPerPart = 3000;
    constexpr qsizetype kMostParts = 4;
    const qsizetype cores = qsizetype(std::max(1U, std::thread::hardware_concurrency()));
    return qsizetype(std::clamp<qint64>(ids / kIdsPerPart, 1, std::min(cores, kMostParts)));
}

namespace {

// Whether `helpers` more threads would find a core that nothing else wants now: the threads
// ready to run across the system (the fourth field of /proc/loadavg, "ready/all", this one
// among them) leave that many cores free. With every core busy the parts would only wait for
// one another's turn, and each helper costs a thread and a connection's cold cache besides.
// True where that cannot be read.
bool coresFreeFor(qsizetype helpers)
{
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    std::FILE *file = std::fopen("/proc/loadavg", "re");
    if (!file)
        return true;
    double averages[3] = {};
    unsigned ready = 0;
    unsigned all = 0;
    const bool read = std::fscanf(file, "%lf %lf %lf %u/%u", &averages[0], &averages[1], &averages[2], &ready, &all) == 5;
    std::fclose(file);
    return !read || qint64(ready) + helpers <= qint64(cores);
}

} // namespace

void QMRDBManager::readInParts(Database &db, qsizetype parts, const std::function<void(Database &, qsizetype)> &read)
{
    if (parts <= 1 || db.inTransaction() || !coresFreeFor(parts - 1)) {
        for (qsizetype part = 0; part < std::max<qsizetype>(parts, 1); ++part)
            read(db, part);
        return;
    }
    while (qsizetype(m_partReaders.size()) < parts - 1)
        m_partReaders.push_back(std::make_unique<Database>());
    std::vector<char> readHere(size_t(parts), 0);
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(parts - 1));
    for (qsizetype part = 1; part < parts; ++part) {
        helpers.emplace_back([&, part] {
            Database &reader = *m_partReaders[size_t(part - 1)];
            // Reads only: a statement of this connection can never change the file.
            if (!reader.isOpen()
                && !(reader.open(m_dbURL) && reader.executeStatements(QStringLiteral("PRAGMA query_only=1")))) {
                reader.close();
                readHere[size_t(part)] = 1;
                return;
            }
            read(reader, part);
        });
    }
    read(db, 0);
    for (std::thread &helper : helpers)
        helper.join();
    // A part whose connection could not be opened is read on the unit's own.
    for (qsizetype part = 1; part < parts; ++part) {
        if (readHere[size_t(part)])
            read(db, part);
    }
}

// --- Indexes and transactions -------------------------------------------------------------------

namespace {

// The look-ups of a document's links and of a tag by name or uuid, and the documents changed
// since a time (the back-link index). Each is made on its own, so that a file lacking a column
// (a version 3 file has no tag uuid) still gets the others.
//
// article_live_idx holds the uuids of the live documents alone. The scans that need no more than
// which documents are live (the link counts, the live count) read it instead of the whole table:
// a few bytes per document instead of a whole row, so that a large library's scan stays in the
// processor's caches. Only statements that name "state=1" as written can use it; statements
// with the state as a parameter never do, so the lists keep reading the table in its order.
const char *const kIndexStatements[] = {
    "CREATE INDEX IF NOT EXISTS article_live_idx ON article (uuid) WHERE state=1",
    "CREATE INDEX IF NOT EXISTS cat_article_aid_idx ON cat_article (aid)",
    "CREATE INDEX IF NOT EXISTS cat_article_rid_idx ON cat_article (rid)",
    "CREATE INDEX IF NOT EXISTS tag_article_aid_idx ON tag_article (aid)",
    "CREATE INDEX IF NOT EXISTS tag_article_rid_idx ON tag_article (rid)",
    "CREATE INDEX IF NOT EXISTS tag_name_idx ON tag (name COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS tag_uuid_idx ON tag (uuid)",
    "CREATE INDEX IF NOT EXISTS article_dateModif_idx ON article (dateModif)",
};

} // namespace

void QMRDBManager::ensureIndexesWithDB(Database &db)
{
    // Room for the whole file of a large library in the page cache (SQLite keeps about 2 MB by
    // default): the lists and counts scan whole tables, and a file larger than the cache was read
    // again from the system by every scan. Pages take memory only once they are read.
    db.executeStatements(QStringLiteral("PRAGMA cache_size=-65536"));
    // Outside a transaction only: the journal mode cannot change inside one (see the class
    // comment for the choice of the rollback journal).
    if (db.inTransaction())
        return;
    db.executeStatements(QStringLiteral("PRAGMA journal_mode=DELETE"));
    for (const char *statement : kIndexStatements)
        db.executeUpdate(QString::fromLatin1(statement));
}

bool QMRDBManager::inWriteTransaction(const std::function<bool(Database &)> &unit)
{
    bool committed = false;
    inDatabase([&](Database &db) {
        if (m_operationDepth > 0) {
            if (!unit(db))
                m_operationFailed = true;
            committed = true;
            return;
        }
        if (!db.beginTransaction().ok)
            return;
        m_transactionOpen = true;
        committed = finishTransactionWithDB(db, unit(db));
    });
    return committed;
}

// The records go to the sync queues' held list before the commit and into the queues after it,
// so a stop between the commit and the queueing leaves them on disk for the next start
// (settleStrandedSyncWithDB), while no upload pass sees them before the rows are committed.
bool QMRDBManager::finishTransactionWithDB(Database &db, bool commit)
{
    QList<QMRDBBaseData::Ptr> saves;
    QList<QMRDBBaseData::Ptr> deletions;
    for (const auto &[forDeletion, records] : std::as_const(m_pendingSync))
        (forDeletion ? deletions : saves).append(records);
    m_pendingSync.clear();
    m_transactionOpen = false;
    const bool holding = commit && (!saves.isEmpty() || !deletions.isEmpty());
    if (holding) {
        syncData().holdObjects(saves, deletions);
        CloudSyncTrace::mark(CloudSyncTrace::kChangeHeld);
    }
    if (commit && !db.commit().ok)
        commit = false;
    if (!commit) {
        if (db.inTransaction())
            db.rollback();
        if (holding)
            syncData().dropHeldObjects(saves, deletions);
        // A cache rebuilt inside the transaction may hold rows that are gone again.
        raiseFlags(AllCacheFlags);
        return false;
    }
    if (holding) {
        CloudSyncTrace::mark(CloudSyncTrace::kChangeCommitted);
        syncData().releaseHeldObjects(saves, deletions);
    }
    return true;
}

void QMRDBManager::settleStrandedSyncWithDB(Database &db)
{
    const QList<QMRDBBaseData::Ptr> stranded = syncData().strandedHeldObjects();
    if (stranded.isEmpty())
        return;
    // Held entries are the last change of that program, which nothing has touched since: a
    // deletion was committed when its row is gone. A save whose row is there is sent (again):
    // the rows are read when the pass sends them, and a save cut off before its commit had
    // already written its document's file.
    QList<QMRDBBaseData::Ptr> saves;
    QList<QMRDBBaseData::Ptr> deletions;
    for (const QMRDBBaseData::Ptr &record : stranded) {
        if (const auto *intent = dynamic_cast<const QMRDBTextWriteIntent *>(record.get())) {
            for (const QMRDBBaseData::Ptr &sent : settleTextWriteIntentWithDB(db, *intent))
                if (sent)
                    saves.append(sent);
        } else if (dynamic_cast<const QMRDBDeleteCKRecordID *>(record.get())) {
            if (!StoredLibraryRows::recordNameHasStoredRowWithDB(db, record->ckRecordUUID()))
                deletions.append(record);
        } else if (StoredLibraryRows::storedRecordWithDB(db, record)) {
            saves.append(record);
        }
    }
    syncData().settleStrandedHeldObjects(saves, deletions);
}

namespace {

// The size and modification time (nanoseconds) of the regular file at `path`; -1 for both
// when there is none.
std::pair<qint64, qint64> fileStamp(const QString &path)
{
    struct stat info;
    const QByteArray encoded = QFile::encodeName(path);
    if (::stat(encoded.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {-1, -1};
    return {qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

} // namespace

void QMRDBManager::holdDocumentTextWrite(qint64 uuid, const QString &filePath, bool isNew)
{
    if (!m_isCloudKitSync)
        return;
    auto intent = std::make_shared<QMRDBTextWriteIntent>();
    intent->articleUUID = uuid;
    intent->filePath = filePath;
    intent->isNew = isNew;
    std::tie(intent->fileSizeBefore, intent->fileModifiedBefore) = fileStamp(filePath);
    syncData().holdTextWriteIntent(intent);
}

void QMRDBManager::documentTextWritten()
{
    CloudSyncTrace::mark(CloudSyncTrace::kTextWritten);
}

void QMRDBManager::dropDocumentTextWrite(qint64 uuid)
{
    if (!m_isCloudKitSync)
        return;
    QMRDBArticle article;
    article.uuid = uuid;
    syncData().dropTextWriteIntent(article.ckRecordUUID());
}

// A text write whose row was never saved. A new document's file is registered as the docs
// folder's stray-file scan registers it, at once: the intent says the file is this library's own,
// not a record's text that arrived before its row. An existing document is sent, with its media
// check, when its file changed since the intent.
QList<QMRDBBaseData::Ptr> QMRDBManager::settleTextWriteIntentWithDB(Database &db, const QMRDBTextWriteIntent &intent)
{
    // Nothing of a write the stopped program cut short stays in the docs folder.
    velto::platform::Files::removeCutShortWriteTemporaries(intent.filePath);
    auto probe = std::make_shared<QMRDBArticle>();
    probe->uuid = intent.articleUUID;
    const QFileInfo file(intent.filePath);
    if (QMRDBBaseData::Ptr stored = StoredLibraryRows::storedRecordWithDB(db, probe)) {
        const auto [size, modified] = fileStamp(intent.filePath);
        if (intent.isNew || (size == intent.fileSizeBefore && modified == intent.fileModifiedBefore))
            return {};
        return {stored, mediaCheckFor(file.absolutePath(), intent.articleUUID)};
    }
    if (!intent.isNew || intent.articleUUID <= 0 || file.fileName() != QStringLiteral("%1.md").arg(intent.articleUUID)
        || fileStamp(intent.filePath).first < 0)
        return {};
    const qint64 now = m_clock ? m_clock->now().toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch();
    return registerStrayDocumentWithDB(db, file.absolutePath(), intent.articleUUID, now);
}

// The media check of a document whose text may link files put into its media folder with it (a
// copy's, an import's, a rescue's): compared with the cloud's. None without the folder.
QMRDBBaseData::Ptr QMRDBManager::mediaCheckFor(const QString &docsFolder, qint64 uuid)
{
    if (!QFileInfo(QDir(docsFolder).filePath(QStringLiteral("media/%1").arg(uuid))).isDir())
        return nullptr;
    return std::make_shared<QMRDBArticleMediaNeedSync>(uuid);
}

QList<QMRDBBaseData::Ptr> QMRDBManager::registerStrayDocumentWithDB(Database &db, const QString &docsFolder,
                                                                   qint64 uuid, qint64 modifiedSecs)
{
    if (!db.executeUpdate(kInsertArticle, rowParameters(QMRDBArticle::rowForStrayFile(uuid, modifiedSecs))).ok)
        return {};
    raiseCacheFlagsWithDB(db, AllCacheFlags);
    auto probe = std::make_shared<QMRDBArticle>();
    probe->uuid = uuid;
    QMRDBBaseData::Ptr stored = StoredLibraryRows::storedRecordWithDB(db, probe);
    if (!stored)
        return {};
    return {stored, mediaCheckFor(docsFolder, uuid)};
}

int QMRDBManager::registerStrayDocuments(const QString &docsFolder, const QList<qint64> &uuids, qint64 modifiedSecs)
{
    int registered = 0;
    const bool committed = inWriteTransaction([&](Database &db) {
        auto probe = std::make_shared<QMRDBArticle>();
        for (qint64 uuid : uuids) {
            probe->uuid = uuid;
            if (StoredLibraryRows::storedRecordWithDB(db, probe))
                continue; // registered meanwhile
            QList<QMRDBBaseData::Ptr> sent = registerStrayDocumentWithDB(db, docsFolder, uuid, modifiedSecs);
            if (sent.isEmpty())
                return false;
            sent.removeAll(nullptr);
            queueForUploadWithDB(db, sent);
            ++registered;
        }
        return true;
    });
    return committed ? registered : 0;
}

bool QMRDBManager::performOperation(const std::function<bool()> &operation)
{
    if (t_runningUnits.contains(this))
        return false;
    std::lock_guard operationLock(m_operationMutex);
    if (m_operationDepth > 0) {
        const bool ok = operation();
        if (!ok)
            m_operationFailed = true;
        return ok;
    }
    bool begun = false;
    inDatabase([&](Database &db) { begun = m_transactionOpen = db.beginTransaction().ok; });
    if (!begun)
        return false;
    m_operationDepth = 1;
    m_operationFailed = false;
    const bool ok = operation();
    m_operationDepth = 0;
    bool committed = false;
    inDatabase([&](Database &db) {
        committed = finishTransactionWithDB(db, ok && !m_operationFailed && db.inTransaction());
    });
    return committed;
}

QMRWaitForSyncData &QMRDBManager::syncData()
{
    return m_syncData ? *m_syncData : QMRWaitForSyncData::shared();
}

// --- Caches -------------------------------------------------------------------------------------

void QMRDBManager::refetchAllCacheData()
{
    // The file may have been replaced: its indexes are checked again.
    m_indexesChecked.store(false);
    m_catTreeStale.store(true);
    m_catPathsStale.store(true);
    m_pendingFlags.fetch_or(AllCacheFlags);
}

void QMRDBManager::absorbPendingFlags()
{
    // refetchAllCacheData marked the tree stale when it queued these flags. Marking it again here
    // would discard a tree built since then, whose build absorbed them while reading the
    // categories afresh.
    const unsigned pending = m_pendingFlags.exchange(0);
    if (pending)
        raiseFlags(pending, false);
}

void QMRDBManager::raiseCacheFlagsWithDB(Database &, unsigned flags)
{
    raiseFlags(flags);
}

void QMRDBManager::raiseFlags(unsigned flags, bool markTreeStale)
{
    m_caches.flags |= flags;
    if ((flags & RefetchCats) && markTreeStale) {
        m_catTreeStale.store(true);
        m_catPathsStale.store(true);
    }
    if (flags & DropAllHasArticlesTags)
        m_caches.allHasArticlesTags.reset();
}

bool QMRDBManager::takeFlag(unsigned flag)
{
    absorbPendingFlags();
    const bool raised = m_caches.flags & flag;
    m_caches.flags &= ~flag;
    return raised;
}

bool QMRDBManager::takeCacheFlagWithDB(Database &, CacheFlag flag)
{
    return takeFlag(flag);
}

std::optional<QMRDBManager::TagList> QMRDBManager::allHasArticlesTagsCacheWithDB(Database &)
{
    absorbPendingFlags();
    return m_caches.allHasArticlesTags;
}

void QMRDBManager::setAllHasArticlesTagsCacheWithDB(Database &, const TagList &tags)
{
    absorbPendingFlags();
    m_caches.allHasArticlesTags = tags;
}

QMRDBManager::CatList QMRDBManager::getAllItemsDBCatWithDB(Database &db)
{
    if (takeFlag(RefetchCats) || !m_caches.cats) {
        SqliteRows rows = db.executeQuery(QStringLiteral("SELECT * FROM cat "));
        m_caches.cats = dbCatItemsWithResultSet(rows);
    }
    return *m_caches.cats;
}

QMRDBManager::CatMap QMRDBManager::dicUUIDCatMapsWithDB(Database &db)
{
    if (takeFlag(RefetchUUIDCatsMap) || !m_caches.uuidCats) {
        CatMap map;
        for (const CatPtr &cat : getAllItemsDBCatWithDB(db))
            map.insert(cat->uuid, cat);
        m_caches.uuidCats = map;
    }
    return *m_caches.uuidCats;
}

QMRDBManager::ArticleLinksMap QMRDBManager::dicArticleCatsMapsWithDB(Database &db)
{
    if (takeFlag(RefetchArticleCatsMap) || !m_caches.articleCats)
        m_caches.articleCats = buildArticleCatsMap(db);
    return *m_caches.articleCats;
}

QMRDBManager::ArticleLinksMap QMRDBManager::dicArticleTagsMapsWithDB(Database &db)
{
    if (takeFlag(RefetchArticleTagsMap) || !m_caches.articleTags)
        m_caches.articleTags = buildArticleTagsMap(db);
    return *m_caches.articleTags;
}

namespace {

// Every link of a links table (cat_article or tag_article) by document: `add(map, aid, rid)` for
// each, a document's links in the order they were made (id). Read in one scan of the table, in
// id order, the same as "ORDER BY aid DESC, id ASC" gives each document's links (the order of the
// documents only decided the order of the map's insertions), but without walking the index on
// aid and looking each row up from it and sorting its ids. A NULL aid reads as 0: with that order
// such links came after those of document 0, so they are added after them here too.
template <class Add>
QMRDBManager::ArticleLinksMap linksByDocument(QMRDBManager::Database &db, const QString &table, const Add &add)
{
    QMRDBManager::ArticleLinksMap map;
    // Sized once for a document per link (the most there can be): filled from empty, the map was
    // rehashed a dozen times at 16,000 documents, each time moving every document's entry.
    map.reserve(qsizetype(QMRDBManager::IdSpan::of(db, table).count()));
    QList<qint64> withoutDocument;
    SqliteRows rows = db.executeQuery(QStringLiteral("SELECT aid,rid FROM %1 ORDER BY id").arg(table));
    while (rows.next()) {
        const qint64 aid = rows.int64(0);
        if (aid == 0 && rows.isNull(0))
            withoutDocument.append(rows.int64(1));
        else
            add(map, aid, rows.int64(1));
    }
    for (qint64 rid : std::as_const(withoutDocument))
        add(map, 0, rid);
    return map;
}

} // namespace

// Links to categories that no longer exist are skipped; duplicate link rows give duplicate entries.
QMRDBManager::ArticleLinksMap QMRDBManager::buildArticleCatsMap(Database &db)
{
    const CatMap cats = dicUUIDCatMapsWithDB(db);
    return linksByDocument(db, QStringLiteral("cat_article"), [&](ArticleLinksMap &map, qint64 aid, qint64 rid) {
        const auto cat = cats.constFind(rid);
        if (cat == cats.constEnd())
            return;
        ArticleLinks &links = map[aid];
        links.uuids.append(rid);
        // The name as valueForKey gives it: never a null text.
        links.names.append((*cat)->name.isNull() ? qmrEmptyText() : (*cat)->name);
    });
}

QMRDBManager::ArticleLinksMap QMRDBManager::buildArticleTagsMap(Database &db)
{
    QHash<qint64, QString> tagNames;
    SqliteRows tags = db.executeQuery(QStringLiteral("SELECT uuid,name FROM tag "));
    while (tags.next())
        tagNames.insert(tags.int64(0), tags.text(1));
    tags.close();

    return linksByDocument(db, QStringLiteral("tag_article"), [&](ArticleLinksMap &map, qint64 aid, qint64 rid) {
        const auto name = tagNames.constFind(rid);
        if (name == tagNames.constEnd())
            return;
        ArticleLinks &links = map[aid];
        links.uuids.append(rid);
        links.names.append(*name);
    });
}

QMRDBManager::CatList QMRDBManager::getAllItemsDBCat()
{
    CatList result;
    inDatabase([&](Database &db) { result = getAllItemsDBCatWithDB(db); });
    return result;
}

QMRDBManager::CatMap QMRDBManager::dicUUIDCatMaps()
{
    CatMap result;
    inDatabase([&](Database &db) { result = dicUUIDCatMapsWithDB(db); });
    return result;
}

QMRDBManager::ArticleLinksMap QMRDBManager::dicArticleCatsMaps()
{
    ArticleLinksMap result;
    inDatabase([&](Database &db) { result = dicArticleCatsMapsWithDB(db); });
    return result;
}

QMRDBManager::ArticleLinksMap QMRDBManager::dicArticleTagsMaps()
{
    ArticleLinksMap result;
    inDatabase([&](Database &db) { result = dicArticleTagsMapsWithDB(db); });
    return result;
}

QMRDBManager::CatMap QMRDBManager::fetchUUIDCatMaps()
{
    CatMap result;
    inDatabase([&](Database &db) {
        for (const CatPtr &cat : getAllItemsDBCatWithDB(db))
            result.insert(cat->uuid, cat);
    });
    return result;
}

QMRDBManager::ArticleLinksMap QMRDBManager::fetchArticleCatsMaps()
{
    ArticleLinksMap result;
    inDatabase([&](Database &db) { result = buildArticleCatsMap(db); });
    return result;
}

QMRDBManager::ArticleLinksMap QMRDBManager::fetchArticleTagsMaps()
{
    ArticleLinksMap result;
    inDatabase([&](Database &db) { result = buildArticleTagsMap(db); });
    return result;
}

// --- Rows and records ---------------------------------------------------------------------------

std::shared_ptr<QMRDBCat> QMRDBManager::dbCatItemWithResultSet(const Rows &rows)
{
    auto cat = std::make_shared<QMRDBCat>();
    readRow(*cat, rows, columnPlan(*cat, rows));
    return cat;
}

std::shared_ptr<QMRDBArticle> QMRDBManager::dbArticleItemWithResultSet(const Rows &rows)
{
    auto article = std::make_shared<QMRDBArticle>();
    readRow(*article, rows, columnPlan(*article, rows));
    return article;
}

namespace {

// Every remaining row of the cursor as a new record, the columns matched once.
template <class Record, class List>
List recordsWithResultSet(SqliteRows &rows)
{
    List records;
    std::optional<ColumnPlan> plan;
    while (rows.next()) {
        auto record = std::make_shared<Record>();
        if (!plan)
            plan = columnPlan(*record, rows);
        readRow(*record, rows, *plan);
        records.append(std::move(record));
    }
    return records;
}

} // namespace

QMRDBManager::ArticleList QMRDBManager::dbArticleItemsWithResultSet(Rows &rows)
{
    return recordsWithResultSet<QMRDBArticle, ArticleList>(rows);
}

QMRDBManager::CatList QMRDBManager::dbCatItemsWithResultSet(Rows &rows)
{
    return recordsWithResultSet<QMRDBCat, CatList>(rows);
}

QVariantMap QMRDBManager::rowParameters(const QMRDBBaseData &record)
{
    QVariantMap parameters;
    for (const QMRDBField &field : record.fields()) {
        QVariant value = field.get(record);
        if (field.kind == QMRDBField::Kind::Bool)
            value = value.toBool() ? 1 : 0;
        else if (field.kind == QMRDBField::Kind::UInt64)
            value = QVariant::fromValue(static_cast<qint64>(value.toULongLong()));
        parameters.insert(columnForKey(record, field.key), value);
    }
    return parameters;
}

QString QMRDBManager::inListOfUUIDs(const QList<qint64> &uuids)
{
    QStringList numbers;
    numbers.reserve(uuids.size());
    for (qint64 uuid : uuids)
        numbers.append(QString::number(uuid));
    return numbers.join(QLatin1Char(','));
}

std::shared_ptr<QMRDBCat> QMRDBManager::itemDBCatWithUUID(qint64 uuid)
{
    std::shared_ptr<QMRDBCat> cat;
    inDatabase([&](Database &db) {
        SqliteRows rows = db.executeQuery(kSelectCatByUUID, QVariantList{uuid});
        if (rows.next())
            cat = dbCatItemWithResultSet(rows);
    });
    return cat;
}

std::shared_ptr<QMRDBTag> QMRDBManager::itemDBTagWithUUID(qint64 uuid)
{
    auto tag = std::make_shared<QMRDBTag>();
    inDatabase([&](Database &db) {
        SqliteRows rows = db.executeQuery(QStringLiteral("SELECT uuid,name FROM tag WHERE uuid=?"), QVariantList{uuid});
        if (rows.next()) {
            tag->uuid = rows.int64(0);
            tag->name = rows.text(1);
        }
    });
    return tag;
}

// --- Writes -------------------------------------------------------------------------------------

bool QMRDBManager::writeArticle(const QString &sql, const QMRDBArticle &article, bool isSync)
{
    bool ok = false;
    const bool committed = inWriteTransaction([&](Database &db) {
        // An update that found no row (the document was deleted meanwhile, perhaps by an incoming
        // change) saved nothing: it fails, so the caller learns that the document is gone.
        ok = db.executeUpdate(sql, rowParameters(article)).ok && db.changes() > 0;
        if (m_isCloudKitSync && isSync)
            ckSaveDBArticleToCloudkitByUUID(article.uuid, db);
        return ok;
    });
    return ok && committed;
}

bool QMRDBManager::saveItemDBArticle(const QMRDBArticle &article, bool isSync)
{
    // Without a test clock, the seconds are read directly, with no round trip through a local date
    // and the C library's time-zone conversion.
    m_dbArticleLastModifDateInt.store(m_clock ? m_clock->now().toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch());
    return writeArticle(kUpdateArticle, article, isSync);
}

bool QMRDBManager::insertItemDBArticle(const QMRDBArticle &article, bool isSync)
{
    return writeArticle(kInsertArticle, article, isSync);
}

const QString &QMRDBManager::articleWriteStatement(bool insert)
{
    return insert ? kInsertArticle : kUpdateArticle;
}

const QString &QMRDBManager::catWriteStatement(bool insert)
{
    return insert ? kInsertCat : kUpdateCat;
}

bool QMRDBManager::writeCat(const QString &sql, const QMRDBCat &cat, bool isSync)
{
    bool ok = false;
    const bool committed = inWriteTransaction([&](Database &db) {
        raiseCacheFlagsWithDB(db, RefetchCats);
        ok = db.executeUpdate(sql, rowParameters(cat)).ok;
        if (m_isCloudKitSync && isSync)
            ckSaveDBCatToCloudkitByUUID(cat.uuid, db);
        raiseCacheFlagsWithDB(db, RefetchUUIDCatsMap | RefetchArticleCatsMap);
        return ok;
    });
    return ok && committed;
}

bool QMRDBManager::saveItemDBCat(const QMRDBCat &cat, bool isSync)
{
    return writeCat(kUpdateCat, cat, isSync);
}

bool QMRDBManager::insertItemDBCat(const QMRDBCat &cat, bool isSync)
{
    return writeCat(kInsertCat, cat, isSync);
}

bool QMRDBManager::saveItemDBTag(const QMRDBTag &tag)
{
    bool ok = false;
    const bool committed = inWriteTransaction([&](Database &db) {
        QVariantMap parameters{{QStringLiteral("uuid"), tag.uuid},
                               {QStringLiteral("name"), tag.valueForKey(QStringLiteral("name"))}};
        ok = db.executeUpdate(QStringLiteral("UPDATE tag SET name = :name WHERE uuid = :uuid"), parameters).ok;
        raiseCacheFlagsWithDB(db, RefetchArticleTagsMap | DropAllHasArticlesTags);
        // The tag as given, not re-read: a rename of a missing row is still sent.
        queueForUploadWithDB(db, {std::make_shared<QMRDBTag>(tag.uuid, tag.name)});
        return ok;
    });
    return ok && committed;
}

bool QMRDBManager::deleteDBTag(qint64 tagUUID)
{
    bool ok = false;
    const bool committed = inWriteTransaction([&](Database &db) {
        if (m_isCloudKitSync) {
            QList<QMRDBBaseData::Ptr> gone{std::make_shared<QMRDBTag>(tagUUID, QString())};
            SqliteRows links = db.executeQuery(QStringLiteral("SELECT rid,aid FROM tag_article WHERE rid=?"),
                                               QVariantList{tagUUID});
            while (links.next())
                gone.append(std::make_shared<QMRDBTagArticle>(links.int64(0), links.int64(1)));
            links.close();
            queueForDeleteWithDB(db, gone);
        }
        const bool tagDeleted = db.executeUpdate(QStringLiteral("DELETE FROM tag WHERE uuid=?"), {tagUUID}).ok;
        const bool linksDeleted =
            db.executeUpdate(QStringLiteral("DELETE FROM tag_article WHERE rid=?"), {tagUUID}).ok;
        ok = tagDeleted && linksDeleted;
        raiseCacheFlagsWithDB(db, RefetchArticleTagsMap | DropAllHasArticlesTags);
        return ok;
    });
    return ok && committed;
}

bool QMRDBManager::deleteDBArticle(qint64 articleUUID)
{
    bool ok = false;
    const bool committed = inWriteTransaction([&](Database &db) {
        if (m_isCloudKitSync) {
            auto article = std::make_shared<QMRDBArticle>();
            article->uuid = articleUUID;
            QList<QMRDBBaseData::Ptr> gone{article};
            SqliteRows cats = db.executeQuery(QStringLiteral("SELECT rid,aid FROM cat_article WHERE aid=?"),
                                              QVariantList{articleUUID});
            while (cats.next())
                gone.append(std::make_shared<QMRDBCatArticle>(cats.int64(0), cats.int64(1)));
            cats.close();
            SqliteRows tags = db.executeQuery(QStringLiteral("SELECT rid,aid FROM tag_article WHERE aid=?"),
                                              QVariantList{articleUUID});
            while (tags.next())
                gone.append(std::make_shared<QMRDBTagArticle>(tags.int64(0), tags.int64(1)));
            tags.close();
            queueForDeleteWithDB(db, gone);
        }
        const bool rowDeleted = db.executeUpdate(QStringLiteral("DELETE FROM article WHERE uuid=?"), {articleUUID}).ok;
        const bool catsDeleted =
            db.executeUpdate(QStringLiteral("DELETE FROM cat_article WHERE aid=?"), {articleUUID}).ok;
        const bool tagsDeleted =
            db.executeUpdate(QStringLiteral("DELETE FROM tag_article WHERE aid=?"), {articleUUID}).ok;
        ok = rowDeleted && catsDeleted && tagsDeleted;
        raiseCacheFlagsWithDB(db, RefetchArticleCatsMap | RefetchArticleTagsMap);
        return ok;
    });
    if (committed)
        LibraryServices::deleteArticleBackLinks(articleUUID);
    return ok && committed;
}

// --- The sync hook ------------------------------------------------------------------------------

void QMRDBManager::ckSaveDBCatToCloudkitByUUID(qint64 uuid, Database &db)
{
    if (!m_isCloudKitSync)
        return;
    SqliteRows rows = db.executeQuery(kSelectCatByUUID, QVariantList{uuid});
    if (!rows.next())
        return;
    QMRDBBaseData::Ptr cat = dbCatItemWithResultSet(rows);
    rows.close();
    queueForUploadWithDB(db, {cat});
}

void QMRDBManager::ckSaveDBArticleToCloudkitByUUID(qint64 uuid, Database &db)
{
    if (!m_isCloudKitSync)
        return;
    SqliteRows rows = db.executeQuery(kSelectArticleByUUID, QVariantList{uuid});
    if (!rows.next())
        return;
    QMRDBBaseData::Ptr article = dbArticleItemWithResultSet(rows);
    rows.close();
    queueForUploadWithDB(db, {article});
}

void QMRDBManager::queueForUploadWithDB(Database &, const QList<QMRDBBaseData::Ptr> &records)
{
    if (!m_isCloudKitSync)
        return;
    if (m_transactionOpen)
        m_pendingSync.append({false, records});
    else
        syncData().addSyncObjects(records);
}

void QMRDBManager::queueForUploadWithChange(const QList<QMRDBBaseData::Ptr> &records)
{
    if (!m_isCloudKitSync || records.isEmpty())
        return;
    // In a unit: an operation of another thread waits for it, this thread's takes them.
    inDatabase([&](Database &db) { queueForUploadWithDB(db, records); });
}

void QMRDBManager::queueForDeleteWithDB(Database &, const QList<QMRDBBaseData::Ptr> &records)
{
    if (!m_isCloudKitSync)
        return;
    if (m_transactionOpen)
        m_pendingSync.append({true, records});
    else
        syncData().addWaitForDeleteObjects(records);
}
