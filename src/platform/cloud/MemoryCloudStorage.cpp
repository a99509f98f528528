/*
 * Keeps one account's zones, records, deletions and subscriptions in plain containers and lets
 * callers work on them in units. read() and write() build a MemoryUnit over the shared state and
 * run the caller's function under the state mutex, so a unit never sees another one halfway.
 * Sequence numbers taken during a write order its changes and mark it as one that other clients
 * must hear of. Once the state is unlocked, write() calls their listeners on its own thread. Asset
 * files lie apart in a temporary folder under random keys.
 */
#include "platform/cloud/MemoryCloudStorage.h"

#include "platform/Uuid.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace velto::platform::cloud {

namespace {

// No key list means all fields, while an empty list means none. Only the values are cut down;
// name, type, sequence and tag stay, and requested keys that the record lacks are left out.
StoredRecord projected(const StoredRecord &record, const std::optional<QStringList> &keys)
{
    if (!keys)
        return record;
    StoredRecord copy = record;
    copy.values.clear();
    for (const QString &key : *keys)
        if (record.values.contains(key))
            copy.values.insert(key, record.values.value(key));
    return copy;
}

bool matches(const StoredRecord &record, const CloudQueryPredicate &predicate)
{
    switch (predicate.kind) {
    case CloudQueryPredicate::Kind::All:
        return true;
    case CloudQueryPredicate::Kind::FieldIn: {
        // A missing field yields an invalid value, which matches no candidate.
        const QVariant value = record.values.value(predicate.key);
        if (!value.isValid())
            return false;
        for (const QVariant &candidate : predicate.values) {
            // QVariant's own comparison converts between numeric types, so without this check an
            // integer 1 would match a double 1.0.
            if (candidate.metaType() != value.metaType())
                continue;
            if (candidate == value)
                return true;
            // References that differ as a whole still match when they name the same record; zone
            // and action are not compared.
            if (holdsReference(value)
                && candidate.value<CloudReference>().recordID.recordName
                       == value.value<CloudReference>().recordID.recordName)
                return true;
        }
        return false;
    }
    case CloudQueryPredicate::Kind::RecordIDIn:
        return std::any_of(predicate.recordIDs.cbegin(), predicate.recordIDs.cend(),
                           [&](const CloudRecordID &id) { return id.recordName == record.recordName; });
    }
    return false;
}

// The view of the state that one read() or write() hands to its function. It holds a reference to
// the state and takes no lock itself, so it must not outlive that call. On a read-only unit the
// first attempted change records a failure and the state stays as it was.
class MemoryUnit : public CloudStorageUnit
{
public:
    MemoryUnit(MemoryCloudStorage::State &state, bool writable)
        : m_state(state)
        , m_writable(writable)
    {
    }

    bool hasFailed() const override { return !m_failure.isEmpty(); }
    QString failureMessage() const override { return m_failure; }
    bool changedData() const { return m_changedData; }

    qint64 currentSequence() override { return m_state.sequence; }
    qint64 takeSequence() override
    {
        if (!writable())
            return 0;
        // Nothing else sets this flag, so a write that takes no sequence, such as one that only
        // stores a subscription, calls no listeners.
        m_changedData = true;
        // Incremented before use: the first change of a fresh storage gets 1, and a reader that
        // starts after 0 sees it.
        return ++m_state.sequence;
    }

    QList<StoredZone> zones() override
    {
        QList<StoredZone> zones;
        for (const auto &[name, data] : m_state.zones)
            zones.append(data.zone);
        return zones;
    }
    std::optional<StoredZone> zone(const QString &name) override
    {
        const auto it = m_state.zones.find(name);
        if (it == m_state.zones.end())
            return std::nullopt;
        return it->second.zone;
    }
    void insertZone(const StoredZone &zone) override
    {
        // Assigns only the zone description, so the records and deletions of a zone that already
        // exists survive.
        if (writable())
            m_state.zones[zone.name].zone = zone;
    }
    QStringList deleteZone(const QString &name) override
    {
        QStringList assets;
        const auto it = m_state.zones.find(name);
        if (!writable() || it == m_state.zones.end())
            return assets;
        // The keys have to be gathered before the erase destroys the records that hold them. The
        // zone's list of deletions goes with it too.
        for (const auto &[key, record] : it->second.records)
            collectAssets(record.values, assets);
        m_state.zones.erase(it);
        return assets;
    }

    std::optional<StoredRecord> record(const QString &zone, const QString &recordName,
                                       const std::optional<QStringList> &keys) override
    {
        MemoryCloudStorage::ZoneData *data = zoneData(zone);
        if (!data)
            return std::nullopt;
        const auto it = data->records.find(recordName.toUtf8());
        if (it == data->records.end())
            return std::nullopt;
        return projected(it->second, keys);
    }
    void writeRecord(const QString &zone, const StoredRecord &record) override
    {
        MemoryCloudStorage::ZoneData *data = zoneData(zone);
        if (!writable() || !data)
            return;
        data->records[record.recordName.toUtf8()] = record;
        // A record written again under a deleted name must drop the old deletion, or changes()
        // would report the name both as present and as deleted.
        data->deletions.remove(record.recordName);
    }
    void deleteRecord(const QString &zone, const QString &recordName, const QString &recordType,
                      qint64 sequence) override
    {
        MemoryCloudStorage::ZoneData *data = zoneData(zone);
        if (!writable() || !data)
            return;
        data->records.erase(recordName.toUtf8());
        // The deletion outlives the record so that changes() can tell clients about it. A later
        // deletion of the same name replaces this entry.
        StoredChange deletion;
        deletion.sequence = sequence;
        deletion.deleted = true;
        deletion.recordName = recordName;
        deletion.recordType = recordType;
        data->deletions.insert(recordName, deletion);
    }
    // Despite its name this removes nothing: it returns the records whose DeleteSelf reference
    // points at the target, and the caller deletes them.
    QStringList deleteSelfReferrers(const QString &zone, const QString &targetName) override
    {
        QStringList names;
        MemoryCloudStorage::ZoneData *data = zoneData(zone);
        if (!data)
            return names;
        for (const auto &[key, record] : data->records) {
            for (const QVariant &value : record.values) {
                if (!holdsReference(value))
                    continue;
                const CloudReference reference = value.value<CloudReference>();
                if (reference.action == CloudReferenceAction::DeleteSelf && reference.recordID.recordName == targetName) {
                    names.append(record.recordName);
                    // One such reference is enough; going on could list the record twice.
                    break;
                }
            }
        }
        return names;
    }
    QList<StoredRecord> queryRecords(const QString &zone, const QString &recordType,
                                     const CloudQueryPredicate &predicate, const QString &afterName, int limit,
                                     const std::optional<QStringList> &keys) override
    {
        QList<StoredRecord> page;
        MemoryCloudStorage::ZoneData *data = zoneData(zone);
        if (!data)
            return page;
        // The page starts strictly after this name: with records a, b and c, a page after b begins
        // at c. The limit counts matching records, not those looked at, so a page shorter than the
        // limit means the zone has been searched to its end.
        const QByteArray after = afterName.toUtf8();
        for (auto it = data->records.upper_bound(after); it != data->records.end() && page.size() < limit; ++it)
            if (it->second.recordType == recordType && matches(it->second, predicate))
                page.append(projected(it->second, keys));
        return page;
    }
    QList<StoredChange> changes(const QString &zone, qint64 afterSequence, qint64 deletionsAfter, int limit,
                                const std::optional<QStringList> &keys) override
    {
        QList<StoredChange> all;
        MemoryCloudStorage::ZoneData *data = zoneData(zone);
        if (!data)
            return all;
        // A record is stored once with its latest sequence, so several edits since the caller's
        // position appear as a single change.
        for (const auto &[key, record] : data->records) {
            if (record.sequence <= afterSequence)
                continue;
            StoredChange change;
            change.sequence = record.sequence;
            change.recordName = record.recordName;
            change.recordType = record.recordType;
            change.record = projected(record, keys);
            all.append(change);
        }
        // Deletions have to pass both bounds. With afterSequence 3 and deletionsAfter 5, a
        // deletion numbered 4 is left out although a record numbered 4 is returned.
        for (const StoredChange &deletion : std::as_const(data->deletions))
            if (deletion.sequence > afterSequence && deletion.sequence > deletionsAfter)
                all.append(deletion);
        // Records come in name order and deletions in hash order, so sorting must precede the cut.
        // Sequences 7, 4 and 9 with a limit of 2 give 4 and 7, and the caller can continue after 7
        // without losing 9.
        std::sort(all.begin(), all.end(),
                  [](const StoredChange &a, const StoredChange &b) { return a.sequence < b.sequence; });
        if (all.size() > limit)
            all.resize(limit);
        return all;
    }

    QList<CloudSubscription> subscriptions() override { return m_state.subscriptions; }
    void writeSubscription(const CloudSubscription &subscription) override
    {
        if (!writable())
            return;
        // Removing the old entry first keeps each identifier in the list once; a rewritten
        // subscription moves to the end.
        deleteSubscription(subscription.subscriptionID);
        m_state.subscriptions.append(subscription);
    }
    void deleteSubscription(const QString &subscriptionID) override
    {
        if (!writable())
            return;
        m_state.subscriptions.removeIf(
            [&](const CloudSubscription &subscription) { return subscription.subscriptionID == subscriptionID; });
    }

private:
    // More than a query: on a read-only unit it records the failure that read() returns as an
    // InternalError, so call it only where a change is intended.
    bool writable()
    {
        if (!m_writable && m_failure.isEmpty())
            m_failure = QStringLiteral("A write was attempted in a read-only unit.");
        return m_writable;
    }
    // Null for an unknown zone. The pointer stays good while other zones come and go, as map nodes
    // do not move, but not past the erasure of its own zone.
    MemoryCloudStorage::ZoneData *zoneData(const QString &zone)
    {
        const auto it = m_state.zones.find(zone);
        return it == m_state.zones.end() ? nullptr : &it->second;
    }

    MemoryCloudStorage::State &m_state;
    const bool m_writable;
    bool m_changedData = false;
    QString m_failure;
};

} // namespace

MemoryCloudStorage::MemoryCloudStorage(QString userRecordName)
    : m_storeID(Uuid::randomString())
    , m_userRecordName(std::move(userRecordName))
{
    // QFile::copy() does not create folders, so importAsset() needs this one in place.
    QDir().mkpath(m_files.filePath(QStringLiteral("assets")));
}

MemoryCloudStorage::~MemoryCloudStorage() = default;

CloudError MemoryCloudStorage::read(const std::function<void(CloudStorageUnit &)> &unit)
{
    // Held for the whole unit. The mutex is not recursive, so the function must not call read() or
    // write() on this storage.
    QMutexLocker lock(&m_mutex);
    MemoryUnit memoryUnit(m_state, false);
    unit(memoryUnit);
    if (memoryUnit.hasFailed())
        return CloudError(CloudErrorCode::InternalError, memoryUnit.failureMessage());
    return {};
}

CloudError MemoryCloudStorage::write(const QString &clientID, const std::function<void(CloudStorageUnit &)> &unit)
{
    bool changedData = false;
    {
        QMutexLocker lock(&m_mutex);
        MemoryUnit memoryUnit(m_state, true);
        unit(memoryUnit);
        changedData = memoryUnit.changedData();
    }
    // The state mutex is already released here, so a listener's work can read the storage. The
    // listener mutex is held during the calls, so a listener must not add or remove listeners
    // itself.
    if (changedData) {
        QMutexLocker lock(&m_listenerMutex);
        for (auto it = m_listeners.cbegin(); it != m_listeners.cend(); ++it)
            if (it.key() != clientID)
                it.value()();
    }
    return {};
}

std::optional<QString> MemoryCloudStorage::importAsset(const QString &sourcePath)
{
    // A fresh key for each import keeps files from colliding, as QFile::copy() refuses to
    // overwrite. The state is not touched, so its mutex is not needed.
    const QString key = Uuid::randomString();
    if (!m_files.isValid() || !QFile::copy(sourcePath, assetFilePath(key)))
        return std::nullopt;
    return key;
}

QString MemoryCloudStorage::assetFilePath(const QString &key) const
{
    return m_files.filePath(QStringLiteral("assets/") + key);
}

void MemoryCloudStorage::discardAssets(const QStringList &)
{
    // Kept until the storage goes: a reader copies assets after its snapshot, and the fake holds
    // little data.
}

QString MemoryCloudStorage::incomingFolder() const
{
    return m_files.filePath(QStringLiteral("incoming"));
}

void MemoryCloudStorage::setCommitListener(const QString &clientID, CommitListener listener)
{
    QMutexLocker lock(&m_listenerMutex);
    m_listeners.insert(clientID, std::move(listener));
}

void MemoryCloudStorage::removeCommitListener(const QString &clientID)
{
    // Waits while write() is calling listeners; once this returns, the removed one is not called
    // again.
    QMutexLocker lock(&m_listenerMutex);
    m_listeners.remove(clientID);
}

} // namespace velto::platform::cloud
