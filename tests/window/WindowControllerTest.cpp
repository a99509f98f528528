/*
 * Drives a window controller made by the fixture and checks how it routes keys, closes, applies
 * themes, shows its toolbar and passes commands on. The panes behind it are recording doubles: an
 * editor tab appends the names of the calls it gets to a list, while the tree, the list and the
 * editor area keep counters or the last value. A test changes a setting, posts a notification or
 * calls the controller, then reads those records. The records add up over a test, so steps that
 * share a window clear them or compare a count with the one taken before.
 */
#include "common/TestSupport.h"
#include "editor/controller/QMREditorVC.h"
#include "window/QMRWindow.h"
#include "window/WindowTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace velto::test;

namespace {

class WindowControllerTest : public ::testing::Test, public WindowFixture
{
protected:
    // Qt reports keyboard focus only inside the active window, so the focus checks need the window
    // shown and activated first. A failed ASSERT in here returns from this helper only.
    void showAndActivate(TestWindowController &w)
    {
        w.window()->resize(1200, 700);
        w.window()->show();
        QApplication::setActiveWindow(w.window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.window()));
        // The deferred toolbar set-up has run.
        QTest::qWait(30);
    }
};

TEST_F(WindowControllerTest, KeyRoutingFollowsTheWindowKind)
{
    struct Case
    {
        const char *name;
        bool library;
        bool withSearchField;
        const char *tabInSidebar;   // "search", "editor"
        const char *rightInSidebar; // "list", "editor"
    };
    // The rows separate two conditions: Tab goes by the search field, Right by the window kind. A
    // library window without the field sends Tab to the editor but Right still to the list.
    const Case cases[] = {
        {"library with search field", true, true, "search", "list"},
        {"library without search field", true, false, "editor", "list"},
        {"external", false, false, "editor", "editor"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The toolbar items are chosen before the window is made. A list holding only Bold leaves
        // the search field out.
        if (!c.withSearchField)
            prfs->setLibraryToolbarItemIdentifiers({QStringLiteral("Bold")});
        else
            prfs->setLibraryToolbarItemIdentifiers({});
        auto w = makeWindow(c.library);
        w->setupToolbarButtons();
        w->area.addTab();
        showAndActivate(*w);
        // Confirms that the toolbar setting had its effect, since the Tab branch below uses the
        // search field through this pointer.
        EXPECT_EQ(w->tbSearchTextField() != nullptr, c.withSearchField);

        center.post(kQMROutlineViewTabKeyDownNotification, w->tree.outline);
        if (QString::fromLatin1(c.tabInSidebar) == QLatin1String("search")) {
            // Focus is polled for up to two seconds, so it need not arrive before the post
            // returns.
            EXPECT_TRUE(waitFor([&] { return w->tbSearchTextField()->hasFocus(); }, std::chrono::milliseconds(2000)));
            EXPECT_FALSE(w->area.current()->calls.contains(QStringLiteral("focusTextView")));
        } else {
            // The whole list is compared, so the order counts: focus first, then the move to the
            // first line.
            EXPECT_EQ(w->area.current()->calls, QStringList({QStringLiteral("focusTextView"), QStringLiteral("moveToFirstLine")}));
        }
        // Without this, the focusTextView recorded for Tab would also satisfy the check for Right.
        w->area.current()->calls.clear();

        center.post(kQMROutlineViewRightKeyDownNotification, w->tree.outline);
        if (QString::fromLatin1(c.rightInSidebar) == QLatin1String("list")) {
            EXPECT_TRUE(w->list.table->hasFocus());
            EXPECT_EQ(w->list.selectFirstCount, 1);
        } else {
            EXPECT_TRUE(w->area.current()->calls.contains(QStringLiteral("focusTextView")));
        }
        w->area.current()->calls.clear();

        // The list's keys, and a notification from another view, which is ignored.
        QWidget stranger;
        // Both kinds of notification are sent with a sender that is neither the outline nor the
        // list, so only the sender can be the reason for ignoring them.
        center.post(kQMRTableViewTabKeyDownNotification, &stranger);
        center.post(kQMROutlineViewTabKeyDownNotification, &stranger);
        EXPECT_TRUE(w->area.current()->calls.isEmpty());
        if (c.library) {
            center.post(kQMRTableViewRightKeyDownNotification, w->list.table);
            EXPECT_TRUE(w->area.current()->calls.contains(QStringLiteral("focusTextView")));
            center.post(kQMRTableViewLeftKeyDownNotification, w->list.table);
            EXPECT_TRUE(w->tree.outline->hasFocus());
        }
    }
}

// windowShouldClose() returns true when the window may close, and false when the call used up a
// tab instead. With two tabs, Ctrl gives false, false and then true.
TEST_F(WindowControllerTest, CloseRuleClosesTabsThenTheWindowAndStoresStateByKind)
{
    auto lib = makeWindow(true);
    lib->area.addTab();
    lib->area.addTab();
    // Ctrl+W with two tabs, then on the last tab: the window stays.
    EXPECT_FALSE(lib->windowShouldClose(Qt::ControlModifier));
    EXPECT_EQ(lib->area.tabs.size(), 1);
    EXPECT_FALSE(lib->windowShouldClose(Qt::ControlModifier));
    EXPECT_TRUE(lib->area.tabs.isEmpty());
    // Closing tabs stores no window state, not even when the last one goes.
    EXPECT_TRUE(app->libraryStates.isEmpty());
    // Ctrl+W in the empty window closes it; an empty library window stores the library state.
    EXPECT_TRUE(lib->windowShouldClose(Qt::ControlModifier));
    ASSERT_EQ(app->libraryStates.size(), 1);
    EXPECT_TRUE(app->externalStates.isEmpty());
    EXPECT_EQ(app->libraryStates[0].value(QStringLiteral("type")).toString(), QStringLiteral("lib"));
    EXPECT_TRUE(lib->area.calls.contains(QStringLiteral("freeWebViews")));

    // Ctrl+Shift+W closes the window even with tabs; the tabs' states are saved.
    auto ext = makeWindow(false);
    // The tab is kept in a variable so that its record can be read after the close.
    auto tab = ext->area.addTab();
    ext->area.addTab();
    EXPECT_TRUE(ext->windowShouldClose(Qt::ControlModifier | Qt::ShiftModifier));
    // Both tabs are still there, so this path doesn't close them one by one.
    EXPECT_EQ(ext->area.tabs.size(), 2);
    EXPECT_TRUE(tab->calls.contains(QStringLiteral("saveState")));
    ASSERT_EQ(app->externalStates.size(), 1);

    // The close button (no modifiers) closes the window with its tabs.
    auto other = makeWindow(false);
    other->area.addTab();
    other->window()->show();
    // This goes through Qt's own close event, and close() returns true only if the event was
    // accepted.
    EXPECT_TRUE(other->window()->close());
    EXPECT_EQ(other->area.tabs.size(), 1);

    // closeCurrentTab() closes the tab, not the window.
    auto third = makeWindow(true);
    third->area.addTab();
    third->window()->show();
    third->closeCurrentTab(nullptr);
    EXPECT_TRUE(third->area.tabs.isEmpty());
    EXPECT_TRUE(third->window()->isVisible());
    // performClose with Ctrl on the empty window closes it.
    third->performClose(Qt::ControlModifier);
    EXPECT_FALSE(third->window()->isVisible());
}

TEST_F(WindowControllerTest, ThemeIsAppliedOnceOrTwicePerSettingsChange)
{
    auto w = makeWindow(true);
    struct Case
    {
        const char *name;
        std::function<void()> change;
        // How many times the theme is applied for this one change, not the running total.
        int applied;
    };
    const Case cases[] = {
        {"dark mode only", [&] { prfs->setIsDarkThemes(!prfs->isDarkThemes()); }, 1},
        {"light theme name", [&] { prfs->setEditorV4ThemeName(QStringLiteral("Other")); }, 1},
        {"an unrelated setting", [&] { prfs->setIsEnableAnimation(true); }, 0},
        {"theme name with dark mode flipped",
         [&] {
             // Flip the stored value without a notification, then name the theme.
             store->setValue(QStringLiteral("isDarkThemes"), !prfs->isDarkThemes());
             // This setter's notification reaches a window that has not yet seen the flipped dark
             // mode, so one call brings two differences and the theme is applied twice.
             prfs->setEditorV4DarkThemeName(QStringLiteral("Dark2"));
         },
         2},
        {"editing theme saved", [&] { center.post(kQMREditingThemeDidSaveNotification, nullptr); }, 1},
    };
    // The rows share one window and its settings, so a change made by one row is still in force
    // for the next, and the order matters.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counts may already be above zero from the set-up and the earlier rows, so only the
        // difference is compared.
        const int before = w->area.themeCount;
        const int treeBefore = w->tree.darkCount;
        c.change();
        EXPECT_EQ(w->area.themeCount - before, c.applied);
        EXPECT_EQ(w->tree.darkCount - treeBefore, c.applied);
    }
    // Lightness runs from 0 to 255, so below 128 means the darker half. The expected side is read
    // from the setting because the rows flip it.
    EXPECT_EQ(w->window()->palette().color(QPalette::Window).lightness() < 128, prfs->isDarkThemes());
}

TEST_F(WindowControllerTest, ToolbarVisibilityFollowsTheSettingExceptInFocusMode)
{
    auto w = makeWindow(true);
    w->window()->show();
    EXPECT_TRUE(w->toolbar()->isVisible());
    prfs->setIsHideToolbarV4(true);
    EXPECT_FALSE(w->toolbar()->isVisible());
    prfs->setIsHideToolbarV4(false);
    EXPECT_TRUE(w->toolbar()->isVisible());

    w->toggleFocusModeAction(nullptr);
    EXPECT_FALSE(w->toolbar()->isVisible());
    // A settings change in focus mode leaves the toolbar as focus mode set it.
    prfs->setIsHideToolbarV4(true);
    // The setting ends at "not hidden", which would show the toolbar outside focus mode.
    prfs->setIsHideToolbarV4(false);
    EXPECT_FALSE(w->toolbar()->isVisible());
    // The toolbar command in focus mode leaves focus mode and keeps the setting.
    w->toggleToolbarShowOrHide(nullptr);
    EXPECT_FALSE(w->isInFocusMode());
    EXPECT_FALSE(prfs->isHideToolbarV4());
    EXPECT_TRUE(w->toolbar()->isVisible());
    // The first call was spent on leaving focus mode. This one, outside it, flips the setting from
    // false to true.
    w->toggleToolbarShowOrHide(nullptr);
    EXPECT_TRUE(prfs->isHideToolbarV4());
    EXPECT_FALSE(w->toolbar()->isVisible());
    w->toggleTabbarShowOrHide(nullptr);
    EXPECT_TRUE(prfs->isHideTabbarV4());
}

TEST_F(WindowControllerTest, WakeBlockRebuildsImagesAndALateOneDoesNothing)
{
    WakeScreenCoordinator::SettledBlock block;
    // The factory must be in place before the window is made, because that is when the window
    // hands over its block. The test keeps a copy and calls it by hand in place of a real wake.
    WindowServices::shared().setWakeScreenCoordinatorFactory([&](QWidget *, WakeScreenCoordinator::SettledBlock b) {
        block = b;
        return std::make_unique<WakeScreenCoordinator>();
    });
    auto w = makeWindow(false);
    ASSERT_TRUE(block);
    block(true); // no tab: nothing
    auto tab = w->area.addTab();
    block(false);
    EXPECT_TRUE(tab->calls.isEmpty());
    block(true);
    // Only the removal happens within the call. The reload follows later from the event loop, so
    // it is waited for below.
    EXPECT_EQ(tab->calls, QStringList{QStringLiteral("removeImages")});
    ASSERT_TRUE(waitFor([&] { return tab->calls.size() == 2; }));
    EXPECT_EQ(tab->calls.last(), QStringLiteral("reloadImages"));
    w.reset();
    block(true); // the window is gone
    // Lets the event loop run, so that work queued by the late call would show up inside this
    // test.
    QTest::qWait(20);
}

TEST_F(WindowControllerTest, ActionsWithoutATabDoNothing)
{
    auto w = makeWindow(true);
    // No editor is open, so each command has to cope without a current tab. Reaching the end
    // without a crash is the check.
    for (int tag : {11008, 11014, 11031, 11042, 12010, 12012})
        w->doHandleToolbarCMDWithSender(nullptr, tag);
    w->pasteFromHTML();
    w->cancelOperation();
    w->performFindPanelCustomAction(nullptr);
    w->reloadCurrentDocumentAction(nullptr);
    w->parseAllTextHihlightNow();
    w->focusEditorField(nullptr);
    w->revealInNavigator(nullptr);
    w->showCurrentDocInFinder(nullptr);
    w->copyHtml(nullptr);
    center.post(kQMROutlineViewTabKeyDownNotification, w->tree.outline);
    SUCCEED();

    // With a tab, the find command goes by the editor's view mode.
    auto tab = w->area.addTab();
    w->performFindPanelCustomAction(nullptr);
    // With view state 2 the same command opens the find bar, where the tab's initial state led to
    // the find panel.
    tab->viewState = 2;
    w->performFindPanelCustomAction(nullptr);
    w->cancelOperation();
    EXPECT_EQ(tab->calls, QStringList({QStringLiteral("performFindPanelAction"), QStringLiteral("showFindBar"),
                                       QStringLiteral("hideFindBar")}));
}

TEST_F(WindowControllerTest, SmallCommandsReachTheirPanes)
{
    auto w = makeWindow(true);
    w->showMessageInfo(QString());
    EXPECT_EQ(w->tree.message, QString());
    w->showMessageInfo(QStringLiteral("3 found"));
    EXPECT_EQ(w->tree.message, QStringLiteral("3 found"));
    w->hideMessageInfo();
    EXPECT_EQ(w->tree.message, QString());
    auto tab = w->area.addTab();
    // The address is only compared, so the file need not exist.
    tab->fileURL = QUrl::fromLocalFile(QStringLiteral("/tmp/a.md"));
    w->revealInNavigator(nullptr);
    EXPECT_EQ(w->tree.revealed, tab->fileURL);
    w->parseAllTextHihlightNow();
    w->reloadCurrentDocumentAction(nullptr);
    EXPECT_EQ(tab->calls, QStringList({QStringLiteral("highlightAll"), QStringLiteral("reload")}));
    EXPECT_TRUE(w->validateUserInterfaceItem(nullptr));
    EXPECT_GE(w->window()->minimumWidth(), 550);
    EXPECT_GE(w->window()->minimumHeight(), 300);
}

} // namespace
