#pragma once

#include "platform/QtPrinters.h"

#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/CloudStoreDatabase.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace velto::test::cloud {

using namespace velto::platform::cloud;

inline constexpr std::chrono::seconds kOperationTimeout(20);

// Waits for the result of an operation already started (at most kOperationTimeout, then fails
// the test and answers T()).
template<typename T>
T awaitFuture(std::future<T> &future)
{
    if (future.wait_for(kOperationTimeout) != std::future_status::ready) {
        ADD_FAILURE() << "the cloud operation did not complete";
        return T();
    }
    return future.get();
}

// Starts an operation whose completion fulfils the promise, then waits for it as awaitFuture().
template<typename T>
T await(const std::function<void(std::shared_ptr<std::promise<T>>)> &start)
{
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    start(promise);
    return awaitFuture(future);
}

// Blocking forms of the cloud operations, for tests. Each waits for the operation's completion
// (at most 20 s, then fails the test) and records whether any callback ran on the main thread.
struct ModifyResult
{
    QList<CloudRecord> saved;
    QList<CloudRecordID> deleted;
    CloudError error;
    QHash<QString, CloudError> perRecordErrors; // by CloudRecordID::key()
    int perRecordCalls = 0;
};

struct FetchResult
{
    QHash<CloudRecordID, CloudRecord> found;
    CloudError error;
    QHash<QString, CloudError> perRecordErrors;
};

struct QueryResult
{
    QList<QStringList> pages; // record names per page
    QList<CloudRecord> records;
    CloudError error;
};

struct ChangesResult
{
    QStringList events; // "changed:name", "deleted:name", "token", in callback order
    QList<CloudRecord> changed;
    QList<CloudChangeToken> tokens;
    std::optional<CloudChangeToken> finalToken;
    CloudError zoneError;
    CloudError completionError;
};

// True when some callback ran on the main thread (none may).
extern std::atomic<bool> g_callbackOnMainThread;

CloudError saveZone(CloudDatabase &db, const QString &zoneName);
CloudError deleteZone(CloudDatabase &db, const QString &zoneName);
QStringList zoneNames(CloudDatabase &db, CloudError *error = nullptr);
ModifyResult modify(CloudDatabase &db, const QList<CloudRecord> &save, const QList<CloudRecordID> &remove = {},
                    const QStringList &typesNotRecreated = {});
FetchResult fetch(CloudDatabase &db, const QList<CloudRecordID> &ids,
                  const std::optional<QStringList> &desiredKeys = std::nullopt);
std::optional<CloudRecord> fetchOne(CloudDatabase &db, const CloudRecordID &id);
QueryResult queryAll(CloudDatabase &db, const QString &recordType, const CloudZoneID &zone,
                     const CloudQueryPredicate &predicate, int pageSize,
                     const std::optional<QStringList> &desiredKeys = std::nullopt);
ChangesResult zoneChanges(CloudDatabase &db, const CloudZoneID &zone, const std::optional<CloudChangeToken> &since,
                          const std::optional<QStringList> &desiredKeys = std::nullopt);
std::optional<CloudRecordID> userRecordID(CloudDatabase &db, CloudError *error = nullptr);
CloudAccountStatus accountStatus(CloudDatabase &db, CloudError *error = nullptr);
CloudError saveSubscription(CloudDatabase &db, const QString &subscriptionID);
std::optional<CloudSubscription> fetchSubscription(CloudDatabase &db, const QString &subscriptionID,
                                                   CloudError *error = nullptr);

// Small record builders.
CloudZoneID zone(const QString &name = QStringLiteral("v1ZoneName"));
CloudRecordID rid(const QString &name, const QString &zoneName = QStringLiteral("v1ZoneName"));
CloudRecord makeRecord(const QString &type, const QString &name, const QVariantMap &values,
                       const QString &zoneName = QStringLiteral("v1ZoneName"));

} // namespace velto::test::cloud
