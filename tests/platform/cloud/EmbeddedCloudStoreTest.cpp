// What only the embedded store has: a folder on disk that several clients, in this process or
// in others, use at the same time.

#include "CloudTestSupport.h"

#include "common/TestSupport.h"

#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"
#include "platform/UserDefaults.h"
#include "platform/cloud/EmbeddedCloudStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

using namespace velto::test::cloud;
using velto::platform::Notification;
using velto::platform::NotificationCenter;
using velto::platform::ScopedObserver;

namespace {

// The parent test and the helper test at the end of the file pass values through these variables.
// Both use the constants, so a renamed variable still matches on each side.
const char *const kHelperFolderVariable = "VELTO_CLOUD_HELPER_FOLDER";
const char *const kHelperNameVariable = "VELTO_CLOUD_HELPER_NAME";
const char *const kHelperCountVariable = "VELTO_CLOUD_HELPER_COUNT";

// A short poll interval keeps the tests quick, because a write by another process is noticed only
// when the store next looks.
EmbeddedCloudStoreOptions fastPolling()
{
    EmbeddedCloudStoreOptions options;
    options.pushPollIntervalMs = 20;
    return options;
}

// Each test gets a folder and a notification center of its own, so tests cannot see each other's
// records. Stores are opened as locals of the test and are therefore gone before the fixture
// removes the folder.
class EmbeddedCloudStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // The fixture only names this folder. Calling openStore() twice gives two independent clients
    // of the same data.
    QString storeFolder() const { return m_dir.filePath(QStringLiteral("store")); }
    std::unique_ptr<EmbeddedCloudStore> openStore()
    {
        return std::make_unique<EmbeddedCloudStore>(storeFolder(), &m_center, fastPolling());
    }

    // This test program, run again with only the helper test below, is another Velto instance
    // writing `count` records into the store folder.
    std::unique_ptr<QProcess> startWriter(const QString &name, int count) const
    {
        auto child = std::make_unique<QProcess>();
        // The child starts from the full system environment and gets three additions. An empty
        // environment could lack what the program needs in order to load.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kHelperFolderVariable), storeFolder());
        environment.insert(QString::fromLatin1(kHelperNameVariable), name);
        environment.insert(QString::fromLatin1(kHelperCountVariable), QString::number(count));
        child->setProcessEnvironment(environment);
        // With both channels merged, reading the standard output after a failure also shows what
        // the child wrote to its error channel.
        child->setProcessChannelMode(QProcess::MergedChannels);
        // Both arguments are needed. The filter alone would leave the helper out because it is
        // disabled, and without the filter the child would run the whole program, including the
        // tests that start children. The process is returned while still running, so the caller
        // has to wait for it.
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_also_run_disabled_tests"),
                      QStringLiteral("--gtest_filter=EmbeddedCloudStoreHelper.DISABLED_WritesRecords")});
        return child;
    }

    QTemporaryDir m_dir;
    NotificationCenter m_center;
};

TEST_F(EmbeddedCloudStoreTest, ClientsWritingAtOnceLoseNothing)
{
    std::unique_ptr<EmbeddedCloudStore> first = openStore();
    std::unique_ptr<EmbeddedCloudStore> second = openStore();
    ASSERT_FALSE(saveZone(*first, QStringLiteral("v1ZoneName")).isError());

    // Both clients fire their requests without waiting; each request is its own transaction.
    constexpr int kPerClient = 25;
    // The test thread later blocks on the futures without running an event loop, so completions
    // must be able to arrive on other threads. Hence the atomic counter.
    std::atomic<int> failures{0};
    std::vector<std::future<void>> done;
    for (int i = 0; i < kPerClient; ++i) {
        for (EmbeddedCloudStore *client : {first.get(), second.get()}) {
            // A promise cannot be copied, so a lambda holding one by value could not be copied
            // either. The shared pointer solves that and keeps the promise alive after this round
            // of the loop.
            auto promise = std::make_shared<std::promise<void>>();
            done.push_back(promise->get_future());
            ModifyRecordsRequest request;
            request.recordsToSave = {makeRecord(QStringLiteral("v1Tags"),
                                                QStringLiteral("tag-%1-%2").arg(client == first.get() ? 1 : 2).arg(i),
                                                {{"name", i}})};
            // The failure is counted before the promise is set. Once all futures are ready the
            // count is final, and the check below cannot miss a late one.
            request.completion = [promise, &failures](const auto &, const auto &, const CloudError &error) {
                if (error)
                    ++failures;
                promise->set_value();
            };
            client->modifyRecords(std::move(request));
        }
    }
    for (std::future<void> &future : done)
        ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(failures, 0);

    // The second client reads the whole zone, so it must also see what the first one wrote: 2 * 25
    // = 50 records. Without a token the changes start from the beginning.
    const ChangesResult changes = zoneChanges(*second, zone(), std::nullopt);
    EXPECT_EQ(changes.changed.size(), 2 * kPerClient);
    // A set drops duplicates, so a size of 50 proves that no two saves got the same change tag,
    // even when they came from different clients.
    QSet<QString> tags;
    for (const CloudRecord &record : changes.changed)
        tags.insert(record.recordChangeTag());
    EXPECT_EQ(tags.size(), 2 * kPerClient) << "every save has its own change tag";
}

TEST_F(EmbeddedCloudStoreTest, OfTwoClientsSavingTheSameFetchedRecordOneWins)
{
    std::unique_ptr<EmbeddedCloudStore> first = openStore();
    std::unique_ptr<EmbeddedCloudStore> second = openStore();
    ASSERT_FALSE(saveZone(*first, QStringLiteral("v1ZoneName")).isError());
    const CloudRecordID id = rid(QStringLiteral("cat-1"));
    ASSERT_FALSE(modify(*first, {makeRecord(QStringLiteral("v1Cats"), id.recordName, {{"name", "start"}})}).error);

    for (int round = 0; round < 10; ++round) {
        // Both copies are fetched before either is saved, so they start from the same state of the
        // record. Whichever save is handled second is then out of date.
        CloudRecord a = *fetchOne(*first, id);
        CloudRecord b = *fetchOne(*second, id);
        a.setValue("name", QStringLiteral("a%1").arg(round));
        b.setValue("name", QStringLiteral("b%1").arg(round));
        // Sends the save and returns at once with a future for its outcome. Waiting inside would
        // finish the first save before the second began, and the two clients would never compete.
        auto start = [&id](EmbeddedCloudStore &client, const CloudRecord &record) {
            auto promise = std::make_shared<std::promise<CloudErrorCode>>();
            ModifyRecordsRequest request;
            request.recordsToSave = {record};
            // The request holds one record, so this callback is expected once. A second call would
            // throw, because a promise can be set only once.
            request.perRecordSaved = [promise](const CloudRecordID &, const auto &, const CloudError &error) {
                promise->set_value(error.code());
            };
            client.modifyRecords(std::move(request));
            return promise->get_future();
        };
        std::future<CloudErrorCode> fromA = start(*first, a);
        std::future<CloudErrorCode> fromB = start(*second, b);
        const CloudErrorCode codeA = awaitFuture(fromA);
        const CloudErrorCode codeB = awaitFuture(fromB);
        // Comparing the two results with != means exactly one save succeeded. Two successes would
        // be a silently lost edit, and two failures would mean that nobody got through.
        EXPECT_TRUE((codeA == CloudErrorCode::None) != (codeB == CloudErrorCode::None)) << "round " << round;
        EXPECT_TRUE(codeA == CloudErrorCode::ServerRecordChanged || codeB == CloudErrorCode::ServerRecordChanged);
        const QString winner = codeA == CloudErrorCode::None ? a.value("name").toString() : b.value("name").toString();
        // The first client reads the record even when the second one won. In round 3 it must find
        // "a3" or "b3", matching the save that reported success.
        EXPECT_EQ(fetchOne(*first, id)->value("name").toString(), winner);
    }
}

TEST_F(EmbeddedCloudStoreTest, ReopeningTheFolderKeepsTheAccountTheDataAndTheTokens)
{
    std::unique_ptr<EmbeddedCloudStore> store = openStore();
    ASSERT_FALSE(saveZone(*store, QStringLiteral("v1ZoneName")).isError());
    ASSERT_FALSE(modify(*store, {makeRecord(QStringLiteral("v1Tags"), "tag-1", {{"name", 1}})}).error);
    // The user record's name identifies the account. It has to come from the folder, or each start
    // would look like a different user.
    const QString user = userRecordID(*store)->recordName;
    const std::optional<CloudChangeToken> token = zoneChanges(*store, zone(), std::nullopt).finalToken;
    ASSERT_TRUE(token.has_value());
    // The first store is destroyed before the folder is opened again, so nothing checked below can
    // come from its memory.
    store.reset();

    store = openStore();
    EXPECT_EQ(userRecordID(*store)->recordName, user);
    EXPECT_TRUE(fetchOne(*store, rid("tag-1")).has_value());
    // The token was taken after the last write, so the reopened store must accept it and report no
    // changes. A refused token would show as a zone error, and a forgotten position as tag-1
    // coming back.
    const ChangesResult changes = zoneChanges(*store, zone(), token);
    EXPECT_FALSE(changes.zoneError);
    EXPECT_TRUE(changes.changed.isEmpty());
}

TEST_F(EmbeddedCloudStoreTest, AFolderThatCannotServeLeavesTheAccountUndeterminedAndTheFileAlone)
{
    struct Case
    {
        const char *intent;
        std::function<QString(const QTemporaryDir &)> prepare;
        CloudAccountStatus status;
    };
    // An empty folder name means that the feature is not set up, which is no account and no error.
    // A folder that is set but unusable is undetermined, because data may still be behind it.
    const QList<Case> cases{
        {"no folder set", [](const QTemporaryDir &) { return QString(); }, CloudAccountStatus::NoAccount},
        {"a file where the folder should be",
         [](const QTemporaryDir &dir) {
             QFile file(dir.filePath(QStringLiteral("blocked")));
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             return file.fileName();
         },
         CloudAccountStatus::CouldNotDetermine},
        {"a store database that is not a database",
         [](const QTemporaryDir &dir) {
             const QString folder = dir.filePath(QStringLiteral("corrupt"));
             QDir().mkpath(folder);
             QFile file(folder + QStringLiteral("/store.db"));
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             // The file is filled with 4096 bytes that form no valid database. The test compares
             // them again at the end.
             file.write(QByteArray(4096, 'x'));
             return folder;
         },
         CloudAccountStatus::CouldNotDetermine},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        // The three cases share m_dir but use the separate names "blocked" and "corrupt", so one
        // case's leftovers do not affect the next.
        const QString folder = c.prepare(m_dir);
        EmbeddedCloudStore store(folder, &m_center);
        CloudError error;
        EXPECT_EQ(accountStatus(store, &error), c.status);
        // Only the undetermined status carries an error. Listing zones below has to fail in all
        // three cases, including the one without an account.
        EXPECT_EQ(error.isError(), c.status == CloudAccountStatus::CouldNotDetermine);
        zoneNames(store, &error);
        EXPECT_TRUE(error.isError());
    }
    // This runs after the loop, when the stores are closed. A store that had repaired or recreated
    // the file on opening or closing would show up here as changed bytes.
    QFile corrupt(m_dir.filePath(QStringLiteral("corrupt/store.db")));
    ASSERT_TRUE(corrupt.open(QIODevice::ReadOnly));
    EXPECT_EQ(corrupt.readAll(), QByteArray(4096, 'x')) << "a damaged store is never overwritten";
}

TEST_F(EmbeddedCloudStoreTest, TheFolderComesFromItsSettingOrTheApplicationDataFolder)
{
    // Temporary defaults start without the setting, so the first check sees the default folder.
    // Once the key is set, its value is used exactly as given.
    std::unique_ptr<velto::platform::UserDefaults> defaults = velto::platform::UserDefaults::createTemporary();
    EXPECT_EQ(EmbeddedCloudStore::configuredFolder(*defaults), EmbeddedCloudStore::defaultFolder());
    EXPECT_TRUE(EmbeddedCloudStore::defaultFolder().endsWith(QStringLiteral("/CloudStore")));
    defaults->setString(EmbeddedCloudStore::kFolderDefaultsKey, storeFolder());
    EXPECT_EQ(EmbeddedCloudStore::configuredFolder(*defaults), storeFolder());
}

TEST_F(EmbeddedCloudStoreTest, AWriteFromAnotherProcessArrivesAsAPush)
{
    std::unique_ptr<EmbeddedCloudStore> store = openStore();
    ASSERT_FALSE(saveZone(*store, QStringLiteral("v1ZoneName")).isError());
    // The subscription is saved before the other process writes, so that the write falls under it.
    ASSERT_FALSE(saveSubscription(*store, QStringLiteral("feed-changes")));
    std::atomic<int> pushes{0};
    // The observer is registered before the child starts, so an early push is not missed, and it
    // listens only to this store. Being declared after the counter, it is destroyed first, and its
    // callback cannot touch a counter that is gone.
    ScopedObserver observer(m_center, m_center.addObserver(CloudDatabase::kPushNotification, store.get(),
                                                           [&](const Notification &) { ++pushes; }));

    std::unique_ptr<QProcess> child = startWriter(QStringLiteral("child"), 1);
    ASSERT_TRUE(child->waitForFinished(60000));
    ASSERT_EQ(child->exitCode(), 0) << child->readAllStandardOutput().toStdString();

    // The child has already finished, but the store learns of its write only at a later poll, so
    // the push has to be waited for.
    EXPECT_TRUE(velto::test::waitFor([&] { return pushes > 0; }));
    // The child was named "child" and wrote one record, numbered from zero, which gives
    // "tag-child-0".
    EXPECT_TRUE(fetchOne(*store, rid(QStringLiteral("tag-child-0"))).has_value());
}

TEST_F(EmbeddedCloudStoreTest, ProcessesWritingAtOnceLoseNothing)
{
    std::unique_ptr<EmbeddedCloudStore> store = openStore();
    // The zone must exist before the children start, because the helper writes records without
    // making it.
    ASSERT_FALSE(saveZone(*store, QStringLiteral("v1ZoneName")).isError());
    constexpr int kEach = 20;
    std::unique_ptr<QProcess> first = startWriter(QStringLiteral("p1"), kEach);
    std::unique_ptr<QProcess> second = startWriter(QStringLiteral("p2"), kEach);
    // The parent writes while the children are starting and running, so three processes use the
    // folder at the same time. Their name prefixes "p1", "p2" and "parent" differ, so no save
    // competes for the same record.
    for (int i = 0; i < kEach; ++i)
        ASSERT_FALSE(modify(*store, {makeRecord(QStringLiteral("v1Tags"), QStringLiteral("tag-parent-%1").arg(i), {{"n", i}})})
                         .error);
    for (QProcess *child : {first.get(), second.get()}) {
        ASSERT_TRUE(child->waitForFinished(60000));
        // A failed assertion in the child makes its program exit with a nonzero code. That is how
        // a refused write there reaches this test.
        EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardOutput().toStdString();
    }
    // Three writers with 20 records each must leave 60. A smaller number means that one process
    // overwrote the work of another.
    EXPECT_EQ(zoneChanges(*store, zone(), std::nullopt).changed.size(), 3 * kEach);
}

// Run only as another process of the tests above: writes VELTO_CLOUD_HELPER_COUNT records named
// "tag-<VELTO_CLOUD_HELPER_NAME>-<n>", one request each.
TEST(EmbeddedCloudStoreHelper, DISABLED_WritesRecords)
{
    const QString folder = qEnvironmentVariable(kHelperFolderVariable);
    // Anyone running the disabled tests by hand has not set the folder, and gets a failure here
    // before a store is opened.
    ASSERT_FALSE(folder.isEmpty());
    NotificationCenter center;
    EmbeddedCloudStore store(folder, &center);
    // An unset or unreadable count gives zero, and the helper then writes nothing and succeeds.
    const int count = qEnvironmentVariableIntValue(kHelperCountVariable);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("tag-%1-%2").arg(qEnvironmentVariable(kHelperNameVariable)).arg(i);
        const ModifyResult result = modify(store, {makeRecord(QStringLiteral("v1Tags"), name, {{"n", i}})});
        // The first refused record ends the helper, and its message goes to the output that the
        // parent prints.
        ASSERT_FALSE(result.error) << result.error.message().toStdString();
    }
}

} // namespace
