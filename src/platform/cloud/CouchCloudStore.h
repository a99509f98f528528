#pragma once

#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/CloudStoreDatabase.h"
#include "platform/cloud/CouchConnection.h"

#include <QMutex>
#include <QString>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace velto::platform::cloud {

// The dates written into records: the wall clock, but never before a date this client has seen
// in a record or written itself, so a record written after another was read is dated after it
// even when this machine's clock is behind (a hybrid logical clock).
class HybridClock
{
public:
    explicit HybridClock(std::function<qint64()> wallMs = {});
    qint64 now();
    void observe(qint64 ms);

private:
    const std::function<qint64()> m_wallMs;
    std::atomic<qint64> m_latest{0};
};

struct CouchCloudStoreOptions
{
    CloudStoreOptions database;
    std::chrono::milliseconds requestTimeout = CouchConnection::kDefaultTimeout;
    // How long one long poll of a zone's change feed waits for a change before it is sent again.
    std::chrono::milliseconds longPollTimeout{25000};
    // How often the zones of the account are listed, to notice zones other clients made or deleted.
    std::chrono::milliseconds zoneListInterval{5000};
    // The longest wait between attempts while the server cannot be reached.
    std::chrono::milliseconds maxRetryDelay{4000};
    // The machine's clock in milliseconds since the epoch (tests give one that is off).
    std::function<qint64()> wallClockMs;
};

// The cloud database on a server speaking the CouchDB API (a CouchDB of one's own or a hosted
// one, or a small PouchDB Server), so a library follows its person from machine to machine.
//
// Layout: each zone is a database named by CouchNames from the user and the zone. A zone's
// database holds its records as documents (CouchDocument), a marker document whose random
// "incarnation" is made with the zone (tokens name it, so a token taken before the zone was
// deleted and made again is refused as expired), and a view of the DeleteSelf references that
// finds a deleted record's referrers. Subscriptions are documents of the user's own
// subscriptions database. The change tag of a record is its document revision; a token holds
// the zone's incarnation and the position in its change feed.
//
// Batches: the server writes each document of a bulk request on its own, so a zone's batch is
// made all-or-nothing here as far as saves go: every document's revision is checked first (a
// failed check writes nothing), then the batch is sent in one bulk request with the checked
// revisions (a document changed by another client meanwhile is refused by the server); when any
// document is refused, the saved documents are put back to their previous revisions
// (compensation) and the other saves fail with BatchRequestFailed. Deletions that were written
// stay done and are reported as done: a deletion is never undone behind its client's back. The
// remaining window: another client reads the batch's documents between the bulk write and the
// compensation, or the connection is lost in between (or the server compacted the previous
// revisions away), leaving the written documents in place; each document is still whole, old or
// new, never a mix.
//
// Dates: a record's date comes from a hybrid logical clock (HybridClock) and is never before the
// revision it replaces, so dates follow the order in which the server saw the writes.
//
// Assets are downloaded at the revision that named them; when a newer revision replaced it
// meanwhile, the document is read again and the newer revision delivered.
//
// Pushes: a long poll of each zone's change feed (reconnecting with growing delays while the
// server cannot be reached); a change written by another client, and the first answer after the
// server could not be reached, post kPushNotification for every subscription. Documents carry the writing client, so a client is not told of its own
// writes.
//
// Every request is bounded by the request timeout and ended by shutdown (the destructor or an
// account change). Requests are made by a network client on a thread of this store's own.
class CouchCloudStore : public CloudDatabase
{
public:
    using Options = CouchCloudStoreOptions;

    explicit CouchCloudStore(CouchAccount account, NotificationCenter *center = nullptr, Options options = {});
    ~CouchCloudStore() override;

    NotificationCenter &notificationCenter() const override { return *m_center; }

    CouchAccount account() const;
    // Signs in to another account; posts the account change when the server or the user differs.
    void setAccount(CouchAccount account);
    const QString &clientID() const { return m_clientID; }
    // Blocks until every operation started so far has finished (tests, shutdown).
    void waitForOperations();

    void fetchAccountStatus(std::function<void(CloudAccountStatus, const CloudError &)> completion) override;
    void fetchUserRecordID(
        std::function<void(const std::optional<CloudRecordID> &, const CloudError &)> completion) override;
    void fetchAllZones(std::function<void(const QList<CloudZoneID> &, const CloudError &)> completion) override;
    void modifyZones(
        const QList<CloudZoneID> &zonesToSave, const QList<CloudZoneID> &zonesToDelete,
        std::function<void(const QList<CloudZoneID> &, const QList<CloudZoneID> &, const CloudError &)> completion)
        override;
    void fetchRecords(FetchRecordsRequest request) override;
    void modifyRecords(ModifyRecordsRequest request) override;
    void query(QueryRequest request) override;
    void fetchZoneChanges(ZoneChangesRequest request) override;
    void fetchSubscription(
        const QString &subscriptionID,
        std::function<void(const std::optional<CloudSubscription> &, const CloudError &)> completion) override;
    void modifySubscriptions(
        const QList<CloudSubscription> &toSave, const QStringList &idsToDelete,
        std::function<void(const QList<CloudSubscription> &, const QStringList &, const CloudError &)> completion)
        override;

    class Session;

private:
    std::shared_ptr<Session> session() const;
    std::shared_ptr<Session> openSession(const CouchAccount &account);
    void runAsync(std::function<void()> work);
    void postPushes(Session &session);

    NotificationCenter *const m_center;
    const Options m_options;
    const QString m_clientID;
    QTemporaryDir m_incoming; // the private copies of delivered assets
    QThreadPool m_pool;
    HybridClock m_clock;
    mutable QMutex m_mutex; // guards m_session
    std::shared_ptr<Session> m_session;
};

} // namespace velto::platform::cloud
