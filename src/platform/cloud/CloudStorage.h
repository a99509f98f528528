#pragma once

#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/CloudQuery.h"

#include "platform/Uuid.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace velto::platform::cloud {

// What a storage back end keeps of a zone: its name and the change sequence at which it was made,
// so tokens from before a deletion and re-creation are told apart.
struct StoredZone
{
    QString name;
    qint64 createdSequence = 0;
};

// A record as a back end keeps it. Asset values are CloudAsset whose `filePath` is the back end's
// own asset key, not a path.
struct StoredRecord
{
    QString recordType;
    QString recordName;
    QString changeTag;
    qint64 modifiedMs = 0;
    qint64 sequence = 0;
    QVariantMap values;
};

// One entry of a zone's history: a record in its latest state, or the deletion of one.
struct StoredChange
{
    qint64 sequence = 0;
    bool deleted = false;
    QString recordName;
    QString recordType;
    StoredRecord record; // when not deleted
};

// The storage primitives of one unit of work (a read snapshot or a write transaction). The
// semantics of the cloud database (change tags, atomic zones, cascades, tokens) live in
// CloudStoreDatabase on top of these, so the embedded store and the fake share them.
//
// A primitive that fails records the failure and answers an empty result; the unit's runner
// then rolls back and reports InternalError with the message.
class CloudStorageUnit
{
public:
    virtual ~CloudStorageUnit() = default;

    virtual bool hasFailed() const = 0;
    virtual QString failureMessage() const = 0;

    // The store-wide change sequence: the last number handed out, and the next one (write only).
    virtual qint64 currentSequence() = 0;
    virtual qint64 takeSequence() = 0;

    virtual QList<StoredZone> zones() = 0;
    virtual std::optional<StoredZone> zone(const QString &name) = 0;
    virtual void insertZone(const StoredZone &zone) = 0;
    // Removes the zone with its records and history; answers the asset keys it held.
    virtual QStringList deleteZone(const QString &name) = 0;

    // `keys`: none for every field, otherwise only those fields.
    virtual std::optional<StoredRecord> record(const QString &zone, const QString &recordName,
                                               const std::optional<QStringList> &keys = std::nullopt) = 0;
    // Stores the record in full (replacing an earlier one) and forgets an earlier deletion.
    virtual void writeRecord(const QString &zone, const StoredRecord &record) = 0;
    // Removes the record and keeps its deletion in the zone's history at `sequence`.
    virtual void deleteRecord(const QString &zone, const QString &recordName, const QString &recordType,
                              qint64 sequence) = 0;
    // Names of the records of the zone holding a DeleteSelf reference to `targetName`.
    virtual QStringList deleteSelfReferrers(const QString &zone, const QString &targetName) = 0;
    // Records of the type matching the predicate, in record-name order (UTF-8 byte order), after
    // `afterName`, at most `limit`. FieldIn candidates come in their stored form
    // (CloudRecord::normalizedValue); an empty list matches nothing.
    virtual QList<StoredRecord> queryRecords(const QString &zone, const QString &recordType,
                                             const CloudQueryPredicate &predicate, const QString &afterName,
                                             int limit, const std::optional<QStringList> &keys) = 0;
    // Changes with a sequence above `afterSequence`, in sequence order, at most `limit`; deletions
    // only when their sequence is above `deletionsAfter`.
    virtual QList<StoredChange> changes(const QString &zone, qint64 afterSequence, qint64 deletionsAfter, int limit,
                                        const std::optional<QStringList> &keys) = 0;

    virtual QList<CloudSubscription> subscriptions() = 0;
    virtual void writeSubscription(const CloudSubscription &subscription) = 0;
    virtual void deleteSubscription(const QString &subscriptionID) = 0;
};

// The record name of a new account's user record: '_' and 32 lower-case hex digits.
inline QString newUserRecordName()
{
    return QLatin1Char('_') + Uuid::randomString().remove(QLatin1Char('-')).toLower();
}

// A place the cloud database's data lives: the SQLite store folder, or memory for the fake.
//
// Threading: every member may be called from any thread; units run one write at a time.
class CloudStorage
{
public:
    virtual ~CloudStorage() = default;

    // The identity of the store (tokens carry it) and of the account it belongs to.
    virtual QString storeID() const = 0;
    virtual QString userRecordName() const = 0;

    // Runs `unit` on a consistent snapshot.
    virtual CloudError read(const std::function<void(CloudStorageUnit &)> &unit) = 0;
    // Runs `unit` in a transaction, committed unless a primitive failed.
    // `clientID` names the writer, so the other clients of the store are told of the change.
    virtual CloudError write(const QString &clientID, const std::function<void(CloudStorageUnit &)> &unit) = 0;

    // Takes a copy of the file at `sourcePath` and answers its key; none when it cannot be read.
    virtual std::optional<QString> importAsset(const QString &sourcePath) = 0;
    // The file of an asset key (to be copied, never moved).
    virtual QString assetFilePath(const QString &key) const = 0;
    // Assets no longer referenced: removed, soon enough that readers of an older snapshot can
    // still copy them.
    virtual void discardAssets(const QStringList &keys) = 0;
    // Where the private copies of delivered assets are made (on the store's file system, so
    // that moving them away is cheap).
    virtual QString incomingFolder() const = 0;
};

} // namespace velto::platform::cloud
