#pragma once

#include "platform/cloud/CloudChangeToken.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/CloudQuery.h"
#include "platform/cloud/CloudRecord.h"
#include "platform/cloud/CloudRecordID.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velto::platform {
class NotificationCenter;
}

namespace velto::platform::cloud {

enum class CloudAccountStatus { CouldNotDetermine = 0, Available = 1, Restricted = 2, NoAccount = 3 };

// A database subscription: every change of the database is pushed to the other clients as a
// silent ("content available") push that names the subscription.
struct CloudSubscription
{
    QString subscriptionID;
    bool sendsContentAvailable = true;

    friend bool operator==(const CloudSubscription &, const CloudSubscription &) = default;
};

struct FetchRecordsRequest
{
    QList<CloudRecordID> recordIDs;
    // None: every field. Otherwise only these fields come back (identity, type, change tag and
    // modification date always do).
    std::optional<QStringList> desiredKeys;
    // Once per identifier: the record, or the error (UnknownItem when the server has none).
    std::function<void(const CloudRecordID &, const std::optional<CloudRecord> &, const CloudError &)> perRecord;
    // Last: the records found by identifier, and PartialFailure (with each item's error) when
    // any identifier failed.
    std::function<void(const QHash<CloudRecordID, CloudRecord> &, const CloudError &)> completion;
};

struct ModifyRecordsRequest
{
    QList<CloudRecord> recordsToSave;
    QList<CloudRecordID> recordIDsToDelete;
    // Once per record to save: the saved record (with its new change tag), or the error:
    // ServerRecordChanged when the server's copy changed since the record was fetched,
    // UnknownItem when a fetched record was deleted on the server meanwhile, ZoneNotFound,
    // AssetFileNotFound, InvalidArguments, or BatchRequestFailed when another item of the same
    // zone failed. The changes of one zone are applied all together or not at all.
    std::function<void(const CloudRecordID &, const std::optional<CloudRecord> &, const CloudError &)> perRecordSaved;
    // Records of these types are not made again once deleted: saving one built as new (without
    // a change tag) whose record the server holds as deleted fails with UnknownItem, as a
    // fetched one deleted meanwhile does. Stores that keep no trace of deletions save it.
    QStringList typesNotRecreated;
    // Last: what was saved and deleted, and one overall error (PartialFailure with each failed
    // item, or the error that stopped the whole request). Deleting a record the server does not
    // have succeeds. Records that refer to a deleted record with DeleteSelf are deleted with it.
    std::function<void(const QList<CloudRecord> &, const QList<CloudRecordID> &, const CloudError &)> completion;
};

struct QueryRequest
{
    // Either a new query: the type, the zone and the predicate …
    QString recordType;
    CloudZoneID zoneID;
    CloudQueryPredicate predicate;
    std::optional<QStringList> desiredKeys;
    // … or the continuation of an earlier one (the fields above are then taken from it).
    std::optional<CloudQueryCursor> cursor;
    // Records per page; 0 lets the store choose.
    int resultsLimit = 0;
    std::function<void(const CloudRecord &)> recordMatched;
    // Last: a cursor when more records match, and the error (ZoneNotFound, InvalidArguments…).
    std::function<void(const std::optional<CloudQueryCursor> &, const CloudError &)> completion;
};

struct ZoneChangesRequest
{
    CloudZoneID zoneID;
    // None: every record of the zone (no deletions, but of records it delivered that were
    // deleted while it ran).
    std::optional<CloudChangeToken> previousToken;
    std::optional<QStringList> desiredKeys;
    // Changes come in batches in the order they were made; each record at most once per
    // operation, in its latest state.
    std::function<void(const CloudRecord &)> recordChanged;
    std::function<void(const CloudRecordID &, const QString &recordType)> recordDeleted;
    // Between batches: the token up to which everything has been delivered. The assets of the
    // batch's records are removed when this returns (those of the last batch after completion).
    std::function<void(const CloudZoneID &, const CloudChangeToken &)> tokenUpdated;
    // The zone is done: the final token, or the error (ZoneNotFound, ChangeTokenExpired when the
    // token belongs to another store or to a zone deleted and made again since). The operation
    // fetches all changes itself, so more-coming is always false.
    std::function<void(const CloudZoneID &, const std::optional<CloudChangeToken> &, bool moreComing,
                       const CloudError &)>
        zoneCompleted;
    std::function<void(const CloudError &)> completion;

    // For stores: ends the operation, the zone's completion first (more-coming false).
    void finish(const std::optional<CloudChangeToken> &token, const CloudError &error) const
    {
        if (zoneCompleted)
            zoneCompleted(zoneID, token, false, error);
        if (completion)
            completion(error);
    }
};

// The per-user cloud database the library synchronises through.
//
// Every operation returns at once; its callbacks run later on a thread of the database (never
// the caller's, never the main thread), one at a time and in the documented order, with the
// completion last. Callbacks of different operations may run at the same time. A callback may
// start further operations. Assets delivered to a callback are removed after the operation's
// completion has returned (a zone fetch's: after the token update that follows their batch).
//
// Notifications (on the database's notification centre, posted off the main thread, sender the
// database): kAccountChangedNotification when the account changes; kPushNotification with
// "subscriptionID" when a database subscription fires because another client changed the data.
class CloudDatabase
{
public:
    static inline const QString kAccountChangedNotification = QStringLiteral("CloudDatabaseAccountChangedNotification");
    static inline const QString kPushNotification = QStringLiteral("CloudDatabasePushNotification");
    static inline const QString kPushSubscriptionIDKey = QStringLiteral("subscriptionID");

    virtual ~CloudDatabase() = default;

    virtual NotificationCenter &notificationCenter() const = 0;

    // Account
    virtual void fetchAccountStatus(std::function<void(CloudAccountStatus, const CloudError &)> completion) = 0;
    // The current user's record identifier; its record name identifies the account.
    virtual void fetchUserRecordID(
        std::function<void(const std::optional<CloudRecordID> &, const CloudError &)> completion) = 0;

    // Zones: listing; saving (an existing zone is kept as it is) and deleting (with all records).
    virtual void fetchAllZones(std::function<void(const QList<CloudZoneID> &, const CloudError &)> completion) = 0;
    virtual void modifyZones(
        const QList<CloudZoneID> &zonesToSave, const QList<CloudZoneID> &zonesToDelete,
        std::function<void(const QList<CloudZoneID> &, const QList<CloudZoneID> &, const CloudError &)> completion) = 0;

    // Records
    virtual void fetchRecords(FetchRecordsRequest request) = 0;
    virtual void modifyRecords(ModifyRecordsRequest request) = 0;
    virtual void query(QueryRequest request) = 0;
    virtual void fetchZoneChanges(ZoneChangesRequest request) = 0;

    // Subscriptions: fetching one (UnknownItem when missing), saving and deleting.
    virtual void fetchSubscription(
        const QString &subscriptionID,
        std::function<void(const std::optional<CloudSubscription> &, const CloudError &)> completion) = 0;
    virtual void modifySubscriptions(
        const QList<CloudSubscription> &toSave, const QStringList &idsToDelete,
        std::function<void(const QList<CloudSubscription> &, const QStringList &, const CloudError &)> completion) = 0;
};

} // namespace velto::platform::cloud
