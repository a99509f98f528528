#pragma once

#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/CloudStorage.h"

#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace velto::platform::cloud {

// The operations a caller can start, named for failure injection and logging.
enum class CloudOperation {
    AccountStatus,
    UserRecordID,
    FetchAllZones,
    ModifyZones,
    FetchRecords,
    ModifyRecords,
    Query,
    ZoneChanges,
    FetchSubscription,
    ModifySubscriptions,
};

struct CloudStoreOptions
{
    // Records per query page when the request sets no limit.
    int queryPageSize = 100;
    // Changes per batch of a zone fetch; a token update follows each full batch.
    int changesBatchSize = 200;
};

// The cloud database's behaviour over a storage back end: change tags, the atomic zone batch,
// DeleteSelf cascades, desired keys, queries with cursors, zone histories with tokens, and
// subscriptions. EmbeddedCloudStore and FakeCloudDatabase differ only in their storage, their
// account and how pushes reach them.
//
// Each operation runs on a worker of this object's own thread pool, so callbacks never run on
// the caller's thread and one operation's callbacks never overlap. The destructor of a subclass
// must call waitForOperations() before its storage goes away.
class CloudStoreDatabase : public CloudDatabase
{
public:
    using Options = CloudStoreOptions;

    ~CloudStoreDatabase() override;

    NotificationCenter &notificationCenter() const override { return *m_center; }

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

    const QString &clientID() const { return m_clientID; }
    const Options &options() const { return m_options; }

    // Blocks until every operation started so far has finished (tests, shutdown).
    void waitForOperations();

protected:
    CloudStoreDatabase(NotificationCenter *center, Options options);

    // The storage of the current account; null when there is none (operations then fail with
    // NotAuthenticated).
    virtual std::shared_ptr<CloudStorage> currentStorage() const = 0;
    virtual CloudAccountStatus accountStatus(CloudError &error) const = 0;

    // Failure injection (the fake): an error that the whole operation ends with, or that one
    // record's item ends with. The default injects nothing.
    virtual std::optional<CloudError> injectedFailure(CloudOperation operation);
    virtual std::optional<CloudError> injectedRecordFailure(CloudOperation operation, const CloudRecordID &id);

    // Runs `work` on the pool.
    void runAsync(std::function<void()> work);
    // Posts the push of every subscription of `storage` (from the calling thread).
    void postPushes(CloudStorage &storage);
    // Posts the account change (on a pool thread).
    void postAccountChanged();

private:
    std::optional<CloudError> operationPrecheck(CloudOperation operation, std::shared_ptr<CloudStorage> &storage);

    NotificationCenter *m_center = nullptr;
    const Options m_options;
    const QString m_clientID;
    QThreadPool m_pool;
};

} // namespace velto::platform::cloud
