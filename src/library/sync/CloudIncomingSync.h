#pragma once

#include "library/QMRDBBaseData.h"
#include "library/sync/CloudChangesApplier.h"
#include "library/sync/CloudSyncEngine.h"
#include "library/sync/ui/QMRSyncRepairActions.h"
#include "platform/cloud/CloudDatabase.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QMRDBArticle;

// The incoming side of library sync, on the engine (CloudSyncEngine) it registers with: the fetch
// and apply of the zone's changes, bringing one document up to date, merging a local library into
// the synchronised store, and the repair actions (re-download, re-upload, the sync-state check).
//
// Fetch control. One cloud operation at a time: a fetch never runs beside an upload pass or
// another fetch (both hold isCloudKitNowSyncing). A fetch asked for meanwhile, put off because
// local changes wait for upload (unless the server refused a change as deleted there: that
// deletion is fetched first), or refused because sync cannot run now, makes the fetch due
// (isCloudKitSyncChangedFromServer NO) and the engine's tick runs it when it can, so no push is
// lost. Each batch is applied before its token is saved; a failed apply keeps the token (the
// next fetch repeats from the last checkpoint) and makes the fetch due again.
//
// After a whole-zone fetch that follows a dropped token (zone made again, token expired), the
// library is compared with the cloud as the sync-state check does, so local rows and files the
// cloud lacks are queued and nothing local is lost.
//
// Threading: start every operation on the main thread; callbacks run on the database's threads,
// where batches are applied; completions that reach the user interface go to the main thread.
// Destroy only after the database's operations have ended.
class CloudIncomingSync : public QMRSyncRepairActions
{
public:
    using CloudRecord = velto::platform::cloud::CloudRecord;
    using CloudRecordID = velto::platform::cloud::CloudRecordID;
    using RecordsCompletion = std::function<void(const QList<CloudRecord> &records)>;

    CloudIncomingSync(const CloudSyncServices &services, CloudSyncEngine &engine);

    // Registers the fetch with the engine (its tick and cloudKitSyncZoneChangedWithCompletion).
    void attach();

    // --- Zone changes ---
    void cloudKitSyncZoneChangedWithCompletion(std::function<void(bool)> completion);
    // Applies one batch on the calling thread (made on the main thread); false when a row or text could not be written.
    bool cloudKitSaveChangedRecords(const QList<CloudRecord> &changed, const QList<CloudRecordID> &deleted);

    // --- One document (main thread) ---
    // Completion (media downloaded, text replaced) on the main thread; (false, false) at once for
    // a document the database does not have.
    void cloudKitSyncDocByUUID(qint64 uuid, std::function<void(bool media, bool text)> completion);
    void cloudKitFetchMediaByUUIDs(const QList<qint64> &uuids, std::function<void(bool)> completion);
    // Decides by what the server saw, not by the rows' dates (other machines' clocks): a document
    // with a change queued, in flight or failed here is the later one and is queued again; else a
    // cloud copy that differs is another machine's later write, and its text replaces the file
    // (kept as a version first). The completion gets whether the cloud's copy was the later one.
    void cloudKitFetchDocByDBArt(const std::shared_ptr<QMRDBArticle> &article, std::function<void(bool)> completion);

    // --- Merge and repair (main thread) ---
    // Merges the local store into the synchronised store and queues everything for upload.
    void cloudKitMergeLocalDBToCloudWithCompletion(
        const std::function<void(bool ok, const std::optional<QString> &error)> &completion);
    void cloudKitFixDownloadAllContentFromICloud() override;
    void cloudKitFixUploadAllContentToICloud() override;
    void cloudKitCheckSyncStateWithCompletion(CheckCompletion completion) override;
    // Every record of a type, page by page, each page repaired (files missing here fetched).
    void cloudKitFetchAllDataWithRecordType(const QString &recordType, RecordsCompletion completion);
    void cloudKitFetchFullRecordDataWithRecrods(const QList<CloudRecord> &records);
    static std::optional<QStringList> fetchDesiredKeysByRecordType(const QString &recordType);
    static QHash<QString, QMRDBBaseData::Ptr> buildDicByDataArr(const QList<QMRDBBaseData::Ptr> &records);

    // The record types in the order the check fetches them.
    static QStringList recordTypesInCheckOrder();

private:
    struct Snapshot;
    struct ZoneFetch;

    // An applier over the current library (main thread); it may then be used on any thread.
    std::shared_ptr<CloudChangesApplier> applier();
    std::shared_ptr<QMRDBManager> manager();
    // Whether the record is queued, in flight or failed: a change made here the server lacks.
    bool owesTheCloud(const QString &recordName) const;
    void makeFetchDue() { m_engine.state().isCloudKitSyncChangedFromServer = false; }
    void zoneCompleted(const std::shared_ptr<ZoneFetch> &fetch,
                       const std::optional<velto::platform::cloud::CloudChangeToken> &token,
                       const velto::platform::cloud::CloudError &error);
    // After a fetch: documents the server refused to save as deleted there that are still here
    // (a fetch from the beginning reports no deletions) are looked up, and deleted here when the
    // server has none (main thread).
    void removeDocumentsTheServerDeleted(const QStringList &recordNames);
    // The check's comparison of every record type with the library; `done` on the main thread.
    void compareLibraryWithCloud(std::function<void()> done);
    void compareType(const std::shared_ptr<Snapshot> &snapshot, const QString &type, const QList<CloudRecord> &records);
    // Queues the library's rows and metadata files as a merge or re-upload does.
    static void queueEverything(QMRWaitForSyncData &queues, QMRDBManager &source, const QString &metadataFolder);
    void queryPages(velto::platform::cloud::QueryRequest request, std::function<void(const CloudRecord &)> each,
                    std::function<void(bool ok)> done);
    void postMediaChanged(const QList<qint64> &uuids);
    // How a media download ended: a request failed, or the cloud had nothing this library lacks,
    // or the missing files were fetched.
    enum class MediaFetch { Failed, NothingMissing, Fetched };
    // The media download of cloudKitFetchMediaByUUIDs; with `onlyHeldDocuments`, files of a
    // document whose row is gone by the time they arrive are left out. The completion runs on a
    // thread of the database.
    void fetchMedia(const QList<qint64> &uuids, bool onlyHeldDocuments, std::function<void(MediaFetch)> completion);
    // Fetches the media of the documents on the queues' media-fetch list (with `arrived`, which
    // just arrived), one download at a time; a document leaves the list once a download of its
    // media did not fail. Main thread.
    void fetchNotedMedia(const QList<qint64> &arrived = {});
    void fetchAllPages(const std::shared_ptr<CloudChangesApplier> &applier, const QString &recordType,
                       const std::optional<velto::platform::cloud::CloudQueryCursor> &cursor,
                       const std::shared_ptr<QList<CloudRecord>> &all, RecordsCompletion completion);
    // The full-record repair of one page, writing through `applier` (any thread).
    void repairPage(const std::shared_ptr<CloudChangesApplier> &applier, const QList<CloudRecord> &records);

    const CloudSyncServices m_services;
    CloudSyncEngine &m_engine;
    QString m_docsFolder;
    QString m_metadataFolder;
    // The media-fetch list's download (main thread): whether one runs, and the documents that
    // arrived again while it ran (they stay noted, for the download that follows).
    bool m_mediaFetchRunning = false;
    QSet<qint64> m_mediaFetchArrivedMeanwhile;
};
