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
    if (start <= 0)
        return manager.fetchItemsDBArticleWithLasModifDate(0);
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
            m_queue->inDatabase([](SqliteDatabase &db) { db.executeStatements(kCreateTable + kCreateIndexes); });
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

    void merge(const ScanResult &result)
    {
        if (result.isEmpty())
            return;
        // One transaction for the whole result: a single sync to disk instead of one per row.
        // A statement that fails leaves the others in place, so the unit always commits.
        queue()->inTransaction([&](SqliteDatabase &db) {
            for (auto it = result.cbegin(); it != result.cend(); ++it) {
                const qint64 aid = it.key();
                QList<QMRBackLinkDataItem> links = it.value();
                if (links.isEmpty()) {
                    db.executeUpdate(QStringLiteral("DELETE FROM back_link WHERE aid=?"), {aid});
                    continue;
                }
                QSet<qint64> existing;
                {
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
                for (auto link = links.begin(); link != links.end();) {
                    if (existing.contains(link->rid)) {
                        ++link;
                        continue;
                    }
                    db.executeUpdate(QStringLiteral("INSERT INTO back_link (aid, rid,aTitle,rTitle,rFragment) VALUES (?, ?, ?, ?,?)"),
                                     {link->aid, link->rid, link->aTitle, link->rTitle, link->rFragment});
                    link = links.erase(link);
                }
                for (const QMRBackLinkDataItem &link : links)
                    db.executeUpdate(QStringLiteral("UPDATE back_link SET aTitle=:aTitle, rTitle=:rTitle, rFragment=:rFragment "
                                                    "WHERE aid=:aid AND rid=:rid"),
                                     QVariantMap{{QStringLiteral("aid"), link.aid},
                                                 {QStringLiteral("rid"), link.rid},
                                                 {QStringLiteral("aTitle"), link.aTitle},
                                                 {QStringLiteral("rTitle"), link.rTitle},
                                                 {QStringLiteral("rFragment"), link.rFragment}});
            }
            return true;
        });
    }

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
    if (marker > 0 && marker < start)
        return finish();

    m_isCaltingData = true;
    manager->setDbArticleLastModifDateInt(start);
    const QUrl docsURL = m_library.mainLibraryDocsURL();
    const auto index = m_library.documentFolderIndex();
    velto::platform::Dispatch::globalAsync([this, alive = std::weak_ptr<int>(m_alive), core = m_core, manager, docsURL,
                                            index, start, now, completion] {
        // Every document whose row or text changed since the start of the last run.
        const QMRDBManager::ArticleList needCal = documentsToScan(*manager, index.get(), start);
        if (!needCal.isEmpty())
            core->merge(fetchCalResultWithLibDocsURL(docsURL, needCal));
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
    m_core->queue()->inDatabase([uuid](SqliteDatabase &db) {
        db.executeUpdate(QStringLiteral("DELETE FROM back_link WHERE aid=? OR rid=?"), {uuid, uuid});
    });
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

// Reading and parsing the texts is most of a full recomputation's work; the documents are split
// among a few threads, each parsing its share on its own.
QMRLibraryBackLinkHelper::ScanResult QMRLibraryBackLinkHelper::fetchCalResultWithLibDocsURL(
    const QUrl &docsURL, const QMRDBManager::ArticleList &needCalArr)
{
    constexpr qsizetype kDocumentsPerThread = 256;
    const qsizetype threads = std::clamp<qsizetype>(std::min<qsizetype>(std::thread::hardware_concurrency(), 4), 1,
                                                    needCalArr.size() / kDocumentsPerThread + 1);
    if (threads <= 1)
        return scanDocuments(docsURL, needCalArr);
    std::vector<ScanResult> parts;
    parts.resize(size_t(threads));
    std::vector<std::thread> workers;
    const qsizetype share = (needCalArr.size() + threads - 1) / threads;
    for (qsizetype t = 0; t < threads; ++t)
        workers.emplace_back([&, t] { parts[size_t(t)] = scanDocuments(docsURL, needCalArr.mid(t * share, share)); });
    for (std::thread &worker : workers)
        worker.join();
    ScanResult result;
    for (const ScanResult &part : parts)
        result.insert(part);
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
