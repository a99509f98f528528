#include "library/sync/CloudUploadPass.h"

#include "library/QMRDBArticleMediaNeedSync.h"
#include "library/QMRDBCatArticle.h"
#include "library/QMRDBDeleteCKRecordID.h"
#include "library/QMRDBManager.h"
#include "library/QMRWaitForSyncData.h"
#include "library/sync/CloudCategoryMoves.h"
#include "library/sync/CloudMediaComparison.h"
#include "library/sync/CloudSyncState.h"
#include "library/sync/CloudSyncTrace.h"
#include "library/sync/StoredLibraryRows.h"
#include "platform/SqliteDatabase.h"
#include "platform/cloud/CloudDatabase.h"

#include <QSet>

using velto::platform::SqliteDatabase;
using namespace velto::platform::cloud;

CloudUploadPass::CloudUploadPass(const CloudSyncContext &context, std::shared_ptr<QMRDBManager> manager,
                                 CloudRecordMaker maker)
    : m_context(context)
    , m_manager(std::move(manager))
    , m_maker(std::move(maker))
{
}

void CloudUploadPass::start(std::function<void()> ended)
{
    m_ended = std::move(ended);
    if (!m_manager) {
        end(); // no library database to read the rows from: everything stays queued
        return;
    }
    auto self = shared_from_this();
    cloudKitFetchSaveRecordsWithCompletion(
        [self](const QList<CloudRecord> &records, const RecordsByName &queuedByName) {
            self->saveRecords(records, queuedByName);
        });
}

void CloudUploadPass::cloudKitFetchSaveRecordsWithCompletion(FetchCompletion completion)
{
    const QMRWaitForSyncData::Records batch = m_context.queues.fetchObjectsForSync(kBatchSize);
    if (!batch.isEmpty())
        CloudSyncTrace::mark(CloudSyncTrace::kQueueTaken);

    QList<Record> stored;
    const bool read = m_manager->inDatabase([&](SqliteDatabase &db) {
        for (const Record &queued : batch)
            stored.append(StoredLibraryRows::storedRecordWithDB(db, queued));
    });
    if (!read) {
        completion({}, {}); // the records stay in flight until the network tick puts them back
        return;
    }

    QList<qint64> mediaDocuments;
    QMRWaitForSyncData::Records unsent;
    QList<CloudRecord> records;
    QHash<QString, qsizetype> positionByName;
    RecordsByName queuedByName;
    QSet<QString> fetchKeys;
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const Record &queued = batch.at(i);
        if (const auto *marker = dynamic_cast<const QMRDBArticleMediaNeedSync *>(queued.get())) {
            mediaDocuments.append(marker->aid);
            continue;
        }
        const Record &current = stored.at(i);
        const std::optional<CloudRecord> record = current ? m_maker.makeRecord(*current) : std::nullopt;
        if (!record) {
            qCDebug(lcCloudSync) << "out" << queued->ckRecordUUID() << "not sent: no row";
            unsent.append(queued); // gone since it was queued, or nothing to send
            continue;
        }
        const QString name = record->recordID().recordName;
        const auto known = positionByName.constFind(name);
        if (known != positionByName.constEnd()) {
            records[*known] = *record;
        } else {
            positionByName.insert(name, records.size());
            records.append(*record);
        }
        queuedByName.insert(name, current);
        for (const QString &key : CloudRecordMaker::serverCopyKeys(*current))
            fetchKeys.insert(key);
    }
    m_context.queues.finishSyncJobForNowSyncingObjects(unsent);
    if (!mediaDocuments.isEmpty())
        CloudMediaComparison(m_context, m_maker).cloudKitSyncDocsMediaByMediaNeedSyncArr(mediaDocuments, {});

    if (records.isEmpty()) {
        completion({}, queuedByName);
        return;
    }
    FetchRecordsRequest fetch;
    for (const CloudRecord &record : records)
        fetch.recordIDs.append(record.recordID());
    fetch.desiredKeys = QStringList(fetchKeys.cbegin(), fetchKeys.cend());
    // The fetch's error is not examined: records it did not return are saved as built (new).
    fetch.completion = [records, queuedByName, completion](const QHash<CloudRecordID, CloudRecord> &found,
                                                           const CloudError &) {
        QList<CloudRecord> toSave = records;
        for (CloudRecord &record : toSave) {
            const auto server = found.constFind(record.recordID());
            if (server == found.constEnd())
                continue;
            CloudRecord copy = *server;
            CloudRecordMaker::writeLocalValues(*queuedByName.value(record.recordID().recordName), record, copy);
            record = copy;
        }
        completion(toSave, queuedByName);
    };
    m_context.database.fetchRecords(std::move(fetch));
}

QStringList CloudUploadPass::deletionsToSend(QList<CloudRecord> &records, const RecordsByName &queuedByName)
{
    // The pass built its records from the rows before it fetched the server's copies; a row
    // deleted since then is not saved (its deletion goes instead), and one that exists again (a
    // link removed and added back) keeps its cloud copy: that deletion is out of date and is
    // dropped. Rows are read in one unit with the taking of the deletions, so no deletion is
    // committed and queued in between.
    QSet<QString> saving;
    QSet<QString> withdrawn;
    QStringList names;
    QStringList send;
    QMRWaitForSyncData::Records dropped;
    const bool read = m_manager->inDatabase([&](SqliteDatabase &db) {
        for (const CloudRecord &record : std::as_const(records)) {
            const QString &name = record.recordID().recordName;
            const Record queued = queuedByName.value(name);
            (queued && !StoredLibraryRows::storedRecordWithDB(db, queued) ? withdrawn : saving).insert(name);
        }
        names = m_context.queues.fetchWaitForDeleteObjects(saving);
        for (const QString &name : std::as_const(names)) {
            if (StoredLibraryRows::recordNameHasStoredRowWithDB(db, name)) {
                qCDebug(lcCloudSync) << "out deletion" << name << "dropped: row exists";
                dropped.append(std::make_shared<QMRDBDeleteCKRecordID>(name));
            } else {
                send.append(name);
            }
        }
    });
    if (!read) {
        saving.clear();
        for (const CloudRecord &record : std::as_const(records))
            saving.insert(record.recordID().recordName);
        withdrawn.clear();
        send = m_context.queues.fetchWaitForDeleteObjects(saving);
        dropped.clear();
    }
    m_context.queues.finishSyncJobForNowSyncingObjects(dropped);
    if (withdrawn.isEmpty())
        return send;
    // A withdrawn save whose deletion goes now shares its in-flight entry with that deletion;
    // the others are finished here, as a row gone before the pass read it is.
    QMRWaitForSyncData::Records finished;
    records.removeIf([&](const CloudRecord &record) {
        const QString &name = record.recordID().recordName;
        if (!withdrawn.contains(name))
            return false;
        qCDebug(lcCloudSync) << "out" << name << "withdrawn: row deleted since the pass read it";
        if (!send.contains(name))
            finished.append(queuedByName.value(name));
        return true;
    });
    m_context.queues.finishSyncJobForNowSyncingObjects(finished);
    return send;
}

void CloudUploadPass::saveRecords(QList<CloudRecord> records, const RecordsByName &queuedByName)
{
    const QStringList deletions = deletionsToSend(records, queuedByName);
    if (records.isEmpty() && deletions.isEmpty()) {
        end();
        return;
    }

    // Filled by the per-record callbacks and read by the completion; one operation's callbacks
    // never run at the same time.
    struct Outcome
    {
        QMRWaitForSyncData::Records confirmed;
        QMRWaitForSyncData::Records failed;
        QList<CloudCategoryMoves::Placement> placements;
        QMRWaitForSyncData::Records again; // refused only because another record of the batch was
    };
    auto outcome = std::make_shared<Outcome>();
    auto self = shared_from_this();

    // Category links the server has no copy of: placements of documents in categories. Those of
    // documents that lost a link (moves) are compared with the server's links once saved.
    CloudCategoryMoves::noteRemovedLinks(m_context.queues, deletions);
    QSet<QString> newLinks;
    for (const CloudRecord &record : records)
        if (record.recordType() == CloudRecordType::kCatsDocs && record.recordChangeTag().isEmpty())
            newLinks.insert(record.recordID().recordName);

    for (const CloudRecord &record : records)
        qCDebug(lcCloudSync) << "out" << record.recordID().recordName << record.recordChangeTag();
    for (const QString &name : deletions)
        qCDebug(lcCloudSync) << "out deletion" << name;
    ModifyRecordsRequest modify;
    modify.recordsToSave = records;
    // A document's record is deleted only with the document: a change of it made here that
    // reaches the server after another machine's deletion does not bring it back.
    modify.typesNotRecreated = QStringList{CloudRecordType::kDocs};
    for (const QString &name : deletions)
        modify.recordIDsToDelete.append(CloudRecordID{name, m_maker.zone()});
    modify.perRecordSaved = [self, outcome, queuedByName, newLinks](const CloudRecordID &id,
                                                                    const std::optional<CloudRecord> &saved,
                                                                    const CloudError &error) {
        const Record queued = queuedByName.value(id.recordName);
        qCDebug(lcCloudSync) << "out" << id.recordName << "answer" << int(error.code())
                             << (saved ? saved->recordChangeTag() : QString());
        if (!queued)
            return;
        if (error.code() == CloudErrorCode::UnknownItem) {
            // Deleted on the server by another machine (after this pass read it, or a document
            // before this change reached the server): that deletion is fetched at once, and the
            // row it removes here is not sent again. (Kept for a retry all the same: an answer
            // that only looked so must not lose the change.)
            self->m_context.state.isCloudKitSyncChangedFromServer = false;
            self->m_context.state.isCloudKitServerDeletionFetchDue = true;
            if (id.recordName.startsWith(QLatin1String("article-")))
                self->m_context.state.addRefusedAsDeleted(id.recordName);
            outcome->failed.append(queued);
            return;
        }
        if (error.code() == CloudErrorCode::BatchRequestFailed) {
            // Nothing wrong with this one: it goes with the next pass, not after the failed
            // list's wait, which the record at fault waits out alone.
            outcome->again.append(queued);
        } else if (error) {
            self->m_context.handleError(CloudSyncError::fromCloud(error));
            outcome->failed.append(queued);
        } else {
            if (saved)
                self->m_context.state.noteOwnRevision(id.recordName, saved->recordChangeTag());
            outcome->confirmed.append(queued);
            const auto *link = dynamic_cast<const QMRDBCatArticle *>(queued.get());
            if (link && newLinks.contains(id.recordName))
                outcome->placements.append({id.recordName, link->rid, link->aid});
        }
    };
    modify.completion = [self, outcome, deletions, zone = m_maker.zone()](
                            const QList<CloudRecord> &, const QList<CloudRecordID> &deleted, const CloudError &error) {
        CloudSyncTrace::mark(CloudSyncTrace::kUploadModify);
        QMRWaitForSyncData::Records sentDeletions;
        for (const QString &name : deletions)
            sentDeletions.append(std::make_shared<QMRDBDeleteCKRecordID>(name));
        QMRWaitForSyncData::Records deletionsAgain;
        for (const CloudRecordID &id : deleted)
            qCDebug(lcCloudSync) << "out deletion" << id.recordName << "done";
        if (error) {
            qCDebug(lcCloudSync) << "out pass error" << int(error.code()) << error.message();
            self->m_context.handleError(CloudSyncError::fromCloud(error));
            QSet<QString> done;
            for (const CloudRecordID &id : deleted)
                done.insert(id.recordName);
            for (const QString &name : deletions) {
                if (done.contains(name))
                    continue;
                const CloudError itemError = error.partialErrors().value(CloudRecordID{name, zone}.key());
                (itemError.code() == CloudErrorCode::BatchRequestFailed ? deletionsAgain : outcome->failed)
                    .append(std::make_shared<QMRDBDeleteCKRecordID>(name));
            }
        }
        // Failed deletions are on the failed list (or back in line) before they leave the
        // in-flight one.
        if (!outcome->failed.isEmpty())
            self->m_context.queues.addErrorSyncObjects(outcome->failed);
        if (!outcome->again.isEmpty())
            self->m_context.queues.addSyncObjects(outcome->again);
        if (!deletionsAgain.isEmpty())
            self->m_context.queues.addWaitForDeleteObjects(deletionsAgain);
        self->m_context.queues.finishSyncJobForNowSyncingObjects(outcome->again);
        self->m_context.queues.finishSyncJobForNowSyncingObjects(outcome->confirmed);
        self->m_context.queues.finishSyncJobForNowSyncingObjects(sentDeletions);
        const QList<CloudCategoryMoves::Placement> moves =
            CloudCategoryMoves::takeMoves(self->m_context.queues, outcome->placements);
        if (moves.isEmpty()) {
            self->end();
            return;
        }
        // A document placed in a category here may have been moved elsewhere by another machine
        // meanwhile: settled before the pass ends, so no fetch runs in between.
        const QSet<QString> deleting(deletions.cbegin(), deletions.cend());
        std::make_shared<CloudCategoryMoves>(self->m_context, self->m_manager, self->m_maker.zone())
            ->settle(moves, deleting, [self] { self->end(); });
    };
    m_context.database.modifyRecords(std::move(modify));
}

void CloudUploadPass::end()
{
    if (auto ended = std::exchange(m_ended, nullptr))
        ended();
}
