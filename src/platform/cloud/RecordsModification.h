#pragma once

#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/CloudStorage.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace velto::platform::cloud {

// One modify request worked through for CloudStoreDatabase.
//
// 1. prepare(): per-record injected failures, and the assets of changed fields imported into the
//    storage up front, so the write lock is not held while files are copied.
// 2. apply(), inside one write transaction: zone by zone, every save is checked against the
//    server's copy (change tag, type) and, when the whole zone passes, its saves are merged onto
//    the server copies (only changed keys) and its deletions made with their DeleteSelf
//    referrers; otherwise nothing of the zone is written and its other items fail with
//    BatchRequestFailed.
// 3. settle() gives the storage back the assets nobody refers to any more, and report() calls
//    the request's callbacks.
class RecordsModification
{
public:
    using RecordFailure = std::function<std::optional<CloudError>(const CloudRecordID &)>;

    RecordsModification(const ModifyRecordsRequest &request, CloudStorage &storage);

    // The request as a whole cannot be taken: an invalid identifier, or a record named twice.
    static std::optional<CloudError> invalidRequest(const ModifyRecordsRequest &request);
    void prepare(const RecordFailure &injectedFailure);
    void apply(CloudStorageUnit &unit, qint64 nowMs);
    void settle(const CloudError &writeError);
    void report(const CloudError &writeError) const;

private:
    struct ZoneBatch
    {
        CloudZoneID zoneID;
        QList<int> saves;   // indexes into recordsToSave
        QList<int> deletes; // indexes into recordIDsToDelete
    };

    QList<ZoneBatch> zoneBatches() const;
    bool checkZone(CloudStorageUnit &unit, const ZoneBatch &batch, QHash<int, StoredRecord> &serverCopies);
    void failZone(const ZoneBatch &batch);
    void saveRecords(CloudStorageUnit &unit, const ZoneBatch &batch, const QHash<int, StoredRecord> &serverCopies,
                     qint64 nowMs);
    void deleteRecords(CloudStorageUnit &unit, const ZoneBatch &batch);
    std::optional<CloudError> prepareValues(const CloudRecord &record, QVariantMap &values);

    const ModifyRecordsRequest &m_request;
    CloudStorage &m_storage;

    QList<CloudError> m_saveErrors;
    QList<CloudError> m_deleteErrors;
    QList<QVariantMap> m_changedValues; // per save: the changed keys' values as stored (invalid: removed)
    QList<std::optional<CloudRecord>> m_saved;
    QList<bool> m_deleted;
    QStringList m_importedAssets;
    QStringList m_unusedAssets; // freed by the writes, or imported for zones that failed
};

} // namespace velto::platform::cloud
