/*
 * Carries out the cloud database's operations on a CloudStorage. Each fetch, query or modification
 * is queued on the object's own thread pool and answers through callbacks on a worker thread.
 * Operations that need the store first pass operationPrecheck(), which supplies it, then check
 * their arguments, and then do their work in read or write units. Callbacks run after the unit has
 * ended, so a receiver never holds up a snapshot or transaction. Files of delivered assets are
 * private copies that DeliveredAssets keeps while the callbacks run.
 */
#include "platform/cloud/CloudStoreDatabase.h"

#include "platform/cloud/DeliveredAssets.h"
#include "platform/cloud/RecordsModification.h"

#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace velto::platform::cloud {

namespace {

// The client's form of a stored record; none when one of its assets cannot be copied out (a
// record must never arrive without a file it has: the engine would take that as "no file").
std::optional<CloudRecord> toCloudRecord(const StoredRecord &stored, const CloudZoneID &zoneID, CloudStorage &storage,
                                         DeliveredAssets &files)
{
    // Asset copies are made through `files`, which therefore has to outlive the callbacks that
    // receive the record.
    QVariantMap values;
    for (auto it = stored.values.cbegin(); it != stored.values.cend(); ++it) {
        QVariant value = it.value();
        if (holdsAsset(value)) {
            // The stored value holds the storage's key, which means nothing to a receiver; it is
            // replaced by the path of a fresh copy, and the storage's own file stays where it is.
            const std::optional<QString> copy = files.copy(storage.assetFilePath(assetKey(value)));
            if (!copy)
                return std::nullopt;
            value = QVariant::fromValue(CloudAsset{*copy});
        } else if (holdsReference(value)) {
            CloudReference reference = value.value<CloudReference>();
            // A reference always leaves here pointing into the zone of the record that holds it,
            // whatever zone the stored value names.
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

} // namespace

// A null `center` selects the default notification center. The random client ID differs for each
// object, so writes made through two databases on the same store can be told apart.
CloudStoreDatabase::CloudStoreDatabase(NotificationCenter *center, Options options)
    : m_center(center ? center : &NotificationCenter::defaultCenter())
    , m_options(options)
    , m_clientID(Uuid::randomString())
{
    // A callback that waits for another operation's result holds its worker meanwhile; sixteen
    // workers leave room for that where the global pool (one per core) might not.
    m_pool.setMaxThreadCount(16);
}

CloudStoreDatabase::~CloudStoreDatabase()
{
    // Queued work captures `this`, so it has to end before the members go. A subclass whose own
    // members are used by that work must call waitForOperations() in its destructor, because those
    // members are already destroyed when this body runs.
    m_pool.waitForDone();
}

void CloudStoreDatabase::waitForOperations()
{
    // Waits for everything in the pool, callbacks included. Called from inside a callback it would
    // wait for its own worker and never return.
    m_pool.waitForDone();
}

void CloudStoreDatabase::runAsync(std::function<void()> work)
{
    m_pool.start(std::move(work));
}

// Answers no failure here, so operationPrecheck() goes on to the storage. A returned error ends
// the operation before the storage is touched.
std::optional<CloudError> CloudStoreDatabase::injectedFailure(CloudOperation)
{
    return std::nullopt;
}

// The counterpart for single records: fetchRecords() puts the answer in place of that record's own
// result, and modifyRecords() hands this to the preparation step.
std::optional<CloudError> CloudStoreDatabase::injectedRecordFailure(CloudOperation, const CloudRecordID &)
{
    return std::nullopt;
}

// Answers none exactly when `storage` has been set, so callers may use it without another check.
// The shared pointer they hold keeps that storage alive until their operation ends, even if
// another one becomes current meanwhile.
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
    // Only the error matters here, not the status. When the status call leaves it empty, the
    // caller gets NotAuthenticated, so a missing storage never passes as success.
    accountStatus(statusError);
    return statusError ? statusError : notAuthenticated();
}

void CloudStoreDatabase::postPushes(CloudStorage &storage)
{
    // The list is copied out first and the notifications are posted after the read has ended, so
    // observers may use the store themselves. Each subscription gets its own notification,
    // whatever was changed.
    QList<CloudSubscription> subscriptions;
    storage.read([&](CloudStorageUnit &unit) { subscriptions = unit.subscriptions(); });
    for (const CloudSubscription &subscription : subscriptions)
        m_center->post(kPushNotification, this, {{kPushSubscriptionIDKey, subscription.subscriptionID}});
}

void CloudStoreDatabase::postAccountChanged()
{
    // Posting from a worker lets the caller go on without waiting for the observers.
    runAsync([this] { m_center->post(kAccountChangedNotification, this); });
}

// --- Account -------------------------------------------------------------------------------------

void CloudStoreDatabase::fetchAccountStatus(std::function<void(CloudAccountStatus, const CloudError &)> completion)
{
    // There is no operationPrecheck() here: a missing account is an answer this operation has to
    // give through the status, not a reason to refuse it.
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
        // The user record is named without a read unit, as the storage knows the name itself;
        // whether such a record exists is not checked.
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
        // A read that failed midway may have left some zones in the list; they are dropped so that
        // an error never comes with a partial answer.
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
        // Both lists are checked before the transaction opens, so one nameless zone refuses the
        // whole request and changes nothing.
        for (const CloudZoneID &zone : zonesToSave + zonesToDelete) {
            if (!zone.isValid()) {
                completion({}, {}, CloudError(CloudErrorCode::InvalidArguments, QStringLiteral("A zone has no name.")));
                return;
            }
        }
        QStringList freedAssets;
        // Saves run before deletions, so a zone named in both lists ends up deleted. Saving a zone
        // that exists does nothing; inserting it again would give it a new creation sequence and
        // make the change tokens handed out earlier expire.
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
        });
        if (error) {
            completion({}, {}, error);
            return;
        }
        // The files are given up only after the commit. Had the write been rolled back, the
        // records would still be there and need them.
        storage->discardAssets(freedAssets);
        // The lists come back as requested, including zones that already existed and deletions
        // that found no zone.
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
        // One entry per requested identifier, in request order. It carries the result from the
        // read unit to the delivery below, and ends with either a stored record or an error.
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
            QHash<QString, bool> zoneExists; // by zone name, looked up once per read
            auto hasZone = [&](const QString &name) {
                const auto it = zoneExists.constFind(name);
                if (it != zoneExists.cend())
                    return it.value();
                const bool exists = unit.zone(name).has_value();
                zoneExists.insert(name, exists);
                return exists;
            };
            for (Item &item : items) {
                // A problem with one identifier is kept in its entry and the loop goes on, so the
                // remaining records are still fetched. The zone is looked up first because the
                // record lookup alone could not tell a missing zone from a missing record.
                if (!item.id.isValid()) {
                    item.error = CloudError(CloudErrorCode::InvalidArguments);
                } else if (!hasZone(item.id.zoneID.zoneName)) {
                    item.error = CloudError(CloudErrorCode::ZoneNotFound);
                } else {
                    item.stored = unit.record(item.id.zoneID.zoneName, item.id.recordName, request.desiredKeys);
                    if (!item.stored)
                        item.error = CloudError(CloudErrorCode::UnknownItem,
                                                QStringLiteral("Record %1 does not exist.").arg(item.id.recordName));
                }
            }
        });
        // A failed unit makes all entries unreliable, since a primitive that fails answers an
        // empty result that looks like a missing record. So no per-record callback runs.
        if (readError) {
            if (request.completion)
                request.completion({}, readError);
            return;
        }
        // Assets are copied after the snapshot has ended, which works because the storage delays
        // the removal of discarded files. The copies last until this function returns, after the
        // completion.
        DeliveredAssets files(storage->incomingFolder());
        QHash<CloudRecordID, CloudRecord> found;
        QHash<QString, CloudError> itemErrors;
        for (Item &item : items) {
            std::optional<CloudRecord> record;
            // An injected failure replaces whatever the read found and skips the copying of
            // assets.
            if (std::optional<CloudError> injected = injectedRecordFailure(CloudOperation::FetchRecords, item.id))
                item.error = *injected;
            else if (item.stored && !(record = toCloudRecord(*item.stored, item.id.zoneID, *storage, files)))
                item.error = unreadableAsset(item.id);
            if (item.error)
                itemErrors.insert(item.id.key(), item.error);
            else
                found.insert(item.id, *record);
            // Called once per requested identifier, so one listed twice is reported twice,
            // although `found` holds it once.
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
        // Used only before the write has begun, so both result lists are empty. Later outcomes go
        // through the modification's report.
        auto refuse = [&request](const CloudError &error) {
            if (request.completion)
                request.completion({}, {}, error);
        };
        std::shared_ptr<CloudStorage> storage;
        if (std::optional<CloudError> failure = operationPrecheck(CloudOperation::ModifyRecords, storage)) {
            refuse(*failure);
            return;
        }
        RecordsModification modification(request, *storage);
        // An invalid request is turned away before anything is prepared or written.
        if (std::optional<CloudError> invalid = RecordsModification::invalidRequest(request)) {
            refuse(*invalid);
            return;
        }
        // The steps depend on their order: preparation comes before the transaction opens, apply()
        // runs inside it, and settle() needs the outcome of the write before report() calls back.
        modification.prepare([this](const CloudRecordID &id) {
            return injectedRecordFailure(CloudOperation::ModifyRecords, id);
        });
        // Read once, so all records of the request are given the same time.
        const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
        const CloudError writeError = storage->write(m_clientID, [&](CloudStorageUnit &unit) {
            modification.apply(unit, nowMs);
        });
        modification.settle(writeError);
        modification.report(writeError);
    });
}

void CloudStoreDatabase::query(QueryRequest request)
{
    runAsync([this, request = std::move(request)] {
        // A cursor with no error means more results follow; neither cursor nor error means the
        // query is complete.
        auto finish = [&request](const std::optional<CloudQueryCursor> &cursor, const CloudError &error) {
            if (request.completion)
                request.completion(cursor, error);
        };
        std::shared_ptr<CloudStorage> storage;
        if (std::optional<CloudError> failure = operationPrecheck(CloudOperation::Query, storage)) {
            finish(std::nullopt, *failure);
            return;
        }
        // A cursor carries the whole query, so when there is one the request's own type, zone,
        // predicate and keys are ignored. Only the results limit is taken from the request each
        // time.
        CloudQueryCursor position = request.cursor.value_or(
            CloudQueryCursor{request.recordType, request.zoneID, request.predicate, request.desiredKeys, QString()});
        if (position.recordType.isEmpty() || !position.zoneID.isValid()
            || (position.predicate.kind == CloudQueryPredicate::Kind::FieldIn && position.predicate.key.isEmpty())) {
            finish(std::nullopt, CloudError(CloudErrorCode::InvalidArguments,
                                            QStringLiteral("A query needs a record type, a zone and a field name.")));
            return;
        }
        // Identifiers of other zones are removed because the search is limited to one zone and
        // would otherwise match a record of the same name in this one.
        if (position.predicate.kind == CloudQueryPredicate::Kind::RecordIDIn)
            position.predicate.recordIDs.removeIf(
                [&](const CloudRecordID &id) { return !(id.zoneID == position.zoneID); });
        if (position.predicate.kind == CloudQueryPredicate::Kind::FieldIn) {
            // Candidates in their stored form; one that no field can hold matches nothing.
            QVariantList values;
            for (const QVariant &candidate : std::as_const(position.predicate.values))
                if (const std::optional<QVariant> normalized = CloudRecord::normalizedValue(candidate))
                    values.append(*normalized);
            // The cursor handed out below keeps these values. Normalizing them again for the next
            // page changes nothing, since a stored form normalizes to itself.
            position.predicate.values = std::move(values);
        }
        // A limit of zero or less means the configured page size.
        const int limit = request.resultsLimit > 0 ? request.resultsLimit : m_options.queryPageSize;
        bool zoneFound = false;
        QList<StoredRecord> page;
        const CloudError readError = storage->read([&](CloudStorageUnit &unit) {
            // Checked in the same snapshot as the search, so an empty page really means no matches
            // and not a zone deleted in between.
            zoneFound = unit.zone(position.zoneID.zoneName).has_value();
            if (zoneFound)
                page = unit.queryRecords(position.zoneID.zoneName, position.recordType, position.predicate,
                                         position.afterRecordName, limit + 1, position.desiredKeys);
        });
        if (readError || !zoneFound) {
            finish(std::nullopt, readError ? readError : CloudError(CloudErrorCode::ZoneNotFound));
            return;
        }
        // One record beyond the limit was asked for, only to learn whether more exist. With a
        // limit of 100 and 101 records read, the last is dropped and the cursor stands after the
        // 100th, so the next page starts with the dropped one.
        const bool more = page.size() > limit;
        if (more)
            page.resize(limit);
        DeliveredAssets files(storage->incomingFolder());
        for (const StoredRecord &stored : page) {
            const std::optional<CloudRecord> record = toCloudRecord(stored, position.zoneID, *storage, files);
            // Unlike in fetchRecords(), one unreadable asset ends the whole query. Records already
            // passed to the callback stay delivered, and no cursor is given to continue from.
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
        // The position is a record name, not a count, so records added or removed between two
        // pages do not shift the rest: the next page takes the names that sort after this one.
        position.afterRecordName = page.last().recordName;
        finish(position, {});
    });
}

void CloudStoreDatabase::fetchZoneChanges(ZoneChangesRequest request)
{
    runAsync([this, request = std::move(request)] {
        const CloudZoneID zoneID = request.zoneID;
        auto finish = [&request](const std::optional<CloudChangeToken> &token, const CloudError &error) {
            request.finish(token, error);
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
        // Refers into the request, which the queued work owns, so it stays valid for the whole
        // loop.
        const std::optional<CloudChangeToken> &since = request.previousToken;
        // Sequence numbers have a meaning only within one store, and a token covers one zone. Used
        // elsewhere, a token could silently skip changes, so the receiver is told to start over.
        if (since && (since->storeID() != storage->storeID() || since->zoneName() != zoneID.zoneName)) {
            finish(std::nullopt, CloudError(CloudErrorCode::ChangeTokenExpired,
                                            QStringLiteral("The change token belongs to another store or zone.")));
            return;
        }

        // With no token the fetch starts at 0.
        qint64 after = since ? since->sequence() : 0;
        // Set once and then kept for all batches, while `after` moves on. If a fetch without a
        // token begins at store sequence 50, a deletion at 30 is left out, but one made at 55
        // during a later batch is reported.
        std::optional<qint64> deletionsAfter;
        if (since)
            deletionsAfter = since->sequence();
        // Each round reads one batch in a snapshot of its own and delivers it before the next
        // read, so no snapshot stays open while the receiver works.
        for (;;) {
            // The assets of a batch go once its token update (or the completion) has returned:
            // by then the receiver has applied the batch, and a full fetch of a large zone does
            // not hold a copy of every asset at once.
            DeliveredAssets files(storage->incomingFolder());
            QList<StoredChange> batch;
            qint64 current = 0;
            CloudError zoneError;
            const CloudError readError = storage->read([&](CloudStorageUnit &unit) {
                const std::optional<StoredZone> zone = unit.zone(zoneID.zoneName);
                // Taken in the same snapshot as the changes. Read later, it could cover a change
                // that the batch does not contain, and the final token would skip it.
                current = unit.currentSequence();
                if (!zone) {
                    zoneError = CloudError(CloudErrorCode::ZoneNotFound);
                    return;
                }
                // A zone made at sequence 40 refuses a token of 12, which belongs to an earlier
                // zone of that name whose deletion the history no longer shows. A token above the
                // store's current number is refused too. This is checked in every round, as the
                // zone can be replaced between batches.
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
            // With a batch size of 2 and changes at 5, 8 and 9, all three are read, 5 and 8 are
            // delivered, and the next round asks for what lies above 8 and finds 9.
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
                const std::optional<CloudRecord> record = toCloudRecord(change.record, zoneID, *storage, files);
                // Stopping here gives no token for the unfinished batch, so a receiver that
                // continues from its last token update gets this record again instead of missing
                // it.
                if (!record) {
                    finish(std::nullopt, unreadableAsset(id));
                    return;
                }
                if (request.recordChanged)
                    request.recordChanged(*record);
            }
            if (!moreFollow) {
                // Nothing is left in the zone up to `current`, so the token may move past its last
                // change. The sequence is shared by all zones: with this zone's last change at 57
                // and the store at 60, the token says 60. Taking the maximum keeps it from falling
                // behind what was delivered.
                finish(CloudChangeToken(storage->storeID(), zoneID.zoneName, std::max(current, after)), {});
                return;
            }
            // The position moves only after the whole batch was delivered, so the token never
            // covers a change the receiver has not been given.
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
            // Looks through the full list, as the storage unit has no lookup by identifier.
            for (const CloudSubscription &subscription : unit.subscriptions())
                if (subscription.subscriptionID == subscriptionID)
                    found = subscription;
        });
        // The read error comes first: after a failed read an empty result does not prove that the
        // subscription is missing.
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
        // Checked before the transaction, so one subscription without an identifier refuses the
        // request and none of the others is written.
        for (const CloudSubscription &subscription : toSave) {
            if (subscription.subscriptionID.isEmpty()) {
                completion({}, {}, CloudError(CloudErrorCode::InvalidArguments,
                                              QStringLiteral("A subscription has no identifier.")));
                return;
            }
        }
        // All saves and deletions share one transaction and take effect together or not at all.
        // Deletions come last, so an identifier in both lists ends up deleted.
        const CloudError error = storage->write(m_clientID, [&](CloudStorageUnit &unit) {
            for (const CloudSubscription &subscription : toSave)
                unit.writeSubscription(subscription);
            for (const QString &id : idsToDelete)
                unit.deleteSubscription(id);
        });
        if (error)
            completion({}, {}, error);
        else
            completion(toSave, idsToDelete, {});
    });
}

} // namespace velto::platform::cloud
