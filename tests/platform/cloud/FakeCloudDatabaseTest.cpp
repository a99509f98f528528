// What only the fake has: injected failures and control of the account.

#include "CloudTestSupport.h"

#include "common/TestSupport.h"

#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"
#include "platform/cloud/FakeCloudDatabase.h"

#include <gtest/gtest.h>

using namespace velto::test::cloud;
using velto::platform::Notification;
using velto::platform::NotificationCenter;
using velto::platform::ScopedObserver;

namespace {

class FakeCloudDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(saveZone(m_db, QStringLiteral("v1ZoneName")).isError()); }

    NotificationCenter m_center;
    FakeCloudDatabase m_db{&m_center};
};

TEST_F(FakeCloudDatabaseTest, AnInjectedOperationFailureEndsThatManyOperationsOnly)
{
    m_db.failNextOperations(CloudOperation::ModifyRecords, CloudError(CloudErrorCode::NetworkFailure), 2);
    const CloudRecord tag = makeRecord(QStringLiteral("v1Tags"), QStringLiteral("tag-1"), {{"name", "a"}});

    EXPECT_EQ(modify(m_db, {tag}).error.code(), CloudErrorCode::NetworkFailure);
    // Other kinds of operation are not affected.
    EXPECT_FALSE(fetch(m_db, {tag.recordID()}).found.contains(tag.recordID()));
    EXPECT_EQ(modify(m_db, {tag}).error.code(), CloudErrorCode::NetworkFailure);
    EXPECT_FALSE(fetchOne(m_db, tag.recordID()).has_value()) << "a failed operation changes nothing";

    EXPECT_FALSE(modify(m_db, {tag}).error);
    EXPECT_TRUE(fetchOne(m_db, tag.recordID()).has_value());

    m_db.failNextOperations(CloudOperation::ZoneChanges, CloudError(CloudErrorCode::ZoneBusy));
    const ChangesResult changes = zoneChanges(m_db, zone(), std::nullopt);
    EXPECT_EQ(changes.zoneError.code(), CloudErrorCode::ZoneBusy);
    EXPECT_EQ(changes.completionError.code(), CloudErrorCode::ZoneBusy);

    // Failing everything lasts until cleared.
    m_db.failAllOperations(CloudError(CloudErrorCode::NetworkFailure));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(accountStatus(m_db), CloudAccountStatus::CouldNotDetermine);
        EXPECT_EQ(modify(m_db, {tag}).error.code(), CloudErrorCode::NetworkFailure);
    }
    m_db.clearFailures();
    EXPECT_EQ(accountStatus(m_db), CloudAccountStatus::Available);
    EXPECT_FALSE(zoneChanges(m_db, zone(), std::nullopt).zoneError);
}

TEST_F(FakeCloudDatabaseTest, AnInjectedRecordFailureFailsItsZoneBatchAndItsFetches)
{
    const CloudRecord good = makeRecord(QStringLiteral("v1Tags"), QStringLiteral("tag-good"), {{"name", "a"}});
    const CloudRecord bad = makeRecord(QStringLiteral("v1Tags"), QStringLiteral("tag-bad"), {{"name", "b"}});
    m_db.failRecord(bad.recordID(), CloudError(CloudErrorCode::ServerRejectedRequest));

    const ModifyResult result = modify(m_db, {good, bad});
    EXPECT_EQ(result.error.code(), CloudErrorCode::PartialFailure);
    EXPECT_EQ(result.perRecordErrors.value(bad.recordID().key()).code(), CloudErrorCode::ServerRejectedRequest);
    EXPECT_EQ(result.perRecordErrors.value(good.recordID().key()).code(), CloudErrorCode::BatchRequestFailed);

    m_db.clearFailures();
    ASSERT_FALSE(modify(m_db, {good, bad}).error);
    m_db.failRecord(bad.recordID(), CloudError(CloudErrorCode::UnknownItem));
    const FetchResult fetched = fetch(m_db, {good.recordID(), bad.recordID()});
    EXPECT_EQ(fetched.error.code(), CloudErrorCode::PartialFailure);
    EXPECT_TRUE(fetched.found.contains(good.recordID()));
    EXPECT_EQ(fetched.perRecordErrors.value(bad.recordID().key()).code(), CloudErrorCode::UnknownItem);

    // A deletion of that record fails the same way.
    EXPECT_EQ(modify(m_db, {}, {bad.recordID()}).error.partialErrors().value(bad.recordID().key()).code(),
              CloudErrorCode::UnknownItem);
}

TEST_F(FakeCloudDatabaseTest, WithoutAnAvailableAccountEveryOperationIsRefused)
{
    std::atomic<int> changes{0};
    ScopedObserver observer(m_center, m_center.addObserver(CloudDatabase::kAccountChangedNotification, &m_db,
                                                           [&](const Notification &) { ++changes; }));
    m_db.setAccountStatus(CloudAccountStatus::NoAccount);
    EXPECT_TRUE(velto::test::waitFor([&] { return changes == 1; }));
    EXPECT_EQ(accountStatus(m_db), CloudAccountStatus::NoAccount);

    CloudError error;
    EXPECT_FALSE(userRecordID(m_db, &error).has_value());
    EXPECT_EQ(error.code(), CloudErrorCode::NotAuthenticated);
    zoneNames(m_db, &error);
    EXPECT_EQ(error.code(), CloudErrorCode::NotAuthenticated);
    EXPECT_EQ(zoneChanges(m_db, zone(), std::nullopt).zoneError.code(), CloudErrorCode::NotAuthenticated);

    m_db.setAccountStatus(CloudAccountStatus::Available);
    EXPECT_TRUE(velto::test::waitFor([&] { return changes == 2; }));
    EXPECT_EQ(zoneNames(m_db), QStringList{"v1ZoneName"});
}

TEST_F(FakeCloudDatabaseTest, ClientsOfAnotherAccountHearNothing)
{
    std::unique_ptr<FakeCloudDatabase> sameAccount = m_db.makeOtherClient(&m_center);
    std::unique_ptr<FakeCloudDatabase> otherAccount = m_db.makeOtherClient(&m_center);
    otherAccount->switchAccount(QStringLiteral("_someone_else"));
    std::atomic<int> sameAccountPushes{0};
    std::atomic<int> otherAccountPushes{0};
    ScopedObserver same(m_center, m_center.addObserver(CloudDatabase::kPushNotification, sameAccount.get(),
                                                       [&](const Notification &) { ++sameAccountPushes; }));
    ScopedObserver other(m_center, m_center.addObserver(CloudDatabase::kPushNotification, otherAccount.get(),
                                                        [&](const Notification &) { ++otherAccountPushes; }));
    ASSERT_FALSE(saveSubscription(m_db, QStringLiteral("feed-changes")));
    ASSERT_FALSE(saveSubscription(*otherAccount, QStringLiteral("feed-changes")));

    ASSERT_FALSE(modify(m_db, {makeRecord(QStringLiteral("v1Tags"), "tag-1", {{"name", 1}})}).error);
    EXPECT_TRUE(velto::test::waitFor([&] { return sameAccountPushes == 1; }));
    // The fake delivers pushes before the writer's completion returns, so none can be pending.
    otherAccount->waitForOperations();
    EXPECT_EQ(otherAccountPushes, 0);
}

} // namespace
