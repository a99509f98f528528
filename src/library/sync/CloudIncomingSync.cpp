// The incoming side: the fetch of the zone's changes and bringing one document up to date. Merge
// and repair are in CloudIncomingSyncRepair.cpp.

#include "library/sync/CloudIncomingSync.h"

#include "foundation/settings/MyPreferences.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library/QMRWaitForSyncData.h"
#include "library/sync/CloudRecordMaker.h"
#include "library/sync/CloudSyncTrace.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/cloud/CloudDatabase.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QVariantList>

#include <mutex>

using velto::platform::Dispatch;
using velto::platform::Files;
using namespace velto::platform::cloud;

// What one zone fetch collects between token updates, and whether a batch failed (after which no
// later token may be saved: it would skip the failed batch).
struct CloudIncomingSync::ZoneFetch
{
    // Records received since the last token. Both lists are emptied after each checkpoint, so a
    // batch is applied together with the token that covers it.
    QList<CloudRecord> changed;
    QList<CloudRecordID> deleted;
    bool failed = false;
    bool reported = false;
    // True when the fetch started without a saved token, so the zone is sent from its beginning.
    // zoneCompleted needs this before it compares the library with the cloud.
    bool wholeZone = false;
    std::function<void(bool)> completion;
    std::shared_ptr<CloudChangesApplier> applier;
};

CloudIncomingSync::CloudIncomingSync(const CloudSyncServices &services, CloudSyncEngine &engine)
    : m_services(services)
    , m_engine(engine)
{
}

void CloudIncomingSync::attach()
{
    // Texts staged by an apply that a stop cut short: the batch comes again, so they go.
    manager();
    // The manager() call above is made for its side effect: it fills m_docsFolder, which this
    // listing reads. A folder that cannot be listed counts as empty.
    for (const QString &name : Files::list(m_docsFolder, true).value_or(QStringList()))
        if (name.endsWith(QLatin1String(".sync-incoming")))
            QFile::remove(QDir(m_docsFolder).filePath(name));
    // The engine keeps a callback that holds a plain pointer to this object, so the object must
    // live as long as the engine may ask for a fetch.
    m_engine.setZoneChangesFetcher(
        [this](std::function<void(bool)> completion) { cloudKitSyncZoneChangedWithCompletion(std::move(completion)); });
}

std::shared_ptr<QMRDBManager> CloudIncomingSync::manager()
{
    // Besides returning the database manager, this refreshes m_docsFolder and m_metadataFolder
    // from the library. Code that reads those members calls it first, and some callers want only
    // that. The result can be null, which callers test before they use the database.
    QMRLibraryHelper &library = m_services.library;
    library.mainLibraryURL();
    m_docsFolder = library.mainLibraryDocsURL().toLocalFile();
    m_metadataFolder = library.mainLibraryMetaDataURL().toLocalFile();
    return library.mainLibraryDBManager();
}

void CloudIncomingSync::postMediaChanged(const QList<qint64> &uuids)
{
    QVariantList list;
    for (qint64 uuid : uuids)
        list.append(uuid);
    // The posted task holds the center and the list rather than this object, so it needs only the
    // center to be alive when the main thread runs it.
    velto::platform::NotificationCenter *center = &m_services.center;
    Dispatch::mainAsync([center, list] {
        center->post(kQMRLibraryMediaDidChangedNotification, nullptr, {{QStringLiteral("uuids"), list}});
    });
}

std::shared_ptr<CloudChangesApplier> CloudIncomingSync::applier()
{
    // manager() comes first because it refreshes the two folder members handed to the applier
    // below.
    auto db = manager();
    // The applier reports arrived documents on whatever thread applies the batch. The hop to the
    // main thread matters because fetchNotedMedia reads and changes its running flag and its set
    // of repeated arrivals without a lock.
    return std::make_shared<CloudChangesApplier>(
        std::move(db), m_docsFolder, m_metadataFolder, &m_services.queues,
        [this](const QList<qint64> &uuids) { postMediaChanged(uuids); },
        [this](const QList<qint64> &uuids) { Dispatch::mainAsync([this, uuids] { fetchNotedMedia(uuids); }); });
}

bool CloudIncomingSync::cloudKitSaveChangedRecords(const QList<CloudRecord> &changed,
                                                   const QList<CloudRecordID> &deleted)
{
    // This applier is new and gets no own-revision check. Revisions saved by this library are
    // therefore not held back here on that ground, as they are in a zone fetch.
    return applier()->cloudKitSaveChangedRecords(changed, deleted);
}

// --- Zone changes ---------------------------------------------------------------------------------

void CloudIncomingSync::cloudKitSyncZoneChangedWithCompletion(std::function<void(bool)> completion)
{
    // For the early exits only. It refers to `completion`, which is moved into the ZoneFetch
    // further down, so it must not be called after that point.
    auto finish = [&completion](bool ok) {
        if (completion)
            completion(ok);
    };
    CloudSyncState &state = m_engine.state();
    if (!m_services.prfs.isLibraryStoreIniCloud() || !state.isCloudKitSyncAvailable ||
        !state.isCloudKitNetWorkStatuOK) {
        // Each exit taken before the request is sent marks a fetch as due, so the wish for one is
        // not lost. The answer is false when the fetch could not be made and true when it was
        // merely put off behind other sync work.
        makeFetchDue();
        finish(false);
        return;
    }
    if (!state.isCloudKitRecordZoneAvailable) {
        makeFetchDue();
        // The zone setup is only started here; this call does not wait for it and leaves the fetch
        // to a later attempt.
        m_engine.cloudKitSetupDBRecordZone();
        finish(false);
        return;
    }
    // Once the library has fetched the zone, changes made here go first (a library that never
    // fetched it waits for that fetch before it uploads).
    if (m_services.queues.isHasObjectsForSync() && !state.isCloudKitServerDeletionFetchDue &&
        m_engine.settings().ckPreviousDefautZoneChangeToken()) {
        // A due server-deletion fetch does not stop here: the condition lets it go ahead even
        // while uploads are queued.
        makeFetchDue(); // the tick fetches once the upload list is empty
        finish(true);
        return;
    }
    // Tested before the syncing flag is claimed, so this exit has nothing to release.
    if (!manager()) {
        makeFetchDue();
        finish(false);
        return;
    }
    bool idle = false;
    // Test and claim are one atomic step, so of two callers arriving together only one starts a
    // fetch. From here on the flag must be released on every outcome, which zoneCompleted does
    // after both success and failure.
    if (!state.isCloudKitNowSyncing.compare_exchange_strong(idle, true)) {
        makeFetchDue(); // a pass or a fetch runs: the tick fetches after it
        finish(true);
        return;
    }

    // Cleared at the start rather than at the end, so that a request raised while this fetch runs
    // stays set.
    state.isCloudKitServerDeletionFetchDue = false;
    auto fetch = std::make_shared<ZoneFetch>();
    fetch->completion = std::move(completion);
    // One applier serves the checkpoints and the final batch of this fetch, so the own-revision
    // check set below holds for all of them.
    fetch->applier = applier();
    ZoneChangesRequest request;
    request.zoneID = CloudSyncEngine::fetchDefaultRecordZoneID();
    request.previousToken = m_engine.settings().ckPreviousDefautZoneChangeToken();
    fetch->wholeZone = !request.previousToken.has_value();
    qCDebug(lcCloudSync) << "fetch from" << (request.previousToken ? request.previousToken->position() : QString());
    // This library's own saves come back with the zone's changes (those since it was cleared or
    // its token dropped: it forgot the older ones then).
    fetch->applier->setOwnRevisionCheck([&state](const CloudRecord &record) {
        // Name and change tag must both match. A record saved here and changed later by another
        // machine comes with a different tag, and is applied.
        return state.isOwnRevision(record.recordID().recordName, record.recordChangeTag());
    });
    // Records are just collected here; they are applied when a token or the end of the zone
    // arrives. The callbacks share ownership of the ZoneFetch, which keeps it alive until the
    // request lets go of them.
    request.recordChanged = [fetch](const CloudRecord &record) { fetch->changed.append(record); };
    request.recordDeleted = [fetch](const CloudRecordID &id, const QString &) { fetch->deleted.append(id); };
    request.tokenUpdated = [this, fetch](const CloudZoneID &, const CloudChangeToken &token) {
        if (!fetch->failed) {
            // The token is saved only after its batch was applied; saved earlier, a stop in
            // between would skip the batch for good. For batches 1, 2 and 3 where 2 fails, the
            // token of 1 stays saved, 3 is not applied, and the next fetch brings 2 and 3 again.
            if (fetch->applier->cloudKitSaveChangedRecords(fetch->changed, fetch->deleted)) {
                qCDebug(lcCloudSync) << "fetch checkpoint" << token.position();
                m_engine.settings().setCkPreviousDefautZoneChangeToken(token);
                CloudSyncTrace::mark(CloudSyncTrace::kFetchBatch);
            } else
                fetch->failed = true;
        }
        // Emptied after a failure too. Those records are not lost, since the saved token still
        // lies before them.
        fetch->changed.clear();
        fetch->deleted.clear();
    };
    request.zoneCompleted = [this, fetch](const CloudZoneID &, const std::optional<CloudChangeToken> &token, bool,
                                          const CloudError &error) { zoneCompleted(fetch, token, error); };
    request.completion = [this](const CloudError &) { m_engine.state().isCloudKitNowSyncing = false; };
    m_services.database.fetchZoneChanges(std::move(request));
}

void CloudIncomingSync::zoneCompleted(const std::shared_ptr<ZoneFetch> &fetch,
                                      const std::optional<CloudChangeToken> &token, const CloudError &error)
{
    // Applies what came after the last checkpoint and settles the fetch. A server error goes to
    // the engine's handler, a successful apply moves the token on, and a failed batch, now or at
    // an earlier checkpoint, leaves the token alone and makes a new fetch due.
    CloudSyncState &state = m_engine.state();
    bool result = false;
    if (error) {
        qCDebug(lcCloudSync) << "fetch error" << int(error.code()) << error.message();
        m_engine.cloudKitHandlerError(CloudSyncError::fromCloud(error));
    } else if (!fetch->failed && fetch->applier->cloudKitSaveChangedRecords(fetch->changed, fetch->deleted)) {
        qCDebug(lcCloudSync) << "fetch done at" << (token ? token->position() : QString());
        // Without a final token the last saved one stays, so the next fetch repeats the records
        // since then.
        if (token)
            m_engine.settings().setCkPreviousDefautZoneChangeToken(token);
        m_engine.notificationUpdateLibraryDataAndUI();
        result = true;
    } else {
        makeFetchDue(); // the next tick repeats from the last checkpoint
    }
    fetch->changed.clear();
    fetch->deleted.clear();
    // The order of the conditions matters: exchange runs only after a successful fetch of the
    // whole zone. A failed or partial one leaves the comparison due for a later fetch.
    const bool compare = result && fetch->wholeZone && state.isCloudKitWholeZoneCompareDue.exchange(false);
    // The names are taken from the state only on success; after a failed fetch they stay there for
    // the next one.
    const QStringList refused = result ? state.takeRefusedAsDeleted() : QStringList();
    // Released before the follow-up work is posted and before the completion runs, so either can
    // start another pass or fetch.
    state.isCloudKitNowSyncing = false;
    fetch->reported = true;
    if (compare)
        Dispatch::mainAsync([this] { compareLibraryWithCloud({}); });
    if (!refused.isEmpty())
        Dispatch::mainAsync([this, refused] { removeDocumentsTheServerDeleted(refused); });
    // Media whose download failed or was cut short by a stop: the server answers again.
    if (result && !m_services.queues.mediaFetchDocuments().isEmpty())
        Dispatch::mainAsync([this] { fetchNotedMedia(); });
    if (fetch->completion)
        fetch->completion(result);
}

void CloudIncomingSync::removeDocumentsTheServerDeleted(const QStringList &recordNames)
{
    // Those still here after the fetch, whose deletion it did not bring: the server is asked for
    // them, and those it has none of are deleted here as a fetched deletion would be.
    const auto db = manager();
    if (!db)
        return;
    QList<CloudRecordID> ids;
    for (const QString &name : recordNames) {
        // Drops the eight characters of "article-" and reads the rest as a number:
        // "article-1234567" gives 1234567. A rest that is not a number gives 0 and is skipped, as
        // is a document the fetch has already deleted.
        const qint64 uuid = name.mid(qsizetype(qstrlen("article-"))).toLongLong();
        if (uuid != 0 && db->itemDBArticleWithUUID(uuid))
            ids.append(CloudRecordID{name, CloudSyncEngine::fetchDefaultRecordZoneID()});
    }
    if (ids.isEmpty())
        return;
    FetchRecordsRequest lookUp;
    lookUp.recordIDs = ids;
    // The question is whether the record exists, so one small field is enough and the document
    // text is not downloaded.
    lookUp.desiredKeys = QStringList{QStringLiteral("uuid")};
    lookUp.completion = [this, ids, applier = applier()](const QHash<CloudRecordID, CloudRecord> &found,
                                                         const CloudError &error) {
        QList<CloudRecordID> gone;
        // A document counts as gone only if the server answers UnknownItem for it. The record's
        // own error is used when there is one, otherwise the error of the whole request, so a lost
        // connection deletes nothing.
        for (const CloudRecordID &id : ids)
            if (!found.contains(id) && error.partialErrors().value(id.key(), error).code() == CloudErrorCode::UnknownItem)
                gone.append(id);
        if (!gone.isEmpty() && applier->cloudKitSaveChangedRecords({}, gone))
            m_engine.notificationUpdateLibraryDataAndUI();
    };
    m_services.database.fetchRecords(std::move(lookUp));
}

// --- One document ---------------------------------------------------------------------------------

void CloudIncomingSync::cloudKitSyncDocByUUID(qint64 uuid, std::function<void(bool, bool)> completion)
{
    const auto db = manager();
    // The completion hears first whether media were fetched, then whether the cloud's copy of the
    // document differed. For an unknown document it is called at once with false for both.
    const auto article = db ? db->itemDBArticleWithUUID(uuid) : nullptr;
    if (!article) {
        if (completion)
            completion(false, false);
        return;
    }
    QList<qint64> uuids{uuid};
    // The document may show media stored under other documents' folders, so those are fetched as
    // well.
    for (const QString &path : article->fetchOtherMediaArr()) {
        const QStringList parts = path.split(QLatin1Char('/'));
        if (parts.size() < 3 || parts.first() != QLatin1String("media"))
            continue;
        const qint64 other = parts.at(1).toLongLong();
        // "media/123456/a.jpg" adds 123456. A folder that is not a number reads as 0 and is
        // dropped, as are values up to 99999, the document itself and repeats.
        if (other > 99999 && other != uuid && !uuids.contains(other))
            uuids.append(other);
    }
    CloudSyncState &state = m_engine.state();
    state.isCloudKitSyncDocNowSyncing = true;
    // Media first, then the text. The flag set above is cleared in the innermost callback, so both
    // fetches have to call back on every path, failures included, or it would stay set.
    cloudKitFetchMediaByUUIDs(uuids, [this, article, completion, &state](bool media) {
        cloudKitFetchDocByDBArt(article, [completion, media, &state](bool text) {
            state.isCloudKitSyncDocNowSyncing = false;
            if (completion)
                Dispatch::mainAsync([completion, media, text] { completion(media, text); });
        });
    });
}

void CloudIncomingSync::queryPages(QueryRequest request, std::function<void(const CloudRecord &)> each,
                                   std::function<void(bool)> done)
{
    // Runs a query page by page, each page's completion starting the next. `done` is called once,
    // with true after the last page or false at the first error; by then `each` may already have
    // seen records of earlier pages.
    request.recordMatched = each;
    request.completion = [this, request, each, done](const std::optional<CloudQueryCursor> &cursor,
                                                     const CloudError &error) {
        if (error) {
            m_engine.cloudKitHandlerError(CloudSyncError::fromCloud(error));
            done(false);
            return;
        }
        if (!cursor) {
            done(true);
            return;
        }
        QueryRequest next;
        // The cursor continues the first query, so its record type and predicate are not set
        // again.
        next.cursor = cursor;
        next.resultsLimit = request.resultsLimit;
        queryPages(std::move(next), each, done);
    };
    m_services.database.query(std::move(request));
}

void CloudIncomingSync::cloudKitFetchMediaByUUIDs(const QList<qint64> &uuids, std::function<void(bool)> completion)
{
    // The answer is true only when files were requested and the download ended without an error.
    // False can therefore also mean that nothing was missing.
    fetchMedia(uuids, false, [completion = std::move(completion)](MediaFetch result) {
        if (completion)
            completion(result == MediaFetch::Fetched);
    });
}

void CloudIncomingSync::fetchNotedMedia(const QList<qint64> &arrived)
{
    // Works from the list kept in the queues, where the applier has noted arrived documents before
    // it reports them. `arrived` matters only while a download is running; a call without it
    // during a download does not cause another round.
    QMRWaitForSyncData &queues = m_services.queues;
    if (m_mediaFetchRunning) {
        // Taken off the list by the running download only if they did not arrive again since.
        m_mediaFetchArrivedMeanwhile.unite(QSet<qint64>(arrived.cbegin(), arrived.cend()));
        return;
    }
    const QList<qint64> documents = queues.mediaFetchDocuments();
    if (documents.isEmpty())
        return;
    m_mediaFetchRunning = true;
    fetchMedia(documents, true, [this, documents](MediaFetch result) {
        Dispatch::mainAsync([this, documents, result] {
            m_mediaFetchRunning = false;
            // If 7 and 8 are being fetched and 8 arrives again meanwhile, only 7 is taken off the
            // list; 8 stays, and the call below fetches it again, since its media may have changed
            // after the query. After a failure the set is empty and nothing is taken off.
            QSet<qint64> done;
            if (result != MediaFetch::Failed)
                for (qint64 uuid : documents)
                    if (!m_mediaFetchArrivedMeanwhile.contains(uuid))
                        done.insert(uuid);
            // Read before the set is cleared on the next line. Arrivals during the download cause
            // another round even when this one failed.
            const bool again = !m_mediaFetchArrivedMeanwhile.isEmpty();
            m_mediaFetchArrivedMeanwhile.clear();
            m_services.queues.takeMediaFetchDocuments(done);
            qCDebug(lcCloudSync) << "media of arrived documents" << documents
                                 << (result == MediaFetch::Failed ? "not fetched" : "fetched");
            // A failed download is tried again after the next zone fetch that succeeds.
            if (again)
                fetchNotedMedia();
        });
    });
}

void CloudIncomingSync::fetchMedia(const QList<qint64> &uuids, bool onlyHeldDocuments,
                                   std::function<void(MediaFetch)> completion)
{
    manager();
    // Local files by their key, "media/<aid>/<name>".
    QSet<QString> local;
    // Works in two requests: a query lists the media records of these documents without their
    // files, then only files whose names are missing on disk are downloaded. Files here that the
    // cloud does not list put the documents on the full sync queue.
    QVariantList aids;
    for (qint64 aid : uuids) {
        aids.append(aid);
        const QString folder = QDir(m_docsFolder).filePath(QStringLiteral("media/%1").arg(aid));
        for (const QString &name : Files::list(folder, true).value_or(QStringList()))
            local.insert(QStringLiteral("media/%1/").arg(aid) + name);
    }
    struct Found
    {
        // Guards the list while matches are added, as they may be reported from more than one
        // thread. The list is shared by all pages of the query.
        std::mutex mutex;
        QList<CloudRecord> records;
    };
    auto found = std::make_shared<Found>();
    QueryRequest request;
    request.recordType = CloudRecordType::kDocsMedia;
    request.zoneID = CloudSyncEngine::fetchDefaultRecordZoneID();
    request.predicate = CloudQueryPredicate::fieldIn(CloudRecordField::kAid, aids);
    // The file field is left out on purpose, so the query does not download media that are already
    // here.
    request.desiredKeys = QStringList{CloudRecordField::kPath, CloudRecordField::kAid, CloudRecordField::kDoc};
    auto each = [found](const CloudRecord &record) {
        std::lock_guard lock(found->mutex);
        found->records.append(record);
    };
    queryPages(std::move(request), each, [this, found, local, uuids, onlyHeldDocuments, completion](bool ok) {
        if (!ok) {
            if (completion)
                completion(MediaFetch::Failed);
            return;
        }
        // A file replaced under one name left a record for each content: the latest one holds.
        QHash<QString, CloudRecord> latest;
        for (const CloudRecord &record : found->records) {
            const QString path = record.value(CloudRecordField::kPath).toString();
            // When two records of one path have equal dates, the one met first is kept.
            const auto known = latest.constFind(path);
            if (known == latest.constEnd() || known->modificationDate() < record.modificationDate())
                latest.insert(path, record);
        }
        QSet<QString> cloud;
        QList<CloudRecordID> toDownload;
        for (auto entry = latest.cbegin(); entry != latest.cend(); ++entry) {
            cloud.insert(entry.key());
            // Only names are compared: a file present under the same name is not downloaded, even
            // if its content differs.
            if (!local.contains(entry.key()))
                toDownload.append(entry->recordID());
        }
        for (const QString &path : local) {
            if (!cloud.contains(path)) {
                // One file the cloud does not know is enough to queue all the requested documents,
                // hence the break. This comes before the early exit below, so it also happens when
                // nothing needs downloading.
                for (qint64 aid : uuids)
                    m_engine.cloudKitAddDocToFullSyncQueueWithUUID(aid);
                break;
            }
        }
        if (toDownload.isEmpty()) {
            if (completion)
                completion(MediaFetch::NothingMissing);
            return;
        }
        FetchRecordsRequest fetch;
        fetch.recordIDs = toDownload;
        // Copied because m_docsFolder can be refreshed by another manager() call before the answer
        // arrives.
        const QString docs = m_docsFolder;
        fetch.completion = [this, docs, onlyHeldDocuments, completion](const QHash<CloudRecordID, CloudRecord> &records,
                                                                       const CloudError &error) {
            // An error does not end the work: records that did arrive are still placed below, and
            // the result is reported as failed. A repeat then finds those files on disk and asks
            // only for the rest.
            if (error)
                m_engine.cloudKitHandlerError(CloudSyncError::fromCloud(error));
            QList<qint64> changed;
            const auto db = m_services.library.mainLibraryDBManager();
            for (const CloudRecord &record : records) {
                const QVariant file = record.value(CloudRecordField::kFile);
                const qint64 aid = record.value(CloudRecordField::kAid).toLongLong();
                // The record's path is input from another machine. It is first brought into the
                // form "media/<digits>/<name>", then checked to stay inside the docs folder; a
                // record failing either step is skipped.
                const auto relative =
                    CloudChangesApplier::mediaPathForRecordPath(record.value(CloudRecordField::kPath).toString(), aid);
                const auto target = relative ? CloudChangesApplier::pathInside(docs, *relative) : std::nullopt;
                if (!holdsAsset(file) || !target || Files::exists(*target))
                    continue; // a file here is never replaced by a download
                // The owner is read from the path, not from the record's aid field, because the
                // folder decides whose media changed: "media/123456/a.jpg" gives 123456.
                const qint64 owner = relative->section(QLatin1Char('/'), 1, 1).toLongLong();
                if (onlyHeldDocuments && (!db || !db->itemDBArticleWithUUID(owner)))
                    continue; // its document was deleted meanwhile
                Files::createFolder(QFileInfo(*target).absolutePath());
                if (Files::move(file.value<CloudAsset>().filePath, *target).ok()) {
                    CloudChangesApplier::setFileModified(*target, record.modificationDate());
                    // Several files of one document give one entry, so it is announced once.
                    if (!changed.contains(owner))
                        changed.append(owner);
                }
            }
            if (!changed.isEmpty())
                postMediaChanged(changed);
            if (completion)
                completion(error ? MediaFetch::Failed : MediaFetch::Fetched);
        };
        m_services.database.fetchRecords(std::move(fetch));
    });
}

bool CloudIncomingSync::owesTheCloud(const QString &recordName) const
{
    // A change is owed while it waits, while it is being sent and after it failed, so all three
    // lists are searched by record name.
    for (const auto &list : {m_services.queues.syncDataArr(), m_services.queues.nowSyncingDataArr(),
                             m_services.queues.syncErrorDataArr()})
        for (const QMRDBBaseData::Ptr &record : list)
            if (record && record->ckRecordUUID() == recordName)
                return true;
    return false;
}

void CloudIncomingSync::cloudKitFetchDocByDBArt(const std::shared_ptr<QMRDBArticle> &article,
                                                std::function<void(bool)> completion)
{
    const QString target = QDir(m_docsFolder).filePath(QStringLiteral("%1.md").arg(article->uuid));
    const CloudRecordID id{article->ckRecordUUID(), CloudSyncEngine::fetchDefaultRecordZoneID()};
    FetchRecordsRequest fetch;
    fetch.recordIDs = {id};
    fetch.completion = [this, article, id, target, completion](const QHash<CloudRecordID, CloudRecord> &records,
                                                               const CloudError &error) {
        // Set when the cloud's row or text differs from the local one. It stays false when the
        // record is missing on the server or a local change still waits to be sent.
        bool newer = false;
        const auto record = records.constFind(id);
        if (record == records.constEnd()) {
            // The error given for this record if there is one, else that of the whole request.
            // UnknownItem is not passed to the handler, since it just means the server has no such
            // document.
            const CloudError itemError = error.partialErrors().value(id.key(), error);
            if (itemError && itemError.code() != CloudErrorCode::UnknownItem)
                m_engine.cloudKitHandlerError(CloudSyncError::fromCloud(itemError));
        } else if (owesTheCloud(id.recordName)) {
            // A change made here has not reached the server yet: it is the later one, whatever the
            // dates the two machines' clocks wrote into the rows.
            m_services.queues.addSyncObjects({article});
        } else {
            // Every change made here waits in the queues until the server has it, so a cloud copy
            // that differs from the library is a later write of another machine.
            QMRDBArticle cloud;
            cloud.ckSetupDataWithRecord(&record->values());
            const auto db = m_services.library.mainLibraryDBManager();
            // Read again because the row may have changed or gone since `article` was loaded; a
            // row that is gone counts as a difference. The cloud's row is only compared here, not
            // stored.
            const auto local = db ? db->itemDBArticleWithUUID(article->uuid) : article;
            newer = !local || local->ckConverToDictionaryData() != cloud.ckConverToDictionaryData();
            const QVariant asset = record->value(CloudRecordField::kDocAsset);
            if (holdsAsset(asset)) {
                const QString incoming = asset.value<CloudAsset>().filePath;
                // Digests are compared so that an identical text is not replaced and no needless
                // version is kept. A missing or unreadable local file has no digest and counts as
                // different.
                const auto localDigest = Files::exists(target) ? Files::sha1Hex(target) : std::nullopt;
                if (!localDigest || localDigest != Files::sha1Hex(incoming)) {
                    newer = true;
                    // The library's last-change time moves only if the text was really replaced,
                    // while `newer` is already set by the difference itself.
                    if (CloudChangesApplier::updateLocalDocWithURL(target, incoming, record->modificationDate()) && db)
                        db->setDbArticleLastModifDateInt(QDateTime::currentSecsSinceEpoch());
                }
            }
        }
        if (completion)
            completion(newer);
    };
    m_services.database.fetchRecords(std::move(fetch));
}
