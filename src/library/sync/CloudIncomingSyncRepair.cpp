// The incoming side: merging a local library into the synchronised store, and the repair actions
// (re-download, re-upload, the sync-state check) with the full-type fetch and the full-record
// repair they share.

#include "library/sync/CloudIncomingSync.h"

#include "library/QMRDBArticle.h"
#include "library/QMRDBArticleMediaNeedSync.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBCatArticle.h"
#include "library/QMRDBManager.h"
#include "library/QMRDBMetaData.h"
#include "library/QMRDBTag.h"
#include "library/QMRDBTagArticle.h"
#include "library/QMRLibraryHelper.h"
#include "library/QMRWaitForSyncData.h"
#include "library/sync/CloudRecordMaker.h"
#include "platform/DispatchGroup.h"
#include "platform/Files.h"
#include "platform/cloud/CloudDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <mutex>

using velto::platform::DispatchGroup;
using velto::platform::Files;
using namespace velto::platform::cloud;

// What the check compares the cloud with: the library's records by record type and name, its media
// paths and metadata names, and the applier that writes what the cloud has and the library lacks.
struct CloudIncomingSync::Snapshot
{
    // Only the five row types have an entry here; media and metadata are compared through the two
    // lists below. The callbacks of all types share the snapshot without a lock, so these three
    // members must not change once the first fetch has started.
    QHash<QString, QHash<QString, QMRDBBaseData::Ptr>> recordsByType;
    QStringList mediaPaths;
    QStringList metadataNames;
    // Made once on the main thread before the fetches start, because their callbacks use it on the
    // database's threads.
    std::shared_ptr<CloudChangesApplier> applier;
};

namespace {

// The database file and the journals SQLite keeps beside it: never copied between stores.
bool isDatabaseFile(const QString &name)
{
    // Compared in lower case, so a file named "MainLib.db" is left out of the copy as well.
    const QString lower = name.toLower();
    return lower == QLatin1String("mainlib.db") || lower == QLatin1String("mainlib.db-journal") ||
           lower == QLatin1String("mainlib.db-wal") || lower == QLatin1String("mainlib.db-shm");
}

// Lets the typed rows go into the queues and dictionaries, which take the base type. The result
// shares ownership of the same objects, so nothing is copied.
template<class T>
QList<QMRDBBaseData::Ptr> basePointers(const QList<std::shared_ptr<T>> &records)
{
    QList<QMRDBBaseData::Ptr> result;
    result.reserve(records.size());
    for (const auto &record : records)
        result.append(record);
    return result;
}

// Copies what `target` lacks from `source`, parents before their contents; a document text in both
// with another content stays as the target has it, the source's text kept as a version of it.
std::optional<QString> copyMissing(const QString &source, const QString &target, bool topLevel, bool inDocs)
{
    // A folder that cannot be listed counts as empty and gives no error.
    QStringList names = Files::list(source, true).value_or(QStringList());
    names.sort();
    for (const QString &name : names) {
        if (topLevel && isDatabaseFile(name))
            continue;
        const QString from = QDir(source).filePath(name);
        const QString to = QDir(target).filePath(name);
        // An entry the target lacks is handed to the copy whole, folder or file. The recursion
        // below is only for folders that both stores have.
        if (!Files::exists(to)) {
            Files::createFolder(target);
            const auto copied = Files::copy(from, to);
            // The first failure ends the whole copy. What was copied before it stays in the
            // target, and a later run finds it there instead of copying it again.
            if (!copied.ok())
                return copied.error();
        } else if (Files::isFolder(from) && Files::isFolder(to)) {
            // The last argument is true only for the "docs" folder directly under the store's
            // root. For "docs/media" topLevel is already false, so a differing .md file down there
            // is left alone without a version being kept.
            if (auto error = copyMissing(from, to, false, topLevel && name == QLatin1String("docs")))
                return error;
        } else if (inDocs && name.endsWith(QLatin1String(".md")) && Files::sha1Hex(from) != Files::sha1Hex(to)) {
            QMRLibraryHelper::keepDocumentVersionWithPath(to, from);
        }
    }
    return std::nullopt;
}

} // namespace

QStringList CloudIncomingSync::recordTypesInCheckOrder()
{
    // A type added here needs its own dictionary in the snapshot or its own branch in compareType.
    // With neither, the comparison finds no local rows for it and treats every cloud record of
    // that type as missing here.
    return {CloudRecordType::kCats,   CloudRecordType::kTags,      CloudRecordType::kCatsDocs,
            CloudRecordType::kTagsDocs, CloudRecordType::kDocs, CloudRecordType::kDocsMedia,
            CloudRecordType::kMetaData};
}

// For media and metadata only the fields that locate the file are asked for, so listing them does
// not bring the files along. repairPage asks again, without this limit, for the records whose file
// is missing here. No value means that the query sets no limit on the fields.
std::optional<QStringList> CloudIncomingSync::fetchDesiredKeysByRecordType(const QString &recordType)
{
    if (recordType == CloudRecordType::kDocs)
        return QMRDBArticle().codingAllKeys();
    if (recordType == CloudRecordType::kDocsMedia)
        return QStringList{CloudRecordField::kPath, CloudRecordField::kAid};
    if (recordType == CloudRecordType::kMetaData)
        return QStringList{CloudRecordField::kFileName};
    return std::nullopt;
}

// Keys each row by its cloud record name. Null rows and rows without a name are left out, so the
// check neither compares nor queues them; of two rows with the same name the later one stays.
QHash<QString, QMRDBBaseData::Ptr> CloudIncomingSync::buildDicByDataArr(const QList<QMRDBBaseData::Ptr> &records)
{
    QHash<QString, QMRDBBaseData::Ptr> dictionary;
    for (const QMRDBBaseData::Ptr &record : records) {
        if (!record)
            continue;
        const QString name = record->ckRecordUUID();
        if (!name.isEmpty())
            dictionary.insert(name, record);
    }
    return dictionary;
}

// The metadata folder is passed apart from the database because a merge reads the rows from the
// local store but the file names from the synchronised one. Everything is queued regardless of
// what the cloud already has.
void CloudIncomingSync::queueEverything(QMRWaitForSyncData &queues, QMRDBManager &source, const QString &metadataFolder)
{
    queues.addSyncObjects(basePointers(source.fetchAllItemsDBCat()));
    queues.addSyncObjects(basePointers(source.fetchAllItemsDBTag()));
    queues.addSyncObjects(basePointers(source.fetchAllItemsDBCatArticle()));
    queues.addSyncObjects(basePointers(source.fetchAllItemsDBTagArticle()));
    QList<QMRDBBaseData::Ptr> documents;
    for (const auto &article : source.fetchAllItemsDBArticle()) {
        // Each document is followed by a marker for its media, so two documents give four entries.
        // The marker carries only the document's identifier; the files themselves are found when
        // it is worked off.
        documents.append(article);
        documents.append(std::make_shared<QMRDBArticleMediaNeedSync>(article->uuid));
    }
    queues.addSyncObjects(documents);
    QList<QMRDBBaseData::Ptr> metadata;
    for (const QString &name : Files::list(metadataFolder, true).value_or(QStringList()))
        metadata.append(std::make_shared<QMRDBMetaData>(name));
    if (!metadata.isEmpty())
        queues.addSyncObjects(metadata);
}

// --- Merge ----------------------------------------------------------------------------------------

void CloudIncomingSync::cloudKitMergeLocalDBToCloudWithCompletion(
    const std::function<void(bool, const std::optional<QString> &)> &completion)
{
    QMRLibraryHelper &library = m_services.library;
    const QString local = library.libraryLocalStoreURL().toLocalFile();
    const QString cloud = library.libraryCloudKitStoreURL().toLocalFile();
    // The files go first: if one cannot be copied, the merge ends before anything is queued and
    // before a row of the synchronised database is written.
    if (const auto error = copyMissing(local, cloud, true, false)) {
        if (completion)
            completion(false, error);
        return;
    }
    QMRDBManager source(QMRLibraryHelper::mainLibraryDBFileURL(local), false);
    // By now the synchronised store's metadata folder also holds the files copied from the local
    // store, so the names of both are queued. The rows queued are those of the local store alone.
    queueEverything(m_services.queues, source, QDir(cloud).filePath(QStringLiteral("metadata")));

    // This is a separate manager on the synchronised store's database. The library's current
    // manager does not see these writes in its cache, which is why it is told to read everything
    // again once they are done.
    QMRDBManager target(QMRLibraryHelper::mainLibraryDBFileURL(cloud), false);
    for (const auto &article : source.fetchAllItemsDBArticle())
        target.ckSaveOrInsertItemDBArticle(*article);
    for (const auto &cat : source.fetchAllItemsDBCat())
        target.ckSaveOrInsertItemDBCat(*cat);
    for (const auto &tag : source.fetchAllItemsDBTag())
        target.ckSaveOrInsertItemDBTag(*tag);
    for (const auto &link : source.fetchAllItemsDBCatArticle())
        target.ckSaveOrInsertItemDBCatArticle(*link);
    for (const auto &link : source.fetchAllItemsDBTagArticle())
        target.ckSaveOrInsertItemDBTagArticle(*link);
    if (const auto current = library.mainLibraryDBManager())
        current->refetchAllCacheData();
    // The completion runs on the calling thread before the method returns, and before the
    // notification that refreshes the library's data and interface.
    if (completion)
        completion(true, std::nullopt);
    m_engine.notificationUpdateLibraryDataAndUI();
}

// --- Re-download and re-upload --------------------------------------------------------------------

void CloudIncomingSync::cloudKitFixDownloadAllContentFromICloud()
{
    QMRLibraryHelper &library = m_services.library;
    const QUrl folder = library.mainLibraryURL();
    // A database that passes the check is kept, and the fetched records are applied to it. Only
    // one that fails is set up anew before the download.
    if (!QMRLibraryHelper::checkDBIsOKWithLibraryURL(folder.toLocalFile())) {
        library.setMainLibraryURL(folder); // the manager lets go of the old file first
        QMRLibraryHelper::createV3InitDatabaseWithURL(folder.toLocalFile());
    }
    // Without a token the fetch starts from the beginning of the zone instead of the last
    // checkpoint. It has to be dropped before the fetch is asked for, or only the changes since
    // that checkpoint would come.
    m_engine.settings().setCkPreviousDefautZoneChangeToken(std::nullopt);
    m_engine.state().forgetOwnRevisions();
    cloudKitSyncZoneChangedWithCompletion([](bool) {});
}

void CloudIncomingSync::cloudKitFixUploadAllContentToICloud()
{
    // Both resets come before the queues are filled, so they cannot affect the entries added
    // below. Without an open database they still take place, but nothing is queued.
    m_engine.cloudKitResetErrorMessage();
    m_engine.cloudKitResetAndReadyForReUploadLibrary();
    if (const auto db = manager())
        queueEverything(m_services.queues, *db, m_metadataFolder);
}

// --- Full-type fetch and full-record repair -------------------------------------------------------

void CloudIncomingSync::cloudKitFetchAllDataWithRecordType(const QString &recordType, RecordsCompletion completion)
{
    manager();
    // One applier and one result list serve all pages. The applier has to be made here, on the
    // main thread, since the later pages are asked for from the database's callbacks.
    fetchAllPages(applier(), recordType, std::nullopt, std::make_shared<QList<CloudRecord>>(), std::move(completion));
}

// Asks for one page, repairs it, then calls itself with the cursor until there is none. The
// records pile up in `all`, so the completion runs once with the pages together: pages of 200, 200
// and 50 records give it 450.
void CloudIncomingSync::fetchAllPages(const std::shared_ptr<CloudChangesApplier> &applier, const QString &recordType,
                                      const std::optional<CloudQueryCursor> &cursor,
                                      const std::shared_ptr<QList<CloudRecord>> &all, RecordsCompletion completion)
{
    QueryRequest request;
    // A cursor continues the query it came from, so type, zone and predicate are set for the first
    // page only.
    if (cursor) {
        request.cursor = cursor;
    } else {
        request.recordType = recordType;
        request.zoneID = CloudSyncEngine::fetchDefaultRecordZoneID();
        request.predicate = CloudQueryPredicate::all();
        request.desiredKeys = fetchDesiredKeysByRecordType(recordType);
    }
    // Kept apart from `all` so that the repair looks at this page's records only and not again at
    // those of earlier pages.
    auto page = std::make_shared<QList<CloudRecord>>();
    request.recordMatched = [page](const CloudRecord &record) { page->append(record); };
    request.completion = [this, applier, recordType, all, page, completion](const std::optional<CloudQueryCursor> &next,
                                                                           const CloudError &error) {
        if (error)
            m_engine.cloudKitHandlerError(CloudSyncError::fromCloud(error));
        all->append(*page);
        repairPage(applier, *page);
        // An error ends the paging even if a cursor came with it. The completion then gets the
        // records that arrived up to that point; the error itself goes to the engine.
        if (next && !error) {
            fetchAllPages(applier, recordType, next, all, completion);
            return;
        }
        if (completion)
            completion(*all);
    };
    m_services.database.query(std::move(request));
}

void CloudIncomingSync::cloudKitFetchFullRecordDataWithRecrods(const QList<CloudRecord> &records)
{
    manager();
    repairPage(applier(), records);
}

// Looks for the file each record should have here and fetches the full records of those that are
// missing. The type is read from the first record, so a page must hold records of one type. The
// method returns once the query is started; the files are written later, in its completion.
void CloudIncomingSync::repairPage(const std::shared_ptr<CloudChangesApplier> &applier, const QList<CloudRecord> &records)
{
    if (records.isEmpty())
        return;
    const QString type = records.first().recordType();
    QList<CloudRecordID> missing;
    for (const CloudRecord &record : records) {
        std::optional<QString> local;
        if (type == CloudRecordType::kDocs) {
            const qint64 uuid = record.value(QStringLiteral("uuid")).toLongLong();
            // A record without a usable uuid gets no path and is therefore never counted as
            // missing.
            if (uuid != 0)
                local = QDir(m_docsFolder).filePath(QStringLiteral("%1.md").arg(uuid));
        } else if (type == CloudRecordType::kDocsMedia) {
            const auto relative = CloudChangesApplier::mediaPathForRecordPath(
                record.value(CloudRecordField::kPath).toString(), record.value(CloudRecordField::kAid).toLongLong());
            // A bare name gets a new name on every apply: never repaired, or it would multiply.
            if (relative && relative == record.value(CloudRecordField::kPath).toString())
                local = CloudChangesApplier::pathInside(m_docsFolder, *relative);
        } else if (type == CloudRecordType::kMetaData) {
            // The name comes from the cloud record and becomes part of a local path. One that is
            // not a plain file name gets no path, so its file is neither looked for nor fetched.
            const QString name = record.value(CloudRecordField::kFileName).toString();
            if (CloudChangesApplier::isPlainFileName(name))
                local = CloudChangesApplier::pathInside(m_metadataFolder, name);
        } else {
            // The other types have no file of their own, so there is nothing to repair.
            return;
        }
        if (local && !Files::exists(*local))
            missing.append(record.recordID());
    }
    if (missing.isEmpty())
        return;

    // Filled record by record under the mutex. The query's completion reads both lists without it,
    // which relies on the completion coming after the last record.
    struct Sorted
    {
        std::mutex mutex;
        QList<CloudRecord> save;
        QList<CloudRecordID> remove;
    };
    auto sorted = std::make_shared<Sorted>();
    CloudSyncState &state = m_engine.state();
    // Counts the repair requests still running. The query takes one here, and a deletion takes its
    // own before the query gives its back, so a single repair goes 1, 2, 1, 0 and does not touch
    // zero while the deletion is still under way.
    ++state.cloudKitTryFixAssetsDownloadCount;
    QueryRequest request;
    request.recordType = type;
    request.zoneID = CloudSyncEngine::fetchDefaultRecordZoneID();
    request.predicate = CloudQueryPredicate::recordIDIn(missing);
    request.resultsLimit = int(missing.size()); // one page holds them all
    request.recordMatched = [sorted, type](const CloudRecord &record) {
        const QString assetKey = type == CloudRecordType::kDocs ? CloudRecordField::kDocAsset : CloudRecordField::kFile;
        std::lock_guard lock(sorted->mutex);
        // The file is already known to be missing here. If the cloud record does not hold it
        // either, the record has nothing left to restore and is deleted from the cloud. Records
        // the query does not return are left as they are.
        if (holdsAsset(record.value(assetKey)))
            sorted->save.append(record);
        else
            sorted->remove.append(record.recordID());
    };
    request.completion = [this, sorted, applier, &state](const std::optional<CloudQueryCursor> &, const CloudError &error) {
        // The two lists are handled even when the query ended with an error, so records that
        // arrived before it are still written or deleted.
        if (!sorted->remove.isEmpty()) {
            ++state.cloudKitTryFixAssetsDownloadCount;
            ModifyRecordsRequest modify;
            modify.recordIDsToDelete = sorted->remove;
            modify.completion = [this, &state](const QList<CloudRecord> &, const QList<CloudRecordID> &,
                                               const CloudError &deleteError) {
                if (deleteError)
                    m_engine.cloudKitHandlerError(CloudSyncError::fromCloud(deleteError));
                m_engine.notificationUpdateLibraryDataAndUI();
                --state.cloudKitTryFixAssetsDownloadCount;
            };
            m_services.database.modifyRecords(std::move(modify));
        }
        if (!sorted->save.isEmpty())
            applier->cloudKitSaveChangedRecords(sorted->save, {});
        if (error)
            m_engine.cloudKitHandlerError(CloudSyncError::fromCloud(error));
        m_engine.notificationUpdateLibraryDataAndUI();
        --state.cloudKitTryFixAssetsDownloadCount;
    };
    m_services.database.query(std::move(request));
}

// --- The sync-state check -------------------------------------------------------------------------

void CloudIncomingSync::cloudKitCheckSyncStateWithCompletion(CheckCompletion completion)
{
    CloudSyncState &state = m_engine.state();
    // A quick look that saves the account query. It does not decide, since the flag is set only
    // after the account status is known.
    if (state.isCloudKitTryFixSyncSyncing) {
        if (completion)
            completion(true, std::nullopt);
        return;
    }
    m_engine.cloudKitCheckAccountStatusWithCompletion(
        [this, completion, &state](bool ok, const std::optional<CloudSyncError> &error) {
            if (error || !ok) {
                if (completion)
                    completion(ok, error);
                return;
            }
            // Two calls can both pass the first look while their account queries run. The exchange
            // lets exactly one of them go on; the other reports success at once without waiting
            // for the running check.
            if (state.isCloudKitTryFixSyncSyncing.exchange(true)) {
                if (completion)
                    completion(true, std::nullopt);
                return;
            }
            state.cloudKitTryFixAssetsDownloadCount = 0;
            QMRLibraryHelper &library = m_services.library;
            const QUrl folder = library.mainLibraryURL();
            if (!QMRLibraryHelper::checkDBIsOKWithLibraryURL(folder.toLocalFile())) {
                library.setMainLibraryURL(folder);
                QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(folder.toLocalFile());
            }
            compareLibraryWithCloud([this, completion, &state] {
                // Cleared before the completion runs, so the completion may start another check.
                // File repairs begun by repairPage are not waited for and can still be running;
                // cloudKitTryFixAssetsDownloadCount tells of those.
                state.isCloudKitTryFixSyncSyncing = false;
                m_engine.notificationUpdateLibraryDataAndUI();
                if (completion)
                    completion(true, std::nullopt);
            });
        });
}

void CloudIncomingSync::compareLibraryWithCloud(std::function<void()> done)
{
    const auto db = manager();
    if (!db) {
        if (done)
            done();
        return;
    }
    // The library is read in full before the first request. Rows and files added while the fetches
    // run are not part of this comparison.
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->applier = applier();
    snapshot->recordsByType.insert(CloudRecordType::kDocs, buildDicByDataArr(basePointers(db->fetchAllItemsDBArticle())));
    snapshot->recordsByType.insert(CloudRecordType::kCats, buildDicByDataArr(basePointers(db->fetchAllItemsDBCat())));
    snapshot->recordsByType.insert(CloudRecordType::kTags, buildDicByDataArr(basePointers(db->fetchAllItemsDBTag())));
    snapshot->recordsByType.insert(CloudRecordType::kCatsDocs,
                                   buildDicByDataArr(basePointers(db->fetchAllItemsDBCatArticle())));
    snapshot->recordsByType.insert(CloudRecordType::kTagsDocs,
                                   buildDicByDataArr(basePointers(db->fetchAllItemsDBTagArticle())));
    // Only folders of documents that have a row are listed, so files left behind by a document
    // without one are not queued. The cast holds because this dictionary was filled from articles
    // alone.
    for (const QMRDBBaseData::Ptr &record : snapshot->recordsByType.value(CloudRecordType::kDocs)) {
        const qint64 uuid = std::static_pointer_cast<QMRDBArticle>(record)->uuid;
        const QString folder = QDir(m_docsFolder).filePath(QStringLiteral("media/%1").arg(uuid));
        for (const QString &name : Files::list(folder, true).value_or(QStringList()))
            snapshot->mediaPaths.append(QStringLiteral("media/%1/").arg(uuid) + name);
    }
    snapshot->metadataNames = Files::list(m_metadataFolder, true).value_or(QStringList());

    DispatchGroup group;
    for (const QString &type : recordTypesInCheckOrder()) {
        // Entered before the fetch starts and left after compareType, so `done` waits for the
        // comparisons and not just for the records. The types are fetched side by side, and their
        // callbacks may come in another order than they were started.
        group.enter();
        fetchAllPages(snapshot->applier, type, std::nullopt, std::make_shared<QList<CloudRecord>>(),
                      [this, snapshot, type, group](const QList<CloudRecord> &records) mutable {
                          compareType(snapshot, type, records);
                          group.leave();
                      });
    }
    group.notifyMain([done] {
        if (done)
            done();
    });
}

void CloudIncomingSync::compareType(const std::shared_ptr<Snapshot> &snapshot, const QString &type,
                                    const QList<CloudRecord> &records)
{
    if (type == CloudRecordType::kDocsMedia) {
        // Works on a copy of the list: every path the cloud names is struck out, and what remains
        // exists only here.
        QStringList remaining = snapshot->mediaPaths;
        for (const CloudRecord &record : records)
            remaining.removeAll(record.value(CloudRecordField::kPath).toString());
        QList<QMRDBBaseData::Ptr> markers;
        QSet<qint64> documents;
        for (const QString &path : remaining) {
            // "media/1234567/a.png" splits into three parts, the second being the document
            // 1234567. Uploads are queued by document, so ten missing files of one document give a
            // single marker. A part that is not a number becomes 0 and falls under the limit
            // below.
            const QStringList parts = path.split(QLatin1Char('/'));
            const qint64 aid = parts.size() >= 2 ? parts.at(1).toLongLong() : 0;
            if (aid > 9999 && !documents.contains(aid)) {
                documents.insert(aid);
                markers.append(std::make_shared<QMRDBArticleMediaNeedSync>(aid));
            }
        }
        if (!markers.isEmpty())
            m_services.queues.addSyncObjects(markers);
        return;
    }
    if (type == CloudRecordType::kMetaData) {
        QStringList remaining = snapshot->metadataNames;
        for (const CloudRecord &record : records)
            remaining.removeAll(record.value(CloudRecordField::kFileName).toString());
        QList<QMRDBBaseData::Ptr> files;
        for (const QString &name : remaining)
            files.append(std::make_shared<QMRDBMetaData>(name));
        if (!files.isEmpty())
            m_services.queues.addSyncObjects(files);
        return;
    }
    // Rows are matched by record name only; a row that is on both sides with different content is
    // not noticed here. With A and B in the library and B and C in the cloud, C is written to the
    // library and A is queued for upload.
    const QHash<QString, QMRDBBaseData::Ptr> local = snapshot->recordsByType.value(type);
    QSet<QString> cloudNames;
    QList<CloudRecord> missingHere;
    for (const CloudRecord &record : records) {
        cloudNames.insert(record.recordID().recordName);
        if (!local.contains(record.recordID().recordName))
            missingHere.append(record);
    }
    if (!missingHere.isEmpty()) {
        snapshot->applier->cloudKitSaveChangedRecords(missingHere, {});
        m_engine.notificationUpdateLibraryDataAndUI();
    }
    QList<QMRDBBaseData::Ptr> missingInCloud;
    for (auto entry = local.cbegin(); entry != local.cend(); ++entry)
        if (!cloudNames.contains(entry.key()))
            missingInCloud.append(entry.value());
    if (!missingInCloud.isEmpty())
        m_services.queues.addSyncObjects(missingInCloud);
}
