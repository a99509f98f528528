#include "platform/cloud/CloudStoreDatabase.h"

#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>

namespace velto::platform::cloud {

namespace {

// The private copies of the assets one operation delivers. They live in a folder of their own
// that is removed with this object, after the operation's completion has returned; whatever the
// receiver moved away by then is kept.
class OperationFiles
{
public:
    explicit OperationFiles(CloudStorage &storage)
        : m_storage(storage)
    {
    }
    OperationFiles(const OperationFiles &) = delete;
    OperationFiles &operator=(const OperationFiles &) = delete;
    ~OperationFiles()
    {
        if (!m_folder.isEmpty())
            QDir(m_folder).removeRecursively();
    }

    std::optional<QString> copyOut(const QString &assetKey)
    {
        if (m_folder.isEmpty()) {
            m_folder = QDir(m_storage.incomingFolder()).filePath(Uuid::randomString());
            if (!QDir().mkpath(m_folder))
                return std::nullopt;
        }
        const QString target = QDir(m_folder).filePath(QString::number(++m_count) + QStringLiteral(".asset"));
        if (!QFile::copy(m_storage.assetFilePath(assetKey), target))
            return std::nullopt;
        return target;
    }

private:
    CloudStorage &m_storage;
    QString m_folder;
    int m_count = 0;
};

QString changeTagFor(qint64 sequence)
{
    return QString::number(sequence, 36);
}

bool isAsset(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<CloudAsset>();
}

QString assetKey(const QVariant &value)
{
    return isAsset(value) ? value.value<CloudAsset>().filePath : QString();
}

// The client's form of a stored record; none when one of its assets cannot be copied out (a
// record must never arrive without a file it has: the engine would take that as "no file").
std::optional<CloudRecord> toCloudRecord(const StoredRecord &stored, const CloudZoneID &zoneID, OperationFiles &files)
{
    QVariantMap values;
    for (auto it = stored.values.cbegin(); it != stored.values.cend(); ++it) {
        QVariant value = it.value();
        if (isAsset(value)) {
            const std::optional<QString> copy = files.copyOut(assetKey(value));
            if (!copy)
                return std::nullopt;
            value = QVariant::fromValue(CloudAsset{*copy});
        } else if (value.metaType() == QMetaType::fromType<CloudReference>()) {
            CloudReference reference = value.value<CloudReference>();
            reference.recordID.zoneID = zoneID;
            value = QVariant::fromValue(reference);
        }
        values.insert(it.key(), value);
    }
    return CloudRecord::fromServer(stored.recordType, CloudRecordID{stored.recordName, zoneID}, std::move(values),
                                   stored.changeTag, QDateTime::fromMSecsSinceEpoch(stored.modifiedMs, Qt::UTC));
}

CloudError notAuthenticated()
{
    return CloudError(CloudErrorCode::NotAuthenticated);
}

CloudError unreadableAsset(const CloudRecordID &id)
{
    return CloudError(CloudErrorCode::InternalError,
                      QStringLiteral("An asset of record %1 cannot be read from the store.").arg(id.recordName));
}

// The writes of one zone in a modify request, in request order.
struct ZoneBatch
{
    CloudZoneID zoneID;
    QList<int> saves;   // indexes into recordsToSave
    QList<int> deletes; // indexes into recordIDsToDelete
};

QList<ZoneBatch> groupByZone(const ModifyRecordsRequest &request)
{
    QList<ZoneBatch> batches;
    auto batchFor = [&batches](const CloudZoneID &zone) -> ZoneBatch & {
        for (ZoneBatch &batch : batches)
            if (batch.zoneID == zone)
                return batch;
        batches.append(ZoneBatch{zone, {}, {}});
        return batches.last();
    };
    for (int i = 0; i < request.recordsToSave.size(); ++i)
        batchFor(request.recordsToSave[i].recordID().zoneID).saves.append(i);
    for (int i = 0; i < request.recordIDsToDelete.size(); ++i)
        batchFor(request.recordIDsToDelete[i].zoneID).deletes.append(i);
    return batches;
}

// A request the store cannot take at all: invalid identifiers, or one record named twice.
std::optional<CloudError> invalidModifyRequest(const ModifyRecordsRequest &request)
{
    QSet<CloudRecordID> seen;
    for (const CloudRecord &record : request.recordsToSave) {
        if (!record.isValid())
            return CloudError(CloudErrorCode::InvalidArguments, QStringLiteral("A record to save has no type or identifier."));
        if (seen.contains(record.recordID()))
            return CloudError(CloudErrorCode::InvalidArguments,
                              QStringLiteral("Record %1 is named twice in one request.").arg(record.recordID().recordName));
        seen.insert(record.recordID());
    }
    for (const CloudRecordID &id : request.recordIDsToDelete) {
        if (!id.isValid())
            return CloudError(CloudErrorCode::InvalidArguments, QStringLiteral("A record to delete has no identifier."));
        if (seen.contains(id))
            return CloudError(CloudErrorCode::InvalidArguments,
                              QStringLiteral("Record %1 is named twice in one request.").arg(id.recordName));
        seen.insert(id);
    }
    return std::nullopt;
}

} // namespace

CloudStoreDatabase::CloudStoreDatabase(NotificationCenter *center, Options options)
    : m_center(center ? center : &NotificationCenter::defaultCenter())
    , m_options(options)
    , m_clientID(Uuid::randomString())
{
    // Enough workers that a callback waiting on another operation cannot starve the pool.
    m_pool.setMaxThreadCount(16);
}

CloudStoreDatabase::~CloudStoreDatabase()
{
    m_pool.waitForDone();
}

void CloudStoreDatabase::waitForOperations()
{
    m_pool.waitForDone();
}

void CloudStoreDatabase::runAsync(std::function<void()> work)
{
    m_pool.start(std::move(work));
}

std::optional<CloudError> CloudStoreDatabase::injectedFailure(CloudOperation)
{
    return std::nullopt;
}

std::optional<CloudError> CloudStoreDatabase::injectedRecordFailure(CloudOperation, const CloudRecordID &)
{
    return std::nullopt;
}

std::optional<CloudError> CloudStoreDatabase::operationPrecheck(CloudOperation operation,
                                                                std::shared_ptr<CloudStorage> &storage)
{
    if (std::optional<CloudError> injected = injectedFailure(operation))
        return injected;
    storage = currentStorage();
    if (storage)
        return std::nullopt;
    // No usable account: say why when the account status knows (a store that cannot be opened).
    CloudError statusError;
    accountStatus(statusError);
    return statusError ? statusError : notAuthenticated();
}

void CloudStoreDatabase::postPushes(CloudStorage &storage)
{
    QList<CloudSubscription> subscriptions;
    storage.read([&](CloudStorageUnit &unit) { subscriptions = unit.subscriptions(); });
    for (const CloudSubscription &subscription : subscriptions)
        m_center->post(kPushNotification, this, {{kPushSubscriptionIDKey, subscription.subscriptionID}});
}

void CloudStoreDatabase::postAccountChanged()
{
    runAsync([this] { m_center->post(kAccountChangedNotification, this); });
}

// --- Account -------------------------------------------------------------------------------------

void CloudStoreDatabase::fetchAccountStatus(std::function<void(CloudAccountStatus, const CloudError &)> completion)
{
    runAsync([this, completion = std::move(completion)] {
        if (std::optional<CloudError> injected = injectedFailure(CloudOperation::AccountStatus)) {
            completion(CloudAccountStatus::CouldNotDetermine, *injected);
            return;
        }
        CloudError error;
        const CloudAccountStatus status = accountStatus(error);
        completion(status, error);
    });
}

void CloudStoreDatabase::fetchUserRecordID(
    std::function<void(const std::optional<CloudRecordID> &, const CloudError &)> completion)
{
    runAsync([this, completion = std::move(completion)] {
        std::shared_ptr<CloudStorage> storage;
        if (std::optional<CloudError> failure = operationPrecheck(CloudOperation::UserRecordID, storage)) {
            completion(std::nullopt, *failure);
            return;
        }
        completion(CloudRecordID{storage->userRecordName(), CloudZoneID{QStringLiteral("_defaultZone")}}, {});
    });
}

// --- Zones ---------------------------------------------------------------------------------------

void CloudStoreDatabase::fetchAllZones(std::function<void(const QList<CloudZoneID> &, const CloudError &)> completion)
{
    runAsync([this, completion = std::move(completion)] {
        std::shared_ptr<CloudStorage> storage;
        if (std::optional<CloudError> failure = operationPrecheck(CloudOperation::FetchAllZones, storage)) {
            completion({}, *failure);
            return;
        }
        QList<CloudZoneID> zones;
        const CloudError error = storage->read([&](CloudStorageUnit &unit) {
            for (const StoredZone &zone : unit.zones())
                zones.append(CloudZoneID{zone.name});
        });
        completion(error ? QList<CloudZoneID>() : zones, error);
    });
}

void CloudStoreDatabase::modifyZones(
    const QList<CloudZoneID> &zonesToSave, const QList<CloudZoneID> &zonesToDelete,
    std::function<void(const QList<CloudZoneID> &, const QList<CloudZoneID> &, const CloudError &)> completion)
{
    runAsync([this, zonesToSave, zonesToDelete, completion = std::move(completion)] {
        std::shared_ptr<CloudStorage> storage;
        if (std::optional<CloudError> failure = operationPrecheck(CloudOperation::ModifyZones, storage)) {
            completion({}, {}, *failure);
            return;
        }
        for (const CloudZoneID &zone : zonesToSave + zonesToDelete) {
            if (!zone.isValid()) {
                completion({}, {}, CloudError(CloudErrorCode::InvalidArguments, QStringLiteral("A zone has no name.")));
                return;
            }
        }
        QStringList freedAssets;
        const CloudError error = storage->write(m_clientID, [&](CloudStorageUnit &unit) {
            for (const CloudZoneID &zone : zonesToSave)
                if (!unit.zone(zone.zoneName))
                    unit.insertZone(StoredZone{zone.zoneName, unit.takeSequence()});
            for (const CloudZoneID &zone : zonesToDelete) {
                if (unit.zone(zone.zoneName)) {
                    freedAssets += unit.deleteZone(zone.zoneName);
                    unit.takeSequence(); // a deletion is a change the other clients hear of
                }
            }
            return true;
        });
        if (error) {
            completion({}, {}, error);
            return;
        }
        storage->discardAssets(freedAssets);
        completion(zonesToSave, zonesToDelete, {});
    });
}

// --- Records -------------------------------------------------------------------------------------

void CloudStoreDatabase::fetchRecords(FetchRecordsRequest request)
{
    runAsync([this, request = std::move(request)] {
        std::shared_ptr<CloudStorage> storage;
        if (std::optional<CloudError> failure = operationPrecheck(CloudOperation::FetchRecords, storage)) {
            if (request.completion)
                request.completion({}, *failure);
            return;
        }
        struct Item
        {
            CloudRecordID id;
            std::optional<StoredRecord> stored;
            CloudError error;
        };
        QList<Item> items;
        for (const CloudRecordID &id : request.recordIDs)
            items.append(Item{id, std::nullopt, {}});
        const CloudError readError = storage->read([&](CloudStorageUnit &unit) {
            for (Item &item : items) {
                if (!item.id.isValid()) {
                    item.error = CloudError(CloudErrorCode::InvalidArguments);
                } else if (!unit.zone(item.id.zoneID.zoneName)) {
                    item.error = CloudError(CloudErrorCode::ZoneNotFound);
                } else {
                    item.stored = unit.record(item.id.zoneID.zoneName, item.id.recordName, request.desiredKeys);
                    if (!item.stored)
                        item.error = CloudError(CloudErrorCode::UnknownItem,
                                                QStringLiteral("Record %1 does not exist.").arg(item.id.recordName));
                }
            }
        });
        if (readError) {
            if (request.completion)
                request.completion({}, readError);
            return;
        }
        OperationFiles files(*storage);
        QHash<CloudRecordID, CloudRecord> found;
        QHash<QString, CloudError> itemErrors;
        for (Item &item : items) {
            std::optional<CloudRecord> record;
            if (std::optional<CloudError> injected = injectedRecordFailure(CloudOperation::FetchRecords, item.id))
                item.error = *injected;
            else if (item.stored && !(record = toCloudRecord(*item.stored, item.id.zoneID, files)))
                item.error = unreadableAsset(item.id);
            if (item.error)
                itemErrors.insert(item.id.key(), item.error);
            else
                found.insert(item.id, *record);
            if (request.perRecord)
                request.perRecord(item.id, item.error ? std::nullopt : record, item.error);
        }
        if (request.completion)
            request.completion(found, CloudError::partial(itemErrors));
    });
}

void CloudStoreDatabase::modifyRecords(ModifyRecordsRequest request)
{
    runAsync([this, request = std::move(request)] {
        auto finish = [&request](const QList<CloudRecord> &saved, const QList<CloudRecordID> &deleted,
                                 const CloudError &error) {
            if (request.completion)
                request.completion(saved, deleted, error);
        };
        std::shared_ptr<CloudStorage> storage;
        if (std::optional<CloudError> failure = operationPrecheck(CloudOperation::ModifyRecords, storage)) {
            finish({}, {}, *failure);
            return;
        }
        if (std::optional<CloudError> invalid = invalidModifyRequest(request)) {
            finish({}, {}, *invalid);
            return;
        }

        const int saveCount = request.recordsToSave.size();
        QList<CloudError> saveErrors(saveCount);
        QList<CloudError> deleteErrors(request.recordIDsToDelete.size());
        // Values as stored: assets imported into the store up front, outside the transaction, so
        // the write lock is not held while files are copied.
        QList<QVariantMap> changedValues(saveCount);
        QStringList importedAssets;
        for (int i = 0; i < saveCount; ++i) {
            const CloudRecord &record = request.recordsToSave[i];
            if (std::optional<CloudError> injected = injectedRecordFailure(CloudOperation::ModifyRecords, record.recordID())) {
                saveErrors[i] = *injected;
                continue;
            }
            for (const QString &key : record.changedKeys()) {
                QVariant value = record.value(key);
                if (isAsset(value)) {
                    const std::optional<QString> imported = storage->importAsset(value.value<CloudAsset>().filePath);
                    if (!imported) {
                        saveErrors[i] = CloudError(CloudErrorCode::AssetFileNotFound,
                                                   QStringLiteral("The file of field \"%1\" of record %2 cannot be read.")
                                                       .arg(key, record.recordID().recordName));
                        break;
                    }
                    importedAssets.append(*imported);
                    value = QVariant::fromValue(CloudAsset{*imported});
                } else if (value.metaType() == QMetaType::fromType<CloudReference>()) {
                    const CloudReference reference = value.value<CloudReference>();
                    if (reference.recordID.recordName.isEmpty()
                        || !(reference.recordID.zoneID == record.recordID().zoneID)) {
                        saveErrors[i] = CloudError(CloudErrorCode::InvalidArguments,
                                                   QStringLiteral("Field \"%1\" of record %2 refers to a record of another zone.")
                                                       .arg(key, record.recordID().recordName));
                        break;
                    }
                }
                changedValues[i].insert(key, value); // an invalid value removes the field
            }
        }
        for (int i = 0; i < request.recordIDsToDelete.size(); ++i)
            if (std::optional<CloudError> injected
                = injectedRecordFailure(CloudOperation::ModifyRecords, request.recordIDsToDelete[i]))
                deleteErrors[i] = *injected;

        const QList<ZoneBatch> batches = groupByZone(request);
        QList<std::optional<CloudRecord>> savedRecords(saveCount);
        QList<bool> deletedOk(request.recordIDsToDelete.size(), false);
        QStringList freedAssets;
        QStringList assetsOfFailedZones;
        const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();

        const CloudError writeError = storage->write(m_clientID, [&](CloudStorageUnit &unit) {
            for (const ZoneBatch &batch : batches) {
                const QString zone = batch.zoneID.zoneName;
                QHash<int, StoredRecord> serverCopies;
                bool zoneFailed = false;
                if (!unit.zone(zone)) {
                    for (int i : batch.saves)
                        if (!saveErrors[i])
                            saveErrors[i] = CloudError(CloudErrorCode::ZoneNotFound);
                    for (int i : batch.deletes)
                        if (!deleteErrors[i])
                            deleteErrors[i] = CloudError(CloudErrorCode::ZoneNotFound);
                    zoneFailed = true;
                }
                for (int i : batch.saves) {
                    if (zoneFailed || saveErrors[i]) {
                        zoneFailed = true;
                        continue;
                    }
                    const CloudRecord &record = request.recordsToSave[i];
                    const std::optional<StoredRecord> server = unit.record(zone, record.recordID().recordName);
                    if (server) {
                        if (server->changeTag != record.recordChangeTag())
                            saveErrors[i] = CloudError(CloudErrorCode::ServerRecordChanged,
                                                       QStringLiteral("Record %1 changed on the server since it was fetched.")
                                                           .arg(record.recordID().recordName));
                        else if (server->recordType != record.recordType())
                            saveErrors[i] = CloudError(CloudErrorCode::InvalidArguments,
                                                       QStringLiteral("Record %1 has type %2 on the server.")
                                                           .arg(record.recordID().recordName, server->recordType));
                        else
                            serverCopies.insert(i, *server);
                    } else if (!record.recordChangeTag().isEmpty()) {
                        saveErrors[i] = CloudError(CloudErrorCode::UnknownItem,
                                                   QStringLiteral("Record %1 was deleted on the server since it was fetched.")
                                                       .arg(record.recordID().recordName));
                    }
                    zoneFailed = zoneFailed || saveErrors[i];
                }
                for (int i : batch.deletes)
                    zoneFailed = zoneFailed || deleteErrors[i];

                if (zoneFailed) {
                    // The zone's changes go all together or not at all.
                    for (int i : batch.saves) {
                        if (!saveErrors[i])
                            saveErrors[i] = CloudError(CloudErrorCode::BatchRequestFailed);
                        for (const QVariant &value : changedValues[i])
                            if (isAsset(value))
                                assetsOfFailedZones.append(assetKey(value));
                    }
                    for (int i : batch.deletes)
                        if (!deleteErrors[i])
                            deleteErrors[i] = CloudError(CloudErrorCode::BatchRequestFailed);
                    continue;
                }

                for (int i : batch.saves) {
                    const CloudRecord &record = request.recordsToSave[i];
                    StoredRecord stored = serverCopies.value(i);
                    for (auto it = changedValues[i].cbegin(); it != changedValues[i].cend(); ++it) {
                        const QVariant old = stored.values.value(it.key());
                        if (isAsset(old))
                            freedAssets.append(assetKey(old));
                        if (it.value().isValid())
                            stored.values.insert(it.key(), it.value());
                        else
                            stored.values.remove(it.key());
                    }
                    stored.recordType = record.recordType();
                    stored.recordName = record.recordID().recordName;
                    stored.sequence = unit.takeSequence();
                    stored.changeTag = changeTagFor(stored.sequence);
                    stored.modifiedMs = nowMs;
                    unit.writeRecord(zone, stored);
                    CloudRecord saved = record;
                    saved.markSaved(stored.changeTag, QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC));
                    savedRecords[i] = saved;
                }

                // Deletions, with the records that refer to a deleted one with DeleteSelf.
                QStringList pending;
                for (int i : batch.deletes) {
                    pending.append(request.recordIDsToDelete[i].recordName);
                    deletedOk[i] = true;
                }
                QSet<QString> visited;
                while (!pending.isEmpty()) {
                    const QString name = pending.takeFirst();
                    if (visited.contains(name))
                        continue;
                    visited.insert(name);
                    const std::optional<StoredRecord> existing = unit.record(zone, name);
                    if (!existing)
                        continue;
                    for (const QVariant &value : existing->values)
                        if (isAsset(value))
                            freedAssets.append(assetKey(value));
                    pending += unit.deleteSelfReferrers(zone, name);
                    unit.deleteRecord(zone, name, existing->recordType, unit.takeSequence());
                }
            }
            return true;
        });

        if (writeError) {
            storage->discardAssets(importedAssets);
            for (int i = 0; i < saveCount; ++i)
                if (request.perRecordSaved)
                    request.perRecordSaved(request.recordsToSave[i].recordID(), std::nullopt, writeError);
            finish({}, {}, writeError);
            return;
        }
        storage->discardAssets(freedAssets + assetsOfFailedZones);

        QList<CloudRecord> saved;
        QList<CloudRecordID> deleted;
        QHash<QString, CloudError> itemErrors;
        for (int i = 0; i < saveCount; ++i) {
            const CloudRecordID &id = request.recordsToSave[i].recordID();
            if (savedRecords[i])
                saved.append(*savedRecords[i]);
            else
                itemErrors.insert(id.key(), saveErrors[i]);
            if (request.perRecordSaved)
                request.perRecordSaved(id, savedRecords[i], savedRecords[i] ? CloudError() : saveErrors[i]);
        }
        for (int i = 0; i < request.recordIDsToDelete.size(); ++i) {
            if (deletedOk[i])
                deleted.append(request.recordIDsToDelete[i]);
            else
                itemErrors.insert(request.recordIDsToDelete[i].key(), deleteErrors[i]);
        }
        finish(saved, deleted, CloudError::partial(itemErrors));
    });
}

void CloudStoreDatabase::query(QueryRequest request)
{
    runAsync([this, request = std::move(request)] {
        auto finish = [&request](const std::optional<CloudQueryCursor> &cursor, const CloudError &error) {
            if (request.completion)
                request.completion(cursor, error);
        };
        std::shared_ptr<CloudStorage> storage;
        if (std::optional<CloudError> failure = operationPrecheck(CloudOperation::Query, storage)) {
            finish(std::nullopt, *failure);
            return;
        }
        CloudQueryCursor position = request.cursor.value_or(
            CloudQueryCursor{request.recordType, request.zoneID, request.predicate, request.desiredKeys, QString()});
        if (position.recordType.isEmpty() || !position.zoneID.isValid()
            || (position.predicate.kind == CloudQueryPredicate::Kind::FieldIn && position.predicate.key.isEmpty())) {
            finish(std::nullopt, CloudError(CloudErrorCode::InvalidArguments,
                                            QStringLiteral("A query needs a record type, a zone and a field name.")));
            return;
        }
        if (position.predicate.kind == CloudQueryPredicate::Kind::RecordIDIn)
            position.predicate.recordIDs.removeIf(
                [&](const CloudRecordID &id) { return !(id.zoneID == position.zoneID); });
        const int limit = request.resultsLimit > 0 ? request.resultsLimit : m_options.queryPageSize;
        bool zoneFound = false;
        QList<StoredRecord> page;
        const CloudError readError = storage->read([&](CloudStorageUnit &unit) {
            zoneFound = unit.zone(position.zoneID.zoneName).has_value();
            if (zoneFound)
                page = unit.queryRecords(position.zoneID.zoneName, position.recordType, position.predicate,
                                         position.afterRecordName, limit + 1, position.desiredKeys);
        });
        if (readError || !zoneFound) {
            finish(std::nullopt, readError ? readError : CloudError(CloudErrorCode::ZoneNotFound));
            return;
        }
        const bool more = page.size() > limit;
        if (more)
            page.resize(limit);
        OperationFiles files(*storage);
        for (const StoredRecord &stored : page) {
            const std::optional<CloudRecord> record = toCloudRecord(stored, position.zoneID, files);
            if (!record) {
                finish(std::nullopt, unreadableAsset(CloudRecordID{stored.recordName, position.zoneID}));
                return;
            }
            if (request.recordMatched)
                request.recordMatched(*record);
        }
        if (!more) {
            finish(std::nullopt, {});
            return;
        }
        position.afterRecordName = page.last().recordName;
        finish(position, {});
    });
}

void CloudStoreDatabase::fetchZoneChanges(ZoneChangesRequest request)
{
    runAsync([this, request = std::move(request)] {
        const CloudZoneID zoneID = request.zoneID;
        auto finish = [&](const std::optional<CloudChangeToken> &token, const CloudError &error) {
            if (request.zoneCompleted)
                request.zoneCompleted(zoneID, token, false, error);
            if (request.completion)
                request.completion(error);
        };
        std::shared_ptr<CloudStorage> storage;
        if (std::optional<CloudError> failure = operationPrecheck(CloudOperation::ZoneChanges, storage)) {
            finish(std::nullopt, *failure);
            return;
        }
        if (!zoneID.isValid()) {
            finish(std::nullopt, CloudError(CloudErrorCode::InvalidArguments, QStringLiteral("The zone has no name.")));
            return;
        }
        const std::optional<CloudChangeToken> &since = request.previousToken;
        if (since && (since->storeID() != storage->storeID() || since->zoneName() != zoneID.zoneName)) {
            finish(std::nullopt, CloudError(CloudErrorCode::ChangeTokenExpired,
                                            QStringLiteral("The change token belongs to another store or zone.")));
            return;
        }

        qint64 after = since ? since->sequence() : 0;
        std::optional<qint64> deletionsAfter;
        if (since)
            deletionsAfter = since->sequence();
        OperationFiles files(*storage);
        for (;;) {
            QList<StoredChange> batch;
            qint64 current = 0;
            CloudError zoneError;
            const CloudError readError = storage->read([&](CloudStorageUnit &unit) {
                const std::optional<StoredZone> zone = unit.zone(zoneID.zoneName);
                current = unit.currentSequence();
                if (!zone) {
                    zoneError = CloudError(CloudErrorCode::ZoneNotFound);
                    return;
                }
                if (since && (since->sequence() < zone->createdSequence || since->sequence() > current)) {
                    zoneError = CloudError(CloudErrorCode::ChangeTokenExpired,
                                           QStringLiteral("The zone was deleted and made again since the token."));
                    return;
                }
                // A fetch from the beginning has no deletions to report, except those made while
                // it runs, of records it may already have delivered.
                if (!deletionsAfter)
                    deletionsAfter = current;
                // One change more than a batch tells whether another batch follows.
                batch = unit.changes(zoneID.zoneName, after, *deletionsAfter, m_options.changesBatchSize + 1,
                                     request.desiredKeys);
            });
            if (readError || zoneError) {
                finish(std::nullopt, readError ? readError : zoneError);
                return;
            }
            const bool moreFollow = batch.size() > m_options.changesBatchSize;
            if (moreFollow)
                batch.resize(m_options.changesBatchSize);
            for (const StoredChange &change : batch) {
                const CloudRecordID id{change.recordName, zoneID};
                if (change.deleted) {
                    if (request.recordDeleted)
                        request.recordDeleted(id, change.recordType);
                    continue;
                }
                const std::optional<CloudRecord> record = toCloudRecord(change.record, zoneID, files);
                if (!record) {
                    finish(std::nullopt, unreadableAsset(id));
                    return;
                }
                if (request.recordChanged)
                    request.recordChanged(*record);
            }
            if (!moreFollow) {
                finish(CloudChangeToken(storage->storeID(), zoneID.zoneName, std::max(current, after)), {});
                return;
            }
            after = batch.last().sequence;
            if (request.tokenUpdated)
                request.tokenUpdated(zoneID, CloudChangeToken(storage->storeID(), zoneID.zoneName, after));
        }
    });
}

// --- Subscriptions -------------------------------------------------------------------------------

void CloudStoreDatabase::fetchSubscription(
    const QString &subscriptionID,
    std::function<void(const std::optional<CloudSubscription> &, const CloudError &)> completion)
{
    runAsync([this, subscriptionID, completion = std::move(completion)] {
        std::shared_ptr<CloudStorage> storage;
        if (std::optional<CloudError> failure = operationPrecheck(CloudOperation::FetchSubscription, storage)) {
            completion(std::nullopt, *failure);
            return;
        }
        std::optional<CloudSubscription> found;
        const CloudError error = storage->read([&](CloudStorageUnit &unit) {
            for (const CloudSubscription &subscription : unit.subscriptions())
                if (subscription.subscriptionID == subscriptionID)
                    found = subscription;
        });
        if (error)
            completion(std::nullopt, error);
        else if (!found)
            completion(std::nullopt, CloudError(CloudErrorCode::UnknownItem,
                                                QStringLiteral("Subscription %1 does not exist.").arg(subscriptionID)));
        else
            completion(found, {});
    });
}

void CloudStoreDatabase::modifySubscriptions(
    const QList<CloudSubscription> &toSave, const QStringList &idsToDelete,
    std::function<void(const QList<CloudSubscription> &, const QStringList &, const CloudError &)> completion)
{
    runAsync([this, toSave, idsToDelete, completion = std::move(completion)] {
        std::shared_ptr<CloudStorage> storage;
        if (std::optional<CloudError> failure = operationPrecheck(CloudOperation::ModifySubscriptions, storage)) {
            completion({}, {}, *failure);
            return;
        }
        for (const CloudSubscription &subscription : toSave) {
            if (subscription.subscriptionID.isEmpty()) {
                completion({}, {}, CloudError(CloudErrorCode::InvalidArguments,
                                              QStringLiteral("A subscription has no identifier.")));
                return;
            }
        }
        const CloudError error = storage->write(m_clientID, [&](CloudStorageUnit &unit) {
            for (const CloudSubscription &subscription : toSave)
                unit.writeSubscription(subscription);
            for (const QString &id : idsToDelete)
                unit.deleteSubscription(id);
            return true;
        });
        if (error)
            completion({}, {}, error);
        else
            completion(toSave, idsToDelete, {});
    });
}

} // namespace velto::platform::cloud
