/*
 * Carries one request to save and delete records through to its per-item results. prepare() comes
 * first, importing asset files and checking values outside any storage unit; apply() then works
 * through the request zone by zone inside a unit. Each zone is checked in full before anything in
 * it is written, so it succeeds or fails as a whole without needing a rollback. settle() discards
 * the asset files that ended up unreferenced, and report() passes the outcome to the request's
 * callbacks. Errors and results are kept by an item's position in the request, which ties the
 * steps together.
 */
#include "platform/cloud/RecordsModification.h"

#include <QDateTime>
#include <QSet>

namespace velto::platform::cloud {

namespace {

// Writes the sequence in base 36, so 35 becomes "z" and 100 becomes "2s". Sequences only grow, so
// every save gives a record a new tag.
QString changeTagFor(qint64 sequence)
{
    return QString::number(sequence, 36);
}

} // namespace

RecordsModification::RecordsModification(const ModifyRecordsRequest &request, CloudStorage &storage)
    : m_request(request)
    , m_storage(storage)
    , m_saveErrors(request.recordsToSave.size())
    , m_deleteErrors(request.recordIDsToDelete.size())
    , m_changedValues(request.recordsToSave.size())
    , m_saved(request.recordsToSave.size())
    , m_deleted(request.recordIDsToDelete.size(), false)
{
}

std::optional<CloudError> RecordsModification::invalidRequest(const ModifyRecordsRequest &request)
{
    // Shared by both loops, so a record that is both saved and deleted in one request is refused
    // as well.
    QSet<CloudRecordID> seen;
    auto twice = [](const CloudRecordID &id) {
        return CloudError(CloudErrorCode::InvalidArguments,
                          QStringLiteral("Record %1 is named twice in one request.").arg(id.recordName));
    };
    for (const CloudRecord &record : request.recordsToSave) {
        if (!record.isValid())
            return CloudError(CloudErrorCode::InvalidArguments, QStringLiteral("A record to save has no type or identifier."));
        if (seen.contains(record.recordID()))
            return twice(record.recordID());
        seen.insert(record.recordID());
    }
    for (const CloudRecordID &id : request.recordIDsToDelete) {
        if (!id.isValid())
            return CloudError(CloudErrorCode::InvalidArguments, QStringLiteral("A record to delete has no identifier."));
        if (seen.contains(id))
            return twice(id);
        seen.insert(id);
    }
    return std::nullopt;
}

// Gives each item its own error without stopping at the first, so that report() can name every
// failed one. Nothing in the stored records changes yet.
void RecordsModification::prepare(const RecordFailure &injectedFailure)
{
    for (int i = 0; i < m_request.recordsToSave.size(); ++i) {
        const CloudRecord &record = m_request.recordsToSave[i];
        std::optional<CloudError> failure = injectedFailure(record.recordID());
        // An injected failure wins, and the record's files are then not imported at all.
        if (!failure)
            failure = prepareValues(record, m_changedValues[i]);
        if (failure)
            m_saveErrors[i] = *failure;
    }
    for (int i = 0; i < m_request.recordIDsToDelete.size(); ++i)
        if (std::optional<CloudError> failure = injectedFailure(m_request.recordIDsToDelete[i]))
            m_deleteErrors[i] = *failure;
}

// Fills the values that saveRecords() will merge. On an error the values converted so far stay in
// the map, which lets failZone() find the files already imported for them.
std::optional<CloudError> RecordsModification::prepareValues(const CloudRecord &record, QVariantMap &values)
{
    for (const QString &key : record.changedKeys()) {
        QVariant value = record.value(key);
        if (holdsAsset(value)) {
            const std::optional<QString> imported = m_storage.importAsset(value.value<CloudAsset>().filePath);
            if (!imported)
                return CloudError(CloudErrorCode::AssetFileNotFound,
                                  QStringLiteral("The file of field \"%1\" of record %2 cannot be read.")
                                      .arg(key, record.recordID().recordName));
            // Remembered apart from the values, because settle() must drop all imports if the
            // write fails.
            m_importedAssets.append(*imported);
            // From here on the field holds the storage's key in place of the caller's path.
            value = QVariant::fromValue(CloudAsset{*imported});
        } else if (holdsReference(value)) {
            const CloudReference reference = value.value<CloudReference>();
            // References have to stay within the record's zone; deleteRecords() follows them in
            // that one zone only.
            if (reference.recordID.recordName.isEmpty() || !(reference.recordID.zoneID == record.recordID().zoneID))
                return CloudError(CloudErrorCode::InvalidArguments,
                                  QStringLiteral("Field \"%1\" of record %2 refers to a record of another zone.")
                                      .arg(key, record.recordID().recordName));
        }
        values.insert(key, value); // an invalid value removes the field
    }
    return std::nullopt;
}

// Groups item positions by zone, in the order in which zones first appear. Saves in zones A, B, A
// give a batch for A with positions 0 and 2 and one for B with position 1; deletions join the same
// batches.
QList<RecordsModification::ZoneBatch> RecordsModification::zoneBatches() const
{
    QList<ZoneBatch> batches;
    // The returned reference is good only until the next batch is appended, so callers use it at
    // once.
    auto batchFor = [&batches](const CloudZoneID &zone) -> ZoneBatch & {
        for (ZoneBatch &batch : batches)
            if (batch.zoneID == zone)
                return batch;
        batches.append(ZoneBatch{zone, {}, {}});
        return batches.last();
    };
    for (int i = 0; i < m_request.recordsToSave.size(); ++i)
        batchFor(m_request.recordsToSave[i].recordID().zoneID).saves.append(i);
    for (int i = 0; i < m_request.recordIDsToDelete.size(); ++i)
        batchFor(m_request.recordIDsToDelete[i].zoneID).deletes.append(i);
    return batches;
}

void RecordsModification::apply(CloudStorageUnit &unit, qint64 nowMs)
{
    for (const ZoneBatch &batch : zoneBatches()) {
        QHash<int, StoredRecord> serverCopies;
        // The check has to finish before the first write, since the unit offers no way to undo
        // one. A failed zone does not stop the others.
        if (!checkZone(unit, batch, serverCopies)) {
            failZone(batch);
            continue;
        }
        // Saves come before deletions, so a record saved here with a DeleteSelf reference to one
        // deleted in the same batch is removed with it.
        saveRecords(unit, batch, serverCopies, nowMs);
        deleteRecords(unit, batch);
    }
}

bool RecordsModification::checkZone(CloudStorageUnit &unit, const ZoneBatch &batch,
                                    QHash<int, StoredRecord> &serverCopies)
{
    // Without the zone every item fails, but an error found in prepare() is more specific and is
    // kept.
    if (!unit.zone(batch.zoneID.zoneName)) {
        for (int i : batch.saves)
            if (!m_saveErrors[i])
                m_saveErrors[i] = CloudError(CloudErrorCode::ZoneNotFound);
        for (int i : batch.deletes)
            if (!m_deleteErrors[i])
                m_deleteErrors[i] = CloudError(CloudErrorCode::ZoneNotFound);
        return false;
    }
    bool passed = true;
    for (int i : batch.saves) {
        // Remembers the failure but goes on, so that the remaining records still get errors of
        // their own.
        if (m_saveErrors[i]) {
            passed = false;
            continue;
        }
        const CloudRecord &record = m_request.recordsToSave[i];
        const QString &name = record.recordID().recordName;
        const std::optional<StoredRecord> server = unit.record(batch.zoneID.zoneName, name);
        if (!server) {
            // A record that carries a change tag was fetched, so the server's copy has gone since.
            if (!record.recordChangeTag().isEmpty())
                m_saveErrors[i] = CloudError(CloudErrorCode::UnknownItem,
                                             QStringLiteral("Record %1 was deleted on the server since it was fetched.").arg(name));
        } else if (server->changeTag != record.recordChangeTag()) {
            // Also covers a record created locally under a name that the server already has: its
            // empty tag differs from the stored one. With equal tags nobody has saved the record
            // since it was fetched, so the merge overwrites no unseen change.
            m_saveErrors[i] = CloudError(CloudErrorCode::ServerRecordChanged,
                                         QStringLiteral("Record %1 changed on the server since it was fetched.").arg(name));
        } else if (server->recordType != record.recordType()) {
            m_saveErrors[i] = CloudError(CloudErrorCode::InvalidArguments,
                                         QStringLiteral("Record %1 has type %2 on the server.").arg(name, server->recordType));
        } else {
            // Kept for the merge in saveRecords(). A new record gets no entry there and starts
            // from an empty copy.
            serverCopies.insert(i, *server);
        }
        passed = passed && !m_saveErrors[i];
    }
    // Only errors from prepare() count here; a record that is already gone does not fail its
    // deletion.
    for (int i : batch.deletes)
        passed = passed && !m_deleteErrors[i];
    return passed;
}

// Items that were fine themselves get BatchRequestFailed, which sets them apart from those that
// caused the failure.
void RecordsModification::failZone(const ZoneBatch &batch)
{
    for (int i : batch.saves) {
        if (!m_saveErrors[i])
            m_saveErrors[i] = CloudError(CloudErrorCode::BatchRequestFailed);
        // No record will refer to the files imported for this zone, so they are handed to settle()
        // even though the write as a whole may succeed.
        collectAssets(m_changedValues[i], m_unusedAssets);
    }
    for (int i : batch.deletes)
        if (!m_deleteErrors[i])
            m_deleteErrors[i] = CloudError(CloudErrorCode::BatchRequestFailed);
}

void RecordsModification::saveRecords(CloudStorageUnit &unit, const ZoneBatch &batch,
                                      const QHash<int, StoredRecord> &serverCopies, qint64 nowMs)
{
    for (int i : batch.saves) {
        const CloudRecord &record = m_request.recordsToSave[i];
        // Only the changed keys travel; the server's other fields stay as they are.
        StoredRecord stored = serverCopies.value(i);
        for (auto it = m_changedValues[i].cbegin(); it != m_changedValues[i].cend(); ++it) {
            const QVariant old = stored.values.value(it.key());
            // The old file loses its only use whether the field gets a new value or is removed.
            // For example, a stored a=1, b=2 with a change of b to 3 becomes a=1, b=3.
            if (holdsAsset(old))
                m_unusedAssets.append(assetKey(old));
            if (it.value().isValid())
                stored.values.insert(it.key(), it.value());
            else
                stored.values.remove(it.key());
        }
        stored.recordType = record.recordType();
        stored.recordName = record.recordID().recordName;
        // Each record takes its own number, which gives it a distinct tag and a definite place
        // among the zone's changes.
        stored.sequence = unit.takeSequence();
        stored.changeTag = changeTagFor(stored.sequence);
        stored.modifiedMs = nowMs;
        unit.writeRecord(batch.zoneID.zoneName, stored);
        // The caller gets its own record back with the new tag and time, not the merged one, so
        // server fields it never fetched are not added.
        CloudRecord saved = record;
        saved.markSaved(stored.changeTag, QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC));
        m_saved[i] = saved;
    }
}

void RecordsModification::deleteRecords(CloudStorageUnit &unit, const ZoneBatch &batch)
{
    const QString &zone = batch.zoneID.zoneName;
    QStringList pending;
    for (int i : batch.deletes) {
        pending.append(m_request.recordIDsToDelete[i].recordName);
        m_deleted[i] = true; // also when the server has no such record
    }
    // Breadth first through the DeleteSelf references; `visited` stops reference cycles.
    QSet<QString> visited;
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        if (visited.contains(name))
            continue;
        visited.insert(name);
        const std::optional<StoredRecord> existing = unit.record(zone, name);
        // Ends this branch without taking a sequence or leaving a deletion behind for a name that
        // was not there.
        if (!existing)
            continue;
        collectAssets(existing->values, m_unusedAssets);
        // If B refers to A and C to B, deleting A queues B, and handling B queues C. Each gets its
        // own deletion and sequence, but only the requested names are marked in m_deleted.
        pending += unit.deleteSelfReferrers(zone, name);
        unit.deleteRecord(zone, name, existing->recordType, unit.takeSequence());
    }
}

void RecordsModification::settle(const CloudError &writeError)
{
    // After a failed write the stored records still use their old files, so just the new imports
    // go. After a successful one the replaced, deleted and never used files go instead.
    m_storage.discardAssets(writeError ? m_importedAssets : m_unusedAssets);
}

void RecordsModification::report(const CloudError &writeError) const
{
    QList<CloudRecord> saved;
    QList<CloudRecordID> deleted;
    QHash<QString, CloudError> itemErrors;
    for (int i = 0; i < m_request.recordsToSave.size(); ++i) {
        const CloudRecordID &id = m_request.recordsToSave[i].recordID();
        const std::optional<CloudRecord> result = writeError ? std::nullopt : m_saved[i];
        // A failed write overrides every result from apply(), even for records that had been
        // marked as saved.
        const CloudError error = writeError ? writeError : (result ? CloudError() : m_saveErrors[i]);
        if (result)
            saved.append(*result);
        else
            itemErrors.insert(id.key(), error);
        if (m_request.perRecordSaved)
            m_request.perRecordSaved(id, result, error);
    }
    // Skipped after a failed write: completion then receives that error itself instead of a
    // partial error built from the items.
    for (int i = 0; i < m_request.recordIDsToDelete.size() && !writeError; ++i) {
        if (m_deleted[i])
            deleted.append(m_request.recordIDsToDelete[i]);
        else
            itemErrors.insert(m_request.recordIDsToDelete[i].key(), m_deleteErrors[i]);
    }
    // Called last, after the callbacks for single records.
    if (m_request.completion)
        m_request.completion(saved, deleted, writeError ? writeError : CloudError::partial(itemErrors));
}

} // namespace velto::platform::cloud
