/*
 * Brings the media files of documents to the cloud without sending those it already has. A record
 * is built for each file, the server is asked in chunks which of them it holds, and the rest are
 * saved. The chunks run side by side and share a Run, which counts those still open and collects
 * the documents whose save failed. When the last chunk has ended, the main thread moves the failed
 * documents' markers to the error list and clears the others. The callbacks hold their own copy of
 * the context and do not use the comparison object.
 */
#include "library/sync/CloudMediaComparison.h"

#include "library/QMRDBArticleMediaNeedSync.h"
#include "library/QMRWaitForSyncData.h"
#include "library/sync/CloudSyncState.h"
#include "library/sync/CloudSyncTrace.h"
#include "platform/DispatchGroup.h"
#include "platform/Files.h"
#include "platform/cloud/CloudDatabase.h"

#include <QSet>

#include <mutex>

using velto::platform::DispatchGroup;
using velto::platform::Files;
using namespace velto::platform::cloud;

// One comparison: its documents, the requests still running, and the documents whose upload
// failed (their markers stay in flight).
struct CloudMediaComparison::Run
{
    // Without duplicates, in the order they were asked for.
    QList<qint64> documents;
    // Entered once per chunk and left once on each way a chunk can end.
    DispatchGroup group;
    std::mutex mutex; // guards failedDocuments
    // The files of one document can lie in several chunks; one failed chunk is enough to put it
    // here.
    QSet<qint64> failedDocuments;
};

namespace {

// A server record without "aid" saved by an older version: its name "media-<aid>-<digest>" still
// tells the document; identifiers of real documents are far above 9999.
std::optional<qint64> documentOfMediaRecordName(const QString &recordName)
{
    // "media-1234567-ab12" gives 1234567. "media-1234567" has too few parts, and "media-500-ab12"
    // stays under the limit, so both give nothing, as does a middle part that is no number.
    const QStringList parts = recordName.split(QLatin1Char('-'));
    if (parts.size() < 3)
        return std::nullopt;
    bool ok = false;
    const qint64 aid = parts.at(1).toLongLong(&ok);
    if (!ok || aid <= 9999)
        return std::nullopt;
    return aid;
}

} // namespace

CloudMediaComparison::CloudMediaComparison(const CloudSyncContext &context, CloudRecordMaker maker)
    : m_context(context)
    , m_maker(std::move(maker))
{
}

void CloudMediaComparison::clearDocMediaNeedSyncWithUUIDArrArr(QMRWaitForSyncData &queues,
                                                               const QList<qint64> &documentUUIDs)
{
    if (documentUUIDs.isEmpty())
        return;
    QMRWaitForSyncData::Records markers;
    // The markers are made anew from the identifiers, so the queues have to recognise a marker by
    // its document and not by its address.
    for (qint64 uuid : documentUUIDs)
        markers.append(std::make_shared<QMRDBArticleMediaNeedSync>(uuid));
    queues.finishSyncJobForNowSyncingObjects(markers);
}

// The completion gets true on every path, also when uploads failed: failures show in the queues'
// error list and go to the context's error handler. With nothing to compare it runs at once on the
// calling thread, otherwise on the main thread.
void CloudMediaComparison::cloudKitSyncDocsMediaByMediaNeedSyncArr(const QList<qint64> &documentUUIDs,
                                                                   std::function<void(bool)> completion)
{
    QList<qint64> documents;
    for (qint64 uuid : documentUUIDs)
        if (!documents.contains(uuid))
            documents.append(uuid);
    if (documents.isEmpty()) {
        if (completion)
            completion(true);
        return;
    }

    // Every file of every folder, once per content and document (identical files give one record).
    QList<CloudRecord> records;
    QSet<CloudRecordID> seen;
    for (qint64 aid : documents) {
        const QStringList names = Files::list(m_maker.mediaFolder(aid), true).value_or(QStringList());
        for (const QString &name : names) {
            std::optional<CloudRecord> record = m_maker.makeMediaRecord(aid, name);
            if (record && !seen.contains(record->recordID())) {
                seen.insert(record->recordID());
                records.append(*record);
            }
        }
    }
    // There is no file to send, so the markers are done without asking the server.
    if (records.isEmpty()) {
        clearDocMediaNeedSyncWithUUIDArrArr(m_context.queues, documents);
        if (completion)
            completion(true);
        return;
    }

    auto run = std::make_shared<Run>();
    run->documents = documents;
    // Set before the first request and cleared only after the queues are settled, so it covers the
    // whole run.
    m_context.state.isCloudKitDocsMediaNowSyncing = true;
    for (qsizetype first = 0; first < records.size(); first += kChunkSize) {
        // Entered before the request starts, so a chunk that ends quickly cannot bring the count
        // to zero while others are still to come.
        run->group.enter();
        compareChunk(run, records.mid(first, kChunkSize));
    }
    run->group.notifyMain([context = m_context, run, completion] {
        QList<qint64> finished;
        QMRWaitForSyncData::Records failed;
        {
            std::lock_guard lock(run->mutex);
            for (qint64 uuid : run->documents) {
                if (run->failedDocuments.contains(uuid))
                    failed.append(std::make_shared<QMRDBArticleMediaNeedSync>(uuid));
                else
                    finished.append(uuid);
            }
        }
        context.queues.addErrorSyncObjects(failed);
        clearDocMediaNeedSyncWithUUIDArrArr(context.queues, finished);
        context.state.isCloudKitDocsMediaNowSyncing = false;
        if (completion)
            completion(true);
    });
}

void CloudMediaComparison::compareChunk(const std::shared_ptr<Run> &run, QList<CloudRecord> chunk)
{
    FetchRecordsRequest fetch;
    for (const CloudRecord &record : chunk)
        fetch.recordIDs.append(record.recordID());
    // Just the two small fields are asked for, so the comparison does not download the files.
    fetch.desiredKeys = QStringList{CloudRecordField::kAid, CloudRecordField::kPath};
    // The fetch's error is not examined: records it did not return are sent as they were built.
    fetch.completion = [context = m_context, run, chunk](const QHash<CloudRecordID, CloudRecord> &found,
                                                         const CloudError &) {
        QList<CloudRecord> toSave;
        QSet<qint64> pendingDocuments;
        for (const CloudRecord &built : chunk) {
            const auto server = found.constFind(built.recordID());
            if (server != found.constEnd() && server->contains(CloudRecordField::kAid))
                continue; // the same content is in the cloud already
            CloudRecord record = built;
            if (server != found.constEnd()) {
                // Saved back with the field, without sending the file again.
                record = *server;
                if (const auto aid = documentOfMediaRecordName(record.recordID().recordName))
                    record.setValue(CloudRecordField::kAid, QVariant::fromValue(*aid));
            }
            // Remembers which documents this save carries, since the error below has to be charged
            // to documents and not to single files.
            if (record.contains(CloudRecordField::kAid))
                pendingDocuments.insert(record.value(CloudRecordField::kAid).toLongLong());
            toSave.append(record);
        }
        if (toSave.isEmpty()) {
            run->group.leave();
            return;
        }
        CloudSyncTrace::mark(CloudSyncTrace::kMediaComparison);
        ModifyRecordsRequest modify;
        modify.recordsToSave = toSave;
        modify.completion = [context, run, pendingDocuments](const QList<CloudRecord> &, const QList<CloudRecordID> &,
                                                             const CloudError &error) {
            // An error counts against every document in the save: if files of A and B went
            // together, both keep their markers for another try. The lock is needed because
            // several chunks can end at the same time.
            if (error) {
                qCDebug(lcCloudSync) << "media of" << pendingDocuments << "not sent:" << int(error.code())
                                     << error.message();
                context.handleError(CloudSyncError::fromCloud(error));
                std::lock_guard lock(run->mutex);
                run->failedDocuments.unite(pendingDocuments);
            }
            // Has to come last: leaving may release the final step, which reads failedDocuments.
            run->group.leave();
        };
        context.database.modifyRecords(std::move(modify));
    };
    m_context.database.fetchRecords(std::move(fetch));
}
