/*
 * Drives the tree's sync button, its menu and the sync-now action against a fake engine that the
 * fixture puts into the shared window services. A test sets the engine's state directly, then lets
 * a timer tick pass, clicks the button or calls the action, and reads the result from the widgets
 * and from the engine's record of calls. The library must be marked as synchronised before the
 * window opens, or there is no button to test.
 */
#include "LibraryWindowWidgetSupport.h"

#include "editor/document/QMRZNDocument.h"
#include "foundation/platform/ApplicationImages.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/views/QMRHoverOverButton.h"
#include "library_window/tree/LibrarySyncEngine.h"
#include "library_window/tree/QMRRotateAnimationButton.h"
#include "library_window/tree/QMRTreeViewController.h"
#include "window/QMREditorWrapViewController.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace velto::test {
namespace {

// A sync engine whose state the test sets and whose calls it records.
class FakeSyncEngine : public LibrarySyncEngine
{
public:
    QString errorMessage;
    // Separate from errorMessage: the text alone puts the button into its error state, while the
    // code in here decides whether the account alert is shown.
    std::optional<CloudSyncError> currentError;
    bool syncing = false;
    // What the account check answers.
    bool accountOk = true;
    std::optional<CloudSyncError> accountError;
    bool docChanged = false;
    QStringList calls;
    // Document syncs are kept here and not in calls, so a check of calls alone does not show them.
    QList<qint64> syncedDocs;

    QString cloudkitErrorMessage() const override { return errorMessage; }
    std::optional<CloudSyncError> cloudKitCurrentError() const override { return currentError; }
    bool cloudKitIsSyncingNow() const override { return syncing; }
    // Clears the text but leaves currentError as it was, so a test that sets both has to reset
    // that one itself.
    void cloudKitResetErrorMessage() override
    {
        calls << QStringLiteral("reset");
        errorMessage.clear();
    }
    void showCloudKitAccountChangedAlertWithWin(QWidget *) override { calls << QStringLiteral("accountAlert"); }
    // The completion runs before this returns, so whatever the caller chains onto it is recorded
    // at once. The zone and document calls below answer in the same way.
    void cloudKitCheckAccountStatusWithCompletion(AccountCompletion completion) override
    {
        calls << QStringLiteral("check");
        completion(accountOk, accountError);
    }
    void cloudKitAddNowSyncAndErrorSyncToWaitForSyncQueue() override { calls << QStringLiteral("requeue"); }
    void cloudKitSyncZoneChangedWithCompletion(std::function<void(bool)> completion) override
    {
        calls << QStringLiteral("zone");
        completion(true);
    }
    void cloudKitSyncDocByUUID(qint64 uuid, std::function<void(bool)> completion) override
    {
        syncedDocs << uuid;
        completion(docChanged);
    }
    void showSyncProblemWindow(QWidget *) override { calls << QStringLiteral("problem"); }
};

class LibraryTreeSyncButtonTest : public LibraryWindowTest
{
protected:
    // The base set-up runs first, and the engine is in place before a test opens its window.
    void SetUp() override
    {
        LibraryWindowTest::SetUp();
        LibraryWindowServices::shared().syncEngine = m_engine;
    }
    // The preference is set before the window is made, because the button exists just for a
    // library that is synchronised at that time.
    void openSyncedWindow()
    {
        m_prfs.setIsLibraryStoreIniCloud(true);
        openWindow(10, 2);
        ASSERT_TRUE(tree().btnCloudKitSync());
    }
    // Dereferences the button without a check, so it may be called only after openSyncedWindow()
    // has succeeded.
    QMRRotateAnimationButton &button() { return *tree().btnCloudKitSync(); }

    std::shared_ptr<FakeSyncEngine> m_engine = std::make_shared<FakeSyncEngine>();
};

TEST_F(LibraryTreeSyncButtonTest, OnlyASynchronisedLibraryHasTheButtonAndTheTimer)
{
    m_prfs.setIsLibraryStoreIniCloud(false);
    openWindow(10, 2);
    EXPECT_FALSE(tree().btnCloudKitSync());
    EXPECT_FALSE(tree().isCheckCloudSyncTimerActive());
}

// The cases run in order on one button, so each starts from the look the last one left. "an error
// stops the spinner" needs the case before it to have started the spinner.
TEST_F(LibraryTreeSyncButtonTest, EachTickShowsTheEngineStateAndAnErrorWinsOverSyncing)
{
    openSyncedWindow();
    EXPECT_TRUE(tree().isCheckCloudSyncTimerActive());
    EXPECT_TRUE(button().isVisible());
    EXPECT_EQ(button().tag(), 8);
    // The button sits at the right end of the root row.
    const QRect root = tree().outline()->visualRect(tree().indexAtRow(0));
    EXPECT_TRUE(root.contains(button().geometry().center()));
    EXPECT_GT(button().geometry().left(), root.center().x());
    // The images follow the appearance.
    EXPECT_FALSE(button().imageRotate().isNull());
    EXPECT_FALSE(button().imageError().isNull());
    tree().updateUIWithDarkMode(true);
    // The expected image is asked for at the pixel ratio of the actual one, so the comparison
    // holds at whatever scale the screen has.
    EXPECT_EQ(button().imageRotate(),
              velto::foundation::ApplicationImages::imageNamed(QStringLiteral("toolbar-refresh-icon_dark"), 16,
                                                               button().imageRotate().devicePixelRatio()));

    struct Case
    {
        const char *name;
        QString error;
        bool syncing;
        bool errorState;
        bool spinning;
    };
    const Case cases[] = {
        {"idle", {}, false, false, false},
        {"syncing spins", {}, true, false, true},
        {"an error stops the spinner", "quota exceeded", true, true, false},
        {"an error while idle", "quota exceeded", false, true, false},
        {"the error lifted while syncing", {}, true, false, true},
        {"idle again", {}, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_engine->errorMessage = c.error;
        m_engine->syncing = c.syncing;
        // Setting the fake's fields notifies nobody; the button takes up the new state when the
        // check interval has passed.
        tick(QMRTreeViewController::kCheckCloudSyncIntervalMs);
        EXPECT_EQ(button().isErrorState(), c.errorState);
        EXPECT_EQ(!button().isAnimationStop(), c.spinning);
        // The spinner and the plain button share one place: exactly one of the two is visible in
        // each case.
        EXPECT_EQ(button().pgIndicator()->isVisible(), c.spinning);
        EXPECT_EQ(button().btn()->isVisible(), !c.spinning);
    }

    // A library moved out of the cloud keeps its timer, whose ticks change nothing.
    m_prfs.setIsLibraryStoreIniCloud(false);
    // The last case left the button idle, so a tick that still read the engine would start the
    // spinner here.
    m_engine->syncing = true;
    tick(QMRTreeViewController::kCheckCloudSyncIntervalMs);
    EXPECT_TRUE(tree().isCheckCloudSyncTimerActive());
    EXPECT_TRUE(button().isAnimationStop());
}

TEST_F(LibraryTreeSyncButtonTest, AClickShowsTheMenuUnlessTheEngineSyncs)
{
    openSyncedWindow();
    QMenu *menu = tree().ckSyncBtnMenu();
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_TRUE(menu->actions().at(1)->isSeparator());
    EXPECT_EQ(menu->actions().at(2)->text(), QStringLiteral("Problem with synchronization?"));

    m_engine->syncing = true;
    // No tick passes between setting the state and the click, so the engine has to be asked at the
    // moment of the click. The first menu item gets its text in the same way.
    button().btn()->click();
    EXPECT_FALSE(menu->isVisible());

    m_engine->syncing = false;
    button().btn()->click();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Sync changes now"));
    // Hidden again so that the next visibility check proves the next click opened the menu.
    menu->hide();

    m_engine->errorMessage = QStringLiteral("quota exceeded");
    button().btn()->click();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Show the synchronization error"));
    menu->hide();

    menu->actions().at(2)->trigger();
    // The clicks before recorded nothing: opening the menu starts no sync and resets no error.
    EXPECT_EQ(m_engine->calls, QStringList{"problem"});
}

TEST_F(LibraryTreeSyncButtonTest, WithAnErrorSyncNowShowsItAndOnlyOkClearsIt)
{
    openSyncedWindow();
    m_engine->errorMessage = QStringLiteral("quota exceeded");

    bool answer = false;
    QStringList alerts;
    // Stands in for the message box and answers at once with the current value of answer, which is
    // captured by reference and can be changed between calls.
    tree().alert = [&](const QString &title, const QString &message, bool withCancel, std::function<void(bool)> done) {
        alerts << title + QLatin1Char('|') + message;
        EXPECT_TRUE(withCancel);
        done(answer);
    };
    tree().syncAllChangeNowAction();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("Sync Error:|")));
    EXPECT_TRUE(alerts.first().contains(QStringLiteral("quota exceeded")));
    EXPECT_TRUE(m_engine->calls.isEmpty()); // Cancel: no sync, the error stays
    EXPECT_EQ(m_engine->errorMessage, QStringLiteral("quota exceeded"));

    answer = true;
    tree().syncAllChangeNowAction();
    // OK clears the error and stops there; no account check or sync follows in the same call.
    EXPECT_EQ(m_engine->calls, QStringList{"reset"});
    EXPECT_TRUE(m_engine->errorMessage.isEmpty());

    // An account change shows the engine's own alert, and nothing else.
    m_engine->calls.clear();
    alerts.clear();
    m_engine->errorMessage = QStringLiteral("account changed");
    // The message is set as well, yet the account code takes precedence and the ordinary error
    // alert is not shown.
    m_engine->currentError = CloudSyncError{CloudSyncError::kAccountChanged, QStringLiteral("account changed")};
    tree().syncAllChangeNowAction();
    EXPECT_EQ(m_engine->calls, QStringList{"accountAlert"});
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(LibraryTreeSyncButtonTest, SyncNowRequeuesFetchesAndSyncsOnlyALibraryDocument)
{
    openSyncedWindow();

    // No document open: queued and fetched, no single document.
    tree().syncAllChangeNowAction();
    tick(0);
    // The order matters: the account is checked first, then waiting changes are queued again, then
    // the zone is fetched.
    EXPECT_EQ(m_engine->calls, (QStringList{"check", "requeue", "zone"}));
    EXPECT_TRUE(m_engine->syncedDocs.isEmpty());

    // Syncing already: nothing.
    m_engine->calls.clear();
    m_engine->syncing = true;
    tree().syncAllChangeNowAction();
    EXPECT_TRUE(m_engine->calls.isEmpty());
    m_engine->syncing = false;

    // A library document in front: it is synced, and a change reloads its editor.
    const qint64 uuid = FixtureLibrary::documentUUID(2);
    m_window->editorArea()->addNewOrReplaceLibraryTabByUUID(uuid, false, true);
    ASSERT_TRUE(waitUntil([&] { return currentEditor() != nullptr; }));
    ASSERT_EQ(currentEditor()->document()->libraryDocumentUUID(), uuid);
    auto *editor = dynamic_cast<FakeEditor *>(currentEditor()->windowEditor());
    ASSERT_TRUE(editor);
    // Makes the fake report that the document changed, which is the condition for the reload
    // checked below.
    m_engine->docChanged = true;
    tree().syncAllChangeNowAction();
    ASSERT_TRUE(waitUntil([&] { return !m_engine->syncedDocs.isEmpty(); }));
    EXPECT_EQ(m_engine->syncedDocs, QList<qint64>{uuid});
    EXPECT_TRUE(editor->calls.contains(QStringLiteral("reloadImages")));

    // The account check's errors: 645 the account alert, any other the error alert.
    m_engine->calls.clear();
    m_alerts.clear();
    // accountOk is still true, so the error by itself ends the run before "requeue" and "zone".
    m_engine->accountError = CloudSyncError{CloudSyncError::kAccountChanged, QStringLiteral("changed")};
    tree().syncAllChangeNowAction();
    EXPECT_EQ(m_engine->calls, (QStringList{"check", "accountAlert"}));
    m_engine->calls.clear();
    m_engine->accountError = CloudSyncError{CloudSyncError::kNetworkUnavailable, QStringLiteral("The network is unavailable.")};
    tree().syncAllChangeNowAction();
    EXPECT_EQ(m_engine->calls, QStringList{"check"});
    // This alert arrives through the fixture's own recorder, as title and message joined by a bar,
    // since this test does not replace the tree's alert.
    EXPECT_EQ(m_alerts, QStringList{"Error:|The network is unavailable."});
}

} // namespace
} // namespace velto::test
