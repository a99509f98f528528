#include "library/QMRLibraryBackLinkHelper.h"

#include "foundation/data/QMRData.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/settings/MyPreferences.h"
#include "library/DocumentFolderIndex.h"
#include "library/LibraryDocumentFiles.h"
#include "library/LibraryServices.h"
#include "library/QMRLibraryHelper.h"
#include "markdown/front/QMRMarkdownParser.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/SqliteDatabase.h"
#include "platform/SqliteQueue.h"

#include <QDateTime>
#include <QDir>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>


using velto::library::documentPath;
using velto::platform::Files;
using velto::platform::SqliteDatabase;
using velto::platform::SqliteQueue;

namespace {

// The back-link table, made with a new file and also when the queue finds a file without it
// (such as one opened by a deletion before any recomputation).
const QString kCreateTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS back_link(    id INTEGER primary key autoincrement,    aid INTEGER,    rid INTEGER,    "
    "aTitle TEXT,    rTitle TEXT,    rFragment TEXT);");
const QString kLibraryScheme = QStringLiteral("zovazezi://");
// The look-ups of the merge (by aid) and of the info panel (by rid), added to every file the
// queue opens, old or new.
const QString kCreateIndexes = QStringLiteral("CREATE INDEX IF NOT EXISTS back_link_aid_idx ON back_link (aid);"
                                              "CREATE INDEX IF NOT EXISTS back_link_rid_idx ON back_link (rid);");

// The documents whose file in the docs folder was written at or after `start` (seconds since
// 1970): a name of the form <uuid>.md and its modification time, as the folder's index knows them.
QSet<qint64> documentsWrittenSince(velto::library::DocumentFolderIndex *index, qint64 start)
{
    QSet<qint64> uuids;
    if (!index)
        return uuids;
    for (const QByteArray &name : index->namesModifiedSince(start)) {
        if (!name.endsWith(".md"))
            continue;
        const QByteArray stem = name.chopped(3);
        bool ok = false;
        const qint64 uuid = stem.toLongLong(&ok);
        // Only the name documentPath() gives the document: the number as written, no leading zeros.
        if (ok && QByteArray::number(uuid) == stem)
            uuids.insert(uuid);
    }
    return uuids;
}

// The documents a recomputation from `start` scans: every document when it starts from 0;
// otherwise those whose row changed since `start` (the index on dateModif answers that), and
// those whose text file was written since then although their row was not saved: a text that
// sync or a media rescue replaced, or that another program changed. For those, every file of
// the folder's index is asked (it knows every entry's time without a pass over the folder), and
// only their rows are read.
QMRDBManager::ArticleList documentsToScan(QMRDBManager &manager, velto::library::DocumentFolderIndex *index, qint64 start)
{
    if (start <= 0) {
        // Every document; the scan needs only their uuids, so the rest of the rows is not read.
        QMRDBManager::ArticleList documents;
        manager.inDatabase([&](QMRDBManager::Database &db) {
            auto rows = db.executeQuery(QStringLiteral("SELECT uuid FROM article ORDER BY id"));
            while (rows.next()) {
                auto article = std::make_shared<QMRDBArticle>();
                article->uuid = rows.int64(0);
                documents.append(std::move(article));
            }
        });
        return documents;
    }
    QMRDBManager::ArticleList documents = manager.fetchItemsDBArticleWithLasModifDate(start);
    QSet<qint64> written = documentsWrittenSince(index, start);
    for (const auto &article : std::as_const(documents))
        written.remove(article->uuid);
    if (written.isEmpty())
        return documents;
    QList<qint64> uuids(written.cbegin(), written.cend());
    std::sort(uuids.begin(), uuids.end());
    manager.inDatabase([&](QMRDBManager::Database &db) {
        auto rows = db.executeQuery(
            QStringLiteral("SELECT * FROM article WHERE uuid IN (%1) ORDER BY id").arg(QMRDBManager::inListOfUUIDs(uuids)));
        documents.append(QMRDBManager::dbArticleItemsWithResultSet(rows));
    });
    return documents;
}

// Whether the text can hold a library link: a link's address starts with one of the schemes
// after the parse, which spells it out as written or, letter by letter, through character
// references (all of which start with '&'). Texts without either are not parsed.
bool mayHoldLibraryLink(const QString &text)
{
    return text.contains(QLatin1String("zovazezi")) || text.contains(QLatin1String("veltolib"))
           || text.contains(QLatin1Char('&'));
}

// Deleting a document with media asks the docs folder's index which documents mention its media
// folder; the first time, the index reads every document for that. Learning it after a run, in the
// background, keeps that read out of the first deletion. (Only names starting with a digit can be
// documents.)
void learnMediaMentions(velto::library::DocumentFolderIndex *index)
{
    if (index)
        index->learnMediaMentions([](const char *name) { return name[0] >= '0' && name[0] <= '9'; });
}

void learnMediaMentionsInBackground(const std::shared_ptr<velto::library::DocumentFolderIndex> &index)
{
    if (index)
        velto::platform::Dispatch::globalAsync([index] { learnMediaMentions(index.get()); });
}

} // namespace

struct QMRLibraryBackLinkHelper::Core
{
    explicit Core(const QString &path) : dbPath(path) {}

    std::shared_ptr<SqliteQueue> queue()
    {
        std::lock_guard lock(mutex);
        if (!m_queue) {
            const bool existed = Files::exists(dbPath);
            m_queue = std::make_shared<SqliteQueue>(dbPath);
            m_queue->inDatabase([](SqliteDatabase &db) {
                // A full run writes every row in one transaction: with SQLite's default page
                // cache (about 2 MB) a large library's rows did not fit, and the changed pages
                // were written out to the file, and written again, before the commit.
                db.executeStatements(QStringLiteral("PRAGMA cache_size=-65536;") + kCreateTable + kCreateIndexes);
            });
            if (!existed)
                createdFresh = true;
        }
        return m_queue;
    }

    void dropQueue()
    {
        std::lock_guard lock(mutex);
        if (m_queue)
            m_queue->close();
        m_queue.reset();
    }

    // The links stored for the documents being merged: for many documents (a full run) read in
    // one scan of the table instead of one look-up per document.
    struct Stored
    {
        bool readAll = false;
        QHash<qint64, QSet<qint64>> rids;
    };

    static Stored readStored(SqliteDatabase &db, qsizetype documents, const std::function<bool(qint64)> &wanted)
    {
        Stored stored;
        stored.readAll = documents > kLookUpsBeforeScan;
        if (!stored.readAll)
            return stored;
        auto rows = db.executeQuery(QStringLiteral("SELECT aid,rid FROM back_link"));
        while (rows.next()) {
            const qint64 aid = rows.int64(0);
            if ((aid != 0 || !rows.isNull(0)) && wanted(aid))
                stored.rids[aid].insert(rows.int64(1));
        }
        return stored;
    }

    // Brings the rows of the result's documents in line with their links. The documents' changes
    // are independent of each other: each touches only rows with its own aid.
    static void mergePart(SqliteDatabase &db, const ScanResult &result, const Stored &stored)
    {
        // New rows are written after the changes to stored rows: those touch only rows whose
        // (aid, rid) was already stored, and the new rows never have one, so the table ends the
        // same, ids included (they follow the same order).
        QList<const QMRBackLinkDataItem *> added;
        for (auto it = result.cbegin(); it != result.cend(); ++it) {
            const qint64 aid = it.key();
            const QList<QMRBackLinkDataItem> &links = it.value();
            if (links.isEmpty()) {
                // With the stored links read, a document known to have none needs no statement.
                if (!stored.readAll || stored.rids.contains(aid))
                    db.executeUpdate(QStringLiteral("DELETE FROM back_link WHERE aid=?"), {aid});
                continue;
            }
            QSet<qint64> existing;
            if (stored.readAll) {
                existing = stored.rids.value(aid);
            } else {
                auto rows = db.executeQuery(QStringLiteral("SELECT rid FROM back_link WHERE aid=?"), {aid});
                while (rows.next())
                    existing.insert(rows.int64(QStringLiteral("rid")));
            }
            QSet<qint64> linked;
            for (const QMRBackLinkDataItem &link : links)
                linked.insert(link.rid);
            for (qint64 rid : existing)
                if (!linked.contains(rid))
                    db.executeUpdate(QStringLiteral("DELETE FROM back_link WHERE aid=? AND rid=?"), {aid, rid});
            for (const QMRBackLinkDataItem &link : links) {
                if (!existing.contains(link.rid)) {
                    added.append(&link);
                    continue;
                }
                db.executeUpdate(QStringLiteral("UPDATE back_link SET aTitle=:aTitle, rTitle=:rTitle, rFragment=:rFragment "
                                                "WHERE aid=:aid AND rid=:rid"),
                                 QVariantMap{{QStringLiteral("aid"), link.aid},
                                             {QStringLiteral("rid"), link.rid},
                                             {QStringLiteral("aTitle"), link.aTitle},
                                             {QStringLiteral("rTitle"), link.rTitle},
                                             {QStringLiteral("rFragment"), link.rFragment}});
            }
        }
        insertRows(db, added);
    }

    // Filling an empty table (the first run, or the first after clearing) only inserts: its
    // look-up indexes are made once at the end, from the sorted rows, instead of being updated
    // row by row. Answers whether it dropped them. Inside the merge's transaction, so a failed
    // run leaves the table and its indexes as they were.
    static bool beginBulkInsert(SqliteDatabase &db, const Stored &stored)
    {
        if (!stored.readAll)
            return false;
        {
            auto rows = db.executeQuery(QStringLiteral("SELECT 1 FROM back_link LIMIT 1"));
            if (rows.next() || !rows.status().ok)
                return false;
        } // the statement ends before the table's indexes change
        return db.executeStatements(QStringLiteral("DROP INDEX IF EXISTS back_link_aid_idx;"
                                                   "DROP INDEX IF EXISTS back_link_rid_idx;"))
            .ok;
    }

    static void endBulkInsert(SqliteDatabase &db, bool bulk)
    {
        if (bulk)
            db.executeStatements(kCreateIndexes);
    }

    void merge(const ScanResult &result)
    {
        if (result.isEmpty())
            return;
        // One transaction for the whole result: a single sync to disk instead of one per row.
        // A statement that fails leaves the others in place, so the unit always commits.
        queue()->inTransaction([&](SqliteDatabase &db) {
            const Stored stored = readStored(db, result.size(), [&](qint64 aid) { return result.contains(aid); });
            const bool bulk = beginBulkInsert(db, stored);
            mergePart(db, result, stored);
            endBulkInsert(db, bulk);
            return true;
        });
    }

    // Scans the documents on a few threads while the queue merges the parts they hand over, in one
    // transaction as merge() does: the writing overlaps the reading and parsing instead of
    // following it. Each document is in one part only, and the documents' changes are
    // independent, so the table ends as with one merge of the whole result (the order of new
    // rows follows the parts' order, as it followed the order of the result's hash before).
    void scanAndMerge(const QUrl &docsURL, const QMRDBManager::ArticleList &documents, qsizetype threads)
    {
        QSet<qint64> uuids;
        uuids.reserve(documents.size());
        for (const auto &article : documents)
            uuids.insert(article->uuid);
        queue()->inTransaction([&](SqliteDatabase &db) {
            const Stored stored = readStored(db, documents.size(), [&](qint64 aid) { return uuids.contains(aid); });
            const bool bulk = beginBulkInsert(db, stored);
            scanInParts(docsURL, documents, threads, [&](const ScanResult &part) { mergePart(db, part, stored); });
            endBulkInsert(db, bulk);
            return true;
        });
    }

    // Reads and parses the documents on `threads` threads, each taking the next few documents
    // when it is done with its last, and hands each part's result to `take` on the calling thread
    // as it is ready. The parts are taken, not dealt out beforehand: on a busy machine some
    // threads get less of a core than others, and a thread with a fixed share of its own would
    // still be reading long after the others ran out of work.
    static void scanInParts(const QUrl &docsURL, const QMRDBManager::ArticleList &documents, qsizetype threads,
                            const std::function<void(const ScanResult &)> &take)
    {
        constexpr qsizetype kDocumentsPerPart = 64;
        std::mutex partsMutex;
        std::condition_variable partReady;
        std::deque<ScanResult> parts;
        qsizetype scanning = threads;
        std::atomic<qsizetype> nextPart = 0;
        auto scanParts = [&] {
            for (;;) {
                const qsizetype first = nextPart.fetch_add(kDocumentsPerPart);
                if (first >= documents.size())
                    break;
                ScanResult part = scanDocuments(docsURL, documents.mid(first, kDocumentsPerPart));
                std::lock_guard lock(partsMutex);
                parts.push_back(std::move(part));
                partReady.notify_one();
            }
            std::lock_guard lock(partsMutex);
            --scanning;
            partReady.notify_one();
        };
        std::vector<std::thread> workers;
        for (qsizetype t = 0; t < threads; ++t)
            workers.emplace_back(scanParts);
        for (;;) {
            ScanResult part;
            {
                std::unique_lock lock(partsMutex);
                partReady.wait(lock, [&] { return !parts.empty() || scanning == 0; });
                if (parts.empty())
                    break;
                part = std::move(parts.front());
                parts.pop_front();
            }
            take(part);
        }
        for (std::thread &worker : workers)
            worker.join();
    }

    // Writes the rows in order, many to a statement: a full run adds tens of thousands.
    static void insertRows(SqliteDatabase &db, const QList<const QMRBackLinkDataItem *> &rows)
    {
        static const QString one = QStringLiteral("INSERT INTO back_link (aid, rid,aTitle,rTitle,rFragment) VALUES (?, ?, ?, ?,?)");
        static const QString batch = [] {
            QString sql = QStringLiteral("INSERT INTO back_link (aid, rid,aTitle,rTitle,rFragment) VALUES ");
            for (int i = 0; i < kRowsPerInsert; ++i)
                sql += i == 0 ? QStringLiteral("(?,?,?,?,?)") : QStringLiteral(",(?,?,?,?,?)");
            return sql;
        }();
        auto append = [](QVariantList &values, const QMRBackLinkDataItem &link) {
            values << link.aid << link.rid << link.aTitle << link.rTitle << link.rFragment;
        };
        qsizetype next = 0;
        for (; next + kRowsPerInsert <= rows.size(); next += kRowsPerInsert) {
            QVariantList values;
            values.reserve(kRowsPerInsert * 5);
            for (qsizetype i = next; i < next + kRowsPerInsert; ++i)
                append(values, *rows[i]);
            db.executeUpdate(batch, values);
        }
        for (; next < rows.size(); ++next) {
            QVariantList values;
            append(values, *rows[next]);
            db.executeUpdate(one, values);
        }
    }

    // Above this many documents, the merge reads the stored links in one scan.
    static constexpr qsizetype kLookUpsBeforeScan = 256;
    // Rows per INSERT statement (5 parameters each, well below SQLite's least limit of 999).
    static constexpr int kRowsPerInsert = 64;

    const QString dbPath;
    std::mutex mutex;
    std::shared_ptr<SqliteQueue> m_queue;
    // The queue made the file: the next recomputation starts from scratch.
    std::atomic<bool> createdFresh = false;
};

QMRLibraryBackLinkHelper::QMRLibraryBackLinkHelper(MyPreferences &prfs, QMRLibraryHelper &library, const QString &dbPath)
    : m_prfs(prfs)
    , m_library(library)
    , m_core(std::make_shared<Core>(dbPath))
{
}

QMRLibraryBackLinkHelper::~QMRLibraryBackLinkHelper() = default;

QMRLibraryBackLinkHelper &QMRLibraryBackLinkHelper::shared()
{
    static QMRLibraryBackLinkHelper instance(MyPreferences::sharedInstance(), QMRLibraryHelper::shared(),
                                             QMRData::applicationSupportDirURL().toLocalFile() + QStringLiteral("backlink.db"));
    return instance;
}

void QMRLibraryBackLinkHelper::registerLibraryServices()
{
    LibraryServices::setArticleBackLinksRemover([](qint64 uuid) { shared().deleteArticleBackLinksByArticleUUID(uuid); });
}

QString QMRLibraryBackLinkHelper::backLinkDBURL() const
{
    return m_core->dbPath;
}

void QMRLibraryBackLinkHelper::calAllBackLinkWithCompletion(const std::function<void(bool)> &completion)
{
    auto finish = [completion] {
        if (completion)
            completion(true);
    };
    if (m_isCaltingData)
        return finish();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    qint64 start = 0;
    const bool createdFresh = m_core->createdFresh.exchange(false);
    if (Files::exists(m_core->dbPath) && !createdFresh)
        start = qint64(m_prfs.backLinkLastCalDateInt());
    else
        createBackLinkDB();
    const std::shared_ptr<QMRDBManager> manager = m_library.mainLibraryDBManager();
    if (!manager)
        return finish();
    // A save in the second the last run started may have come after its scan, so only an earlier
    // one is known to be covered.
    const qint64 marker = manager->dbArticleLastModifDateInt();
    if (marker > 0 && marker < start) {
        learnMediaMentionsInBackground(m_library.documentFolderIndex());
        return finish();
    }

    m_isCaltingData = true;
    manager->setDbArticleLastModifDateInt(start);
    const QUrl docsURL = m_library.mainLibraryDocsURL();
    const auto index = m_library.documentFolderIndex();
    velto::platform::Dispatch::globalAsync([this, alive = std::weak_ptr<int>(m_alive), core = m_core, manager, docsURL,
                                            index, start, now, completion] {
        // Every document whose row or text changed since the start of the last run.
        const QMRDBManager::ArticleList needCal = documentsToScan(*manager, index.get(), start);
        const qsizetype threads = scanThreadsFor(needCal.size());
        if (threads > 1)
            core->scanAndMerge(docsURL, needCal, threads);
        else if (!needCal.isEmpty())
            core->merge(scanDocuments(docsURL, needCal));
        velto::platform::Dispatch::mainAsync([this, alive, now, scanned = !needCal.isEmpty(), completion] {
            if (!alive.expired()) {
                m_isCaltingData = false;
                m_prfs.setBackLinkLastCalDateInt(double(now));
            }
            if (completion)
                completion(true);
            if (scanned)
                velto::platform::NotificationCenter::defaultCenter().post(kQMRBackLinkCalFinishedNotification);
        });
        learnMediaMentions(index.get());
    });
}

QList<QMRBackLinkDataItem> QMRLibraryBackLinkHelper::fetchBackLinkItemsByAid(qint64 aid) const
{
    QList<QMRBackLinkDataItem> items;
    if (!Files::exists(m_core->dbPath))
        return items;
    SqliteDatabase db;
    if (!db.open(m_core->dbPath))
        return items;
    const QDir docs(m_library.mainLibraryDocsURL().toLocalFile());
    auto rows = db.executeQuery(QStringLiteral("SELECT * FROM back_link WHERE rid=?"), {aid});
    while (rows.next()) {
        QMRBackLinkDataItem item;
        item.aid = rows.int64(QStringLiteral("aid"));
        item.rid = rows.int64(QStringLiteral("rid"));
        item.aTitle = rows.text(QStringLiteral("aTitle"));
        item.rTitle = rows.text(QStringLiteral("rTitle"));
        item.rFragment = rows.text(QStringLiteral("rFragment"));
        if (Files::exists(documentPath(docs, item.aid))
            || Files::exists(docs.filePath(QStringLiteral(".%1.md.icloud").arg(item.aid))))
            items.append(item);
    }
    return items;
}

void QMRLibraryBackLinkHelper::deleteArticleBackLinksByArticleUUID(qint64 uuid)
{
    // The rows are derived data that the listing also filters by the files that exist, so the
    // document's deletion need not wait for this file's commit: it runs on the queue's worker,
    // in order with the index's other writes.
    m_core->queue()->inDatabaseLater([uuid](SqliteDatabase &db) {
        db.executeUpdate(QStringLiteral("DELETE FROM back_link WHERE aid=? OR rid=?"), {uuid, uuid});
    });
}

void QMRLibraryBackLinkHelper::waitForQueuedRemovals()
{
    m_core->queue()->waitForQueuedUnits();
}

void QMRLibraryBackLinkHelper::clearAllBacklinkData()
{
    m_prfs.setBackLinkLastCalDateInt(0);
    if (!Files::exists(m_core->dbPath))
        return;
    m_core->dropQueue();
    m_core->createdFresh = false;
    Files::remove(m_core->dbPath);
}

bool QMRLibraryBackLinkHelper::createBackLinkDB()
{
    if (Files::exists(m_core->dbPath))
        return true;
    bool ok = false;
    {
        SqliteDatabase db;
        ok = db.open(m_core->dbPath) && db.executeStatements(kCreateTable + kCreateIndexes);
    }
    m_prfs.setBackLinkLastCalDateInt(0);
    return ok;
}

qsizetype QMRLibraryBackLinkHelper::scanThreadsFor(qsizetype documents)
{
    constexpr qsizetype kDocumentsPerThread = 256;
    // One thread per core at most: on a busy machine each thread gets its own share of the cores.
    return std::clamp<qsizetype>(qsizetype(std::thread::hardware_concurrency()), 1, documents / kDocumentsPerThread + 1);
}

// Reading and parsing the texts is most of a full recomputation's work; the documents are split
// among a few threads, each parsing its share on its own.
QMRLibraryBackLinkHelper::ScanResult QMRLibraryBackLinkHelper::fetchCalResultWithLibDocsURL(
    const QUrl &docsURL, const QMRDBManager::ArticleList &needCalArr)
{
    const qsizetype threads = scanThreadsFor(needCalArr.size());
    if (threads <= 1)
        return scanDocuments(docsURL, needCalArr);
    ScanResult result;
    Core::scanInParts(docsURL, needCalArr, threads, [&](const ScanResult &part) { result.insert(part); });
    return result;
}

QMRLibraryBackLinkHelper::ScanResult QMRLibraryBackLinkHelper::scanDocuments(const QUrl &docsURL,
                                                                            const QMRDBManager::ArticleList &needCalArr)
{
    ScanResult result;
    const QDir docs(docsURL.toLocalFile());
    for (const auto &article : needCalArr) {
        const auto text = QMRData::readTextDetectingEncoding(documentPath(docs, article->uuid));
        if (!text)
            continue;
        QList<QMRBackLinkDataItem> &links = result[article->uuid];
        if (!mayHoldLibraryLink(*text))
            continue;
        const QString title = QMRData::shared().fetchTitleWithContent(*text);
        for (const auto &link : QMRMarkdownParser::fetchLibraryLinksNodeDataWithString(*text)) {
            const QString destination = link->url.mid(kLibraryScheme.size());
            const qint64 rid = velto::library::leadingNumber(destination);
            if (rid <= 9999)
                continue;
            const qsizetype hash = destination.lastIndexOf(QLatin1Char('#'));
            links.append({article->uuid, rid, title, link->title, hash < 0 ? QString() : destination.mid(hash + 1)});
        }
    }
    return result;
}

void QMRLibraryBackLinkHelper::mergeBackLinkDataWithDataArr(const ScanResult &result)
{
    m_core->merge(result);
}

void QMRLibraryBackLinkHelper::addLinkFragmentWithArticleUUID(qint64 uuid, const QString &fragment)
{
    QMRLinkFragmentItem item;
    if (!fragment.isEmpty())
        item.titleID = qmr::string::stringByURLDecodedString(fragment).value_or(fragment);
    m_dicLinkFramgmentData.insert(uuid, item);
}

std::optional<QMRLinkFragmentItem> QMRLibraryBackLinkHelper::fetchAndRemoveLinkFragmentItemWithArticleUUID(qint64 uuid)
{
    const auto found = m_dicLinkFramgmentData.constFind(uuid);
    if (found == m_dicLinkFramgmentData.cend())
        return std::nullopt;
    const QMRLinkFragmentItem item = *found;
    m_dicLinkFramgmentData.clear();
    return item;
}
