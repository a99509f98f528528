// The sync engine's control: account check, errors, ticks, network, setting changes, the
// subscription, "Clear and Download" and its alert.

#include "LibrarySyncTestSupport.h"

#include "common/TestSupport.h"
#include "library/QMRDBDeleteCKRecordID.h"
#include "library/QMRDBTag.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/SqliteDatabase.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using namespace velto::test;
using velto::platform::Dispatch;

// Holds the answer of one account check. The done flag separates a check that has not answered
// from one that answered with a failure, as ok is false in both.
struct AccountResult
{
    bool done = false;
    bool ok = false;
    std::optional<CloudSyncError> error;
    bool onMainThread = false;
};

class LibrarySyncEngine : public SyncEngineTest
{
protected:
    AccountResult checkAccount()
    {
        // The callback shares ownership of the result, so an answer that arrives after the wait
        // has given up still writes to live memory.
        auto result = std::make_shared<AccountResult>();
        engine().cloudKitCheckAccountStatusWithCompletion([result](bool ok, const std::optional<CloudSyncError> &error) {
            *result = {true, ok, error, Dispatch::isMainThread()};
        });
        EXPECT_TRUE(waitFor([&] { return result->done; }));
        return *result;
    }
};

TEST_F(LibrarySyncEngine, TheFirstAccountCheckStoresTheIdentityAndAnotherAccountStopsSync)
{
    // With no stored identity the engine has nothing to compare the account with, so the start
    // must store the current one instead of reporting a change.
    m_store->remove(CloudSyncSettings::kCurrentUserKey);
    startReadyEngine();
    EXPECT_EQ(engine().settings().ckCurrentUserUUID(), m_fake->currentUserRecordName());

    const AccountResult same = checkAccount();
    EXPECT_TRUE(same.ok);
    EXPECT_FALSE(same.error);
    EXPECT_TRUE(same.onMainThread);

    // The change is staged from the settings side: the cloud keeps its account, and the stored
    // name no longer matches it.
    engine().settings().setCkCurrentUserUUID(QStringLiteral("the-previous-account"));
    const AccountResult changed = checkAccount();
    EXPECT_FALSE(changed.ok);
    ASSERT_TRUE(changed.error);
    EXPECT_EQ(changed.error->code, 645);
    EXPECT_FALSE(state().isCloudKitSyncAvailable);
    EXPECT_FALSE(state().cloudkitErrorMessage().isEmpty());
    EXPECT_EQ(state().cloudKitCurrentError()->code, 645);
    // The new identity is stored at the moment the change is detected. That is why the next check
    // passes, and why the stop has to be held apart from the check's result.
    EXPECT_EQ(engine().settings().ckCurrentUserUUID(), m_fake->currentUserRecordName());

    // Detected once: the next check passes, and sync stays stopped until the user chooses.
    EXPECT_TRUE(checkAccount().ok);
    EXPECT_FALSE(state().isCloudKitSyncAvailable);
    // A second, ordinary error now covers the account change. Thirteen network ticks would lift
    // error 4 alone, so this shows that the account change is remembered beneath it.
    engine().cloudKitHandlerError({4, QStringLiteral("The network connection was lost.")});
    networkTicks(13);
    EXPECT_FALSE(state().isCloudKitSyncAvailable) << "the 13th tick lifts no account change, also under another error";
    // The reset stands for the user's choice: it makes sync available and clears the message in
    // the same call.
    engine().cloudKitResetErrorMessage();
    EXPECT_TRUE(state().isCloudKitSyncAvailable);
    EXPECT_TRUE(state().cloudkitErrorMessage().isEmpty());
}

TEST_F(LibrarySyncEngine, AnAccountCheckReportsWhySyncCannotRun)
{
    struct Case
    {
        const char *name;
        bool online;
        CloudAccountStatus status;
        int code;
    };
    // The first row leaves the status at Available, so its -1009 can come from the network alone.
    // The other three are online, and each status maps to its own code.
    const std::vector<Case> cases = {
        {"no network: the status is not asked", false, CloudAccountStatus::Available, -1009},
        {"restricted", true, CloudAccountStatus::Restricted, 2},
        {"no account", true, CloudAccountStatus::NoAccount, 3},
        {"undetermined", true, CloudAccountStatus::CouldNotDetermine, 0},
    };
    startEngine();
    settle();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_reachability.updateReachability(c.online ? QNetworkInformation::Reachability::Online
                                                   : QNetworkInformation::Reachability::Disconnected);
        m_fake->setAccountStatus(c.status);
        settle(); // the engine checks the account when the database announces a change
        // The count is taken after the engine's own check has settled, so for the offline row a
        // higher count could only come from the check made next.
        const int asked = m_cloud->count(QStringLiteral("accountStatus"));
        const AccountResult result = checkAccount();
        EXPECT_FALSE(result.ok);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code, c.code);
        EXPECT_FALSE(result.error->localizedDescription.isEmpty());
        EXPECT_TRUE(result.onMainThread);
        if (!c.online) {
            EXPECT_EQ(m_cloud->count(QStringLiteral("accountStatus")), asked);
        }
        m_fake->setAccountStatus(CloudAccountStatus::Available);
    }
}

TEST_F(LibrarySyncEngine, ErrorsActByTheirCode)
{
    startReadyEngine();
    // A stored token gives the errors something to drop: code 14 must leave it alone, while 21 and
    // 26 must remove it.
    engine().settings().setCkPreviousDefautZoneChangeToken(CloudChangeToken(QStringLiteral("s"), kLibraryZoneName, 7));

    engine().cloudKitHandlerError({14, QStringLiteral("changed")});
    EXPECT_TRUE(state().isCloudKitSyncAvailable);
    EXPECT_TRUE(engine().settings().ckPreviousDefautZoneChangeToken());

    // Both codes drop the token but do not stop sync. The token is set again in each round,
    // otherwise the second code would find it already gone.
    for (int code : {21, 26}) {
        SCOPED_TRACE(code);
        engine().settings().setCkPreviousDefautZoneChangeToken(CloudChangeToken(QStringLiteral("s"), kLibraryZoneName, 7));
        state().isCloudKitSyncChangedFromServer = true;
        // Read before the error is handled, so the expected increase of one covers the handling
        // and the tick together: a fetch made in both places would give two and fail.
        const int fetches = zoneFetches();
        engine().cloudKitHandlerError({code, QStringLiteral("gone")});
        EXPECT_FALSE(engine().settings().ckPreviousDefautZoneChangeToken());
        EXPECT_TRUE(state().isCloudKitSyncAvailable) << "sync goes on";
        // The zone must be available again before the tick, which is what makes the fetch.
        settle();
        EXPECT_TRUE(state().isCloudKitRecordZoneAvailable);
        tick();
        EXPECT_EQ(zoneFetches(), fetches + 1) << "a whole-zone fetch follows";
    }
    EXPECT_GE(m_cloud->count(QStringLiteral("fetchAllZones")), 2) << "26 sets the zone up again";

    // Code 4 is the stopping kind: sync becomes unavailable and the description passed in becomes
    // the message shown.
    engine().cloudKitHandlerError({4, QStringLiteral("The network connection was lost.")});
    EXPECT_FALSE(state().isCloudKitSyncAvailable);
    EXPECT_EQ(state().cloudkitErrorMessage(), QStringLiteral("The network connection was lost."));
}

TEST_F(LibrarySyncEngine, NetworkTicksPutFailuresBackAndLiftStoppingErrors)
{
    startReadyEngine();
    // Two cadences share one count: every 5th tick puts failed objects back, and every 13th lifts
    // a stopping error. 65 is 5 times 13, so the last round is the first in which both happen at
    // once.
    for (int tickNumber = 1; tickNumber <= 65; ++tickNumber) {
        SCOPED_TRACE(tickNumber);
        // The tick number serves as the tag's uuid, so no tag repeats another. The queue size can
        // then equal the tick number: at tick 10 it holds the five tags returned at tick 5 and
        // five more.
        m_queues->addErrorSyncObjects({std::make_shared<QMRDBTag>(tickNumber, QStringLiteral("t"))});
        // The error is raised anew in each round, which also shows that a new error does not
        // restart the count towards 13.
        engine().cloudKitHandlerError({4, QStringLiteral("down")});
        networkTicks(1);
        EXPECT_EQ(m_queues->syncErrorDataArr().isEmpty(), tickNumber % 5 == 0);
        EXPECT_EQ(state().isCloudKitSyncAvailable.load(), tickNumber % 13 == 0);
        if (tickNumber % 5 == 0) {
            EXPECT_EQ(m_queues->syncDataArr().size(), tickNumber);
        }
    }
}

TEST_F(LibrarySyncEngine, TheFirstTickWithNothingToSendFetchesTheZoneOnceThenPassesRun)
{
    startEngine();
    // This wait gets the account and the zone ready but leaves the first fetch undone, which is
    // the state the next tick needs.
    ASSERT_TRUE(waitFor([this] {
        settle();
        return state().isCloudKitSyncAvailable && state().isCloudKitRecordZoneAvailable;
    }));
    tick();
    EXPECT_EQ(zoneFetches(), 1);
    // The zone has been fetched once by now, so the tick that follows sends the tag and does not
    // fetch again.
    addTag(5, QStringLiteral("five"));
    tick();
    EXPECT_EQ(zoneFetches(), 1);
    EXPECT_TRUE(cloudRecords(*m_fake).contains(QStringLiteral("tag-5")));
    tick(3);
    EXPECT_EQ(zoneFetches(), 1);
}

TEST_F(LibrarySyncEngine, ALibraryThatNeverFetchedTheZoneFetchesItBeforeItUploads)
{
    // A fetch from the beginning reports no deletions: a record sent first and deleted by
    // another machine before that fetch would stay here for good.
    startEngine();
    int failedFetches = 2;
    // The replacement fetcher has to raise m_zoneFetches itself, since the checks below count
    // fetches through it. Its first two calls keep no token and the third does.
    engine().setZoneChangesFetcher([&](std::function<void(bool)> completion) {
        ++m_zoneFetches;
        if (failedFetches > 0)
            --failedFetches; // the zone's token is not kept
        else
            keepZoneToken();
        if (completion)
            completion(failedFetches == 0);
    });
    ASSERT_TRUE(waitFor([this] {
        settle();
        return state().isCloudKitSyncAvailable && state().isCloudKitRecordZoneAvailable;
    }));
    addTag(7, QStringLiteral("seven"));
    // Only the difference from here on counts, whatever was fetched during the start.
    const int before = zoneFetches();
    tick(2);
    EXPECT_EQ(zoneFetches() - before, 2) << "every tick fetches while changes wait";
    EXPECT_EQ(m_cloud->count(QStringLiteral("modifyRecords")), 0);
    // The third fetch is the first to keep a token. Uploads wait for that token, so tag-7 goes out
    // with the fourth tick, which does not fetch again.
    tick();
    EXPECT_EQ(zoneFetches() - before, 3);
    EXPECT_TRUE(engine().settings().ckPreviousDefautZoneChangeToken());
    tick();
    EXPECT_TRUE(cloudRecords(*m_fake).contains(QStringLiteral("tag-7")));
    EXPECT_EQ(zoneFetches() - before, 3);
}

TEST_F(LibrarySyncEngine, AnOfflineStartSyncsOnceTheNetworkReturns)
{
    // The network is taken away before the engine starts, so even its first account check is held
    // back; the count of zero below confirms that the cloud was not asked.
    m_reachability.updateReachability(QNetworkInformation::Reachability::Disconnected);
    startEngine();
    settle();
    addTag(8, QStringLiteral("eight"));
    tick(3);
    EXPECT_FALSE(state().isCloudKitSyncAvailable);
    EXPECT_TRUE(state().cloudkitErrorMessage().isEmpty()) << "silently";
    EXPECT_EQ(m_cloud->count(QStringLiteral("accountStatus")), 0);

    // The test makes no call to the engine here: the change of reachability alone must make it
    // check the account and set up the zone.
    m_reachability.updateReachability(QNetworkInformation::Reachability::Online);
    ASSERT_TRUE(waitFor([this] {
        settle();
        return state().isCloudKitSyncAvailable && state().isCloudKitRecordZoneAvailable;
    }));
    // Two ticks are needed, because a library without a zone token spends the first on fetching
    // the zone and sends tag-8 with the second.
    tick(2);
    EXPECT_TRUE(cloudRecords(*m_fake).contains(QStringLiteral("tag-8")));
}

TEST_F(LibrarySyncEngine, TurningTheSettingOffAndOnSetsUpZoneAndSubscriptionAgain)
{
    startReadyEngine();
    EXPECT_TRUE(engine().settings().ckIsCloudKitRecordZoneCreated());
    m_prfs.setIsLibraryStoreIniCloud(false);
    EXPECT_FALSE(engine().settings().ckSubscriptionIsLocallyCached());
    // Counted after the setting is off, so the one extra listing expected below belongs to turning
    // it on again.
    const int listings = m_cloud->count(QStringLiteral("fetchAllZones"));
    m_prfs.setIsLibraryStoreIniCloud(true);
    // Checked without settling first: turning the setting on must withdraw the old readiness at
    // once, before the new set-up has had time to answer.
    EXPECT_FALSE(state().isCloudKitSyncAvailable);
    EXPECT_FALSE(engine().settings().ckIsCloudKitRecordZoneCreated());
    // The three conditions are waited for together, as the account check, the subscription and the
    // zone need not finish in the same turn.
    ASSERT_TRUE(waitFor([this] {
        settle();
        return state().isCloudKitSyncAvailable && engine().settings().ckSubscriptionIsLocallyCached() &&
               engine().settings().ckIsCloudKitRecordZoneCreated();
    }));
    EXPECT_EQ(m_cloud->count(QStringLiteral("fetchAllZones")), listings + 1);
    // This count covers the whole test, so one save in all is allowed.
    EXPECT_EQ(m_cloud->count(QStringLiteral("modifySubscriptions")), 1);
}

TEST_F(LibrarySyncEngine, TheSubscriptionIsAskedForOnlyUntilItIsSaved)
{
    startReadyEngine();
    // Only the save is made to fail. The flag must follow the save's result, since setting it
    // earlier would keep later calls from trying again.
    m_fake->failNextOperations(CloudOperation::ModifySubscriptions, CloudError(CloudErrorCode::NetworkFailure));
    engine().cloudKitSetupDatabaseSubscription();
    settle();
    EXPECT_FALSE(engine().settings().ckSubscriptionIsLocallyCached()) << "a failed save";
    engine().cloudKitSetupDatabaseSubscription();
    settle();
    EXPECT_TRUE(engine().settings().ckSubscriptionIsLocallyCached()) << "tried again on the next call";
    // With the flag set, a further call must return before it asks the cloud, so this count may
    // not grow.
    const int asked = m_cloud->count(QStringLiteral("fetchSubscription"));
    engine().cloudKitSetupDatabaseSubscription();
    settle();
    EXPECT_EQ(m_cloud->count(QStringLiteral("fetchSubscription")), asked) << "none asked for while cached";
}

TEST_F(LibrarySyncEngine, CheckingForALibraryInTheCloudFindsTheZone)
{
    startEngine();
    settle();
    auto check = [this] {
        // Answered on a callback thread: -1 while waiting, then 0 or 1.
        auto found = std::make_shared<std::atomic<int>>(-1);
        engine().cloudKitCheckIsHaveRecordWithCompletion(
            [found](bool ok, const std::optional<CloudSyncError> &) { *found = ok ? 1 : 0; });
        EXPECT_TRUE(waitFor([&] { return *found >= 0; }));
        return *found == 1;
    };
    EXPECT_TRUE(check()) << "the engine made the zone at start";

    // The new account has no zone yet, and the check must answer no for it. Settling first lets
    // the engine take in the switch before it is asked.
    m_fake->switchAccount(QStringLiteral("an-account-without-a-library"));
    settle();
    EXPECT_FALSE(check());
}

class LibraryClearAndDownload : public LibrarySyncEngine
{
protected:
    // Fills queues, library and settings with what a clear must remove.
    void prepareOldLibrary()
    {
        startReadyEngine();
        addDocument(101, "old text");
        // Besides the new document, the error queue and the delete queue each get an entry, so
        // that a clear which forgot one of them would be noticed.
        m_queues->addErrorSyncObjects({std::make_shared<QMRDBDeleteCKRecordID>(QStringLiteral("tag-1"))});
        m_queues->addWaitForDeleteObjects({std::make_shared<QMRDBTag>(2, QString())});
        engine().settings().setCkPreviousDefautZoneChangeToken(CloudChangeToken(QStringLiteral("s"), kLibraryZoneName, 3));
        m_prfs.setIsEnableV4DailyQuickNote(true);
        m_prfs.setDailyV4QuickNoteStoreCatUUID(77);
        m_fake->switchAccount(QStringLiteral("new-account"));
        settle();
        // No callback is passed, as the outcome is read from the shared state. The wait ends once
        // an error is present, which is the state the alert and the clear start from.
        engine().cloudKitCheckAccountStatusWithCompletion({});
        ASSERT_TRUE(waitFor([this] {
            settle();
            return state().cloudKitCurrentError().has_value();
        }));
    }

    void expectFreshLibrary()
    {
        EXPECT_TRUE(m_queues->syncDataArr().isEmpty());
        EXPECT_TRUE(m_queues->syncErrorDataArr().isEmpty());
        EXPECT_TRUE(m_queues->waitForDeleteDataArr().isEmpty());
        EXPECT_TRUE(m_queues->nowSyncingDataArr().isEmpty());
        // The old database is moved to the trash and not erased, while the library folder must
        // already hold a new one that passes the check and has no articles.
        EXPECT_TRUE(velto::platform::Files::exists(m_trashHome.filePath("Trash/files/mainlib.db")));
        const QString db = QMRLibraryHelper::mainLibraryDBFileURL(storeFolder());
        EXPECT_TRUE(QMRLibraryHelper::checkDBIsOKWithLibraryURL(storeFolder()));
        EXPECT_EQ(queryColumn(db, QStringLiteral("SELECT COUNT(*) FROM article")), QStringList{"0"});
        EXPECT_FALSE(velto::platform::Files::exists(docsPath(QStringLiteral("101.md"))));
        // Without a token the next fetch starts from the beginning, which is what downloads the
        // new account's whole library.
        EXPECT_FALSE(engine().settings().ckPreviousDefautZoneChangeToken());
        EXPECT_FALSE(m_prfs.isEnableV4DailyQuickNote());
        // The category uuid 77 set for the old library must not carry over, as nothing in the
        // empty database answers to it.
        EXPECT_EQ(m_prfs.dailyV4QuickNoteStoreCatUUID(), 0);
        EXPECT_TRUE(state().isCloudKitSyncAvailable);
        EXPECT_TRUE(state().cloudkitErrorMessage().isEmpty());
    }
};

TEST_F(LibraryClearAndDownload, ClearsTheLocalCopyAndFetchesTheNewAccountsLibrary)
{
    prepareOldLibrary();
    int reloads = 0;
    velto::platform::ScopedObserver reloadObserver(
        m_center, m_center.addObserver(kQMRLibraryDocumentCategoriesDidChangeNotification, nullptr,
                                       [&reloads](const velto::platform::Notification &) { ++reloads; }));
    velto::platform::ScopedObserver observer;
    int posted = 0;
    observer = velto::platform::ScopedObserver(
        m_center, m_center.addObserver(kQMRCloudKitAccountDidChangedNotification, nullptr,
                                       [&posted](const velto::platform::Notification &) { ++posted; }));
    engine().cloudKitAccountChangeAndResetupDataEnv();
    // The fresh library is checked as soon as this notification has been posted, without another
    // wait, so the engine may post it only when the clearing is complete.
    ASSERT_TRUE(waitFor([&] { return posted == 1; }));
    expectFreshLibrary();
    EXPECT_EQ(reloads, 1) << "the library views reload";
    // The zone has to be ready before the tick, or the count below would say nothing about the
    // download.
    ASSERT_TRUE(waitFor([this] {
        settle();
        return state().isCloudKitRecordZoneAvailable.load();
    }));
    const int fetches = zoneFetches();
    tick();
    EXPECT_EQ(zoneFetches(), fetches + 1) << "the download";
}

TEST_F(LibraryClearAndDownload, TheAlertClearsOnlyThroughItsDestructiveButton)
{
    prepareOldLibrary();
    QWidget window;
    window.show();
    int posted = 0;
    velto::platform::ScopedObserver observer(
        m_center, m_center.addObserver(kQMRCloudKitAccountDidChangedNotification, nullptr,
                                       [&posted](const velto::platform::Notification &) { ++posted; }));
    // Finds a button by its text and gives null when there is none, so the callers assert the
    // result before they click.
    auto buttonNamed = [](QMessageBox *box, const QString &text) -> QAbstractButton * {
        for (QAbstractButton *button : box->buttons())
            if (button->text() == text)
                return button;
        return nullptr;
    };

    // A QPointer becomes null when the box is deleted, so a dialog that goes away on closing
    // leaves no dangling pointer.
    QPointer<QMessageBox> box = engine().showCloudKitAccountChangedAlertWithWin(&window);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(buttonNamed(box, QStringLiteral("OK")));
    buttonNamed(box, QStringLiteral("OK"))->click();
    settle();
    // Dismissing the alert must leave the library alone: no notification is posted, and the entry
    // that prepareOldLibrary() put in the error queue is still there.
    EXPECT_EQ(posted, 0);
    EXPECT_FALSE(m_queues->syncErrorDataArr().isEmpty());

    // The first box has been answered, so a new one is shown, and its buttons must be looked up
    // afresh.
    box = engine().showCloudKitAccountChangedAlertWithWin(&window);
    QAbstractButton *clear = buttonNamed(box, QStringLiteral("Clear and Download"));
    ASSERT_TRUE(clear);
    EXPECT_EQ(box->buttonRole(clear), QMessageBox::DestructiveRole);
    clear->click();
    // The button must lead to the same result as calling the engine directly in the test above, so
    // the same check follows the same notification.
    ASSERT_TRUE(waitFor([&] { return posted == 1; }));
    expectFreshLibrary();
}

} // namespace
