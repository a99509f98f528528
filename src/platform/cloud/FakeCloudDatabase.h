#pragma once

#include "platform/cloud/CloudStoreDatabase.h"

#include <QHash>
#include <QList>
#include <QMutex>

#include <memory>

namespace velto::platform::cloud {

class MemoryCloudStorage;

// An in-process cloud database for unit tests of the sync engine: the same behaviour as the
// embedded store, kept in memory, plus control over the account and injected failures.
//
// Several fakes may share one server (makeOtherClient()): each is a machine of its own with
// its own account, and a change made by one reaches the others signed in to the same account as
// a push of every subscription.
class FakeCloudDatabase : public CloudStoreDatabase
{
public:
    explicit FakeCloudDatabase(NotificationCenter *center = nullptr, Options options = {});
    ~FakeCloudDatabase() override;

    // Another client of the same server, signed in to the same account.
    std::unique_ptr<FakeCloudDatabase> makeOtherClient(NotificationCenter *center = nullptr) const;

    // Signs this client in to the account with that user record name (made empty when new) and
    // posts the account change.
    void switchAccount(const QString &userRecordName);
    QString currentUserRecordName() const;
    // Restricted, no account or undetermined also make every other operation fail with
    // NotAuthenticated; Available brings the account back.
    void setAccountStatus(CloudAccountStatus status);

    // The next `times` operations of that kind end with `error` and do nothing else.
    void failNextOperations(CloudOperation operation, const CloudError &error, int times = 1);
    // Every operation of any kind ends with `error` until clearFailures() (the network is gone).
    void failAllOperations(const CloudError &error);
    // Every fetch, save or deletion of that record fails with `error` until clearFailures();
    // in a modify request that makes its zone's whole batch fail, as any item error does.
    void failRecord(const CloudRecordID &id, const CloudError &error);
    void clearFailures();

protected:
    std::shared_ptr<CloudStorage> currentStorage() const override;
    CloudAccountStatus accountStatus(CloudError &error) const override;
    std::optional<CloudError> injectedFailure(CloudOperation operation) override;
    std::optional<CloudError> injectedRecordFailure(CloudOperation operation, const CloudRecordID &id) override;

private:
    struct Server;
    FakeCloudDatabase(std::shared_ptr<Server> server, QString userRecordName, NotificationCenter *center,
                      Options options);
    void attach(const QString &userRecordName);

    const std::shared_ptr<Server> m_server;

    mutable QMutex m_mutex; // guards everything below
    std::shared_ptr<MemoryCloudStorage> m_storage;
    CloudAccountStatus m_status = CloudAccountStatus::Available;
    QList<std::pair<CloudOperation, CloudError>> m_operationFailures;
    std::optional<CloudError> m_allOperationsFailure;
    QHash<CloudRecordID, CloudError> m_recordFailures;
};

} // namespace velto::platform::cloud
