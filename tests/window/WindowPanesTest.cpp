/*
 * Drives a test window through pane commands, focus mode and full screen, then checks the frame
 * arithmetic behind them. The window tests put the columns in a known layout, send a command and
 * read back the pane state: 3 with both columns shown, 2 with the list alone, 1 with the editor
 * alone. Where a test expects exact focus frames it first overrides the screen, so the numbers
 * don't depend on the real display. The geometry tests need no window and call the fitting,
 * clamping and string functions directly.
 */
#include "common/TestSupport.h"
#include "foundation/data/QMRToolbarItemData.h"
#include "foundation/views/QMRMySplitView.h"
#include "window/WindowFrameGeometry.h"
#include "window/WindowTestSupport.h"

#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace velto::test;
using namespace velto::window;

namespace {

// Joins the gtest fixture to WindowFixture, which supplies makeWindow and prfs. layout forces the
// collapsed flags and describe reads them back, so a case can be written as two short strings.
class WindowPanesTest : public ::testing::Test, public WindowFixture
{
protected:
    // Library layouts by name: "3" both shown, "2" sidebar collapsed, "1" both collapsed,
    // "list" only the list collapsed.
    static void layout(TestWindowController &w, const QString &name)
    {
        auto *split = w.splitViewController();
        const bool catCollapsed = name == QLatin1String("2") || name == QLatin1String("1");
        const bool listCollapsed = name == QLatin1String("1") || name == QLatin1String("list");
        split->setCollapsed({{split->catItem(), catCollapsed}, {split->listItem(), listCollapsed}}, false);
    }
    static QString describe(TestWindowController &w)
    {
        auto *split = w.splitViewController();
        // An external window has no list item, so the null check prints none instead of reading
        // through it. With the state in the same string, one comparison also catches a number that
        // disagrees with the columns.
        return QStringLiteral("cat %1 list %2 state %3")
            .arg(split->catItem()->collapsed ? QStringLiteral("hidden") : QStringLiteral("shown"))
            .arg(split->listItem() ? (split->listItem()->collapsed ? QStringLiteral("hidden") : QStringLiteral("shown"))
                                   : QStringLiteral("none"))
            .arg(w.paneState());
    }
};

TEST_F(WindowPanesTest, LibraryPaneCommandsTruthTable)
{
    auto w = makeWindow(true);
    struct Case
    {
        const char *from;
        int command; // 1, 2, 3: Editor Only, Two Panes, Three Panes
        const char *expected;
    };
    // Editor Only hides both columns when the list is shown and otherwise shows both. Two Panes
    // brings back a hidden list and leaves the sidebar as it was, so 1 becomes 2 and list becomes
    // 3; with the list shown it hides the sidebar, or the list if the sidebar is already hidden.
    // Three Panes hides both only from 3 and goes to 3 from the other layouts.
    const Case cases[] = {
        {"3", 1, "cat hidden list hidden state 1"},     {"1", 1, "cat shown list shown state 3"},
        {"2", 1, "cat hidden list hidden state 1"},     {"list", 1, "cat shown list shown state 3"},
        {"3", 2, "cat hidden list shown state 2"},      {"2", 2, "cat hidden list hidden state 1"},
        {"1", 2, "cat hidden list shown state 2"},      {"list", 2, "cat shown list shown state 3"},
        {"3", 3, "cat hidden list hidden state 1"},     {"2", 3, "cat shown list shown state 3"},
        {"1", 3, "cat shown list shown state 3"},       {"list", 3, "cat shown list shown state 3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("from %1, command %2").arg(QLatin1String(c.from)).arg(c.command).toStdString());
        layout(*w, QLatin1String(c.from));
        if (c.command == 1)
            w->toggleShowPaneEditorOnly(nullptr);
        else if (c.command == 2)
            w->toggleShowPaneTwoPane(nullptr);
        else
            w->toggleShowPaneThreePane(nullptr);
        EXPECT_EQ(describe(*w), QLatin1String(c.expected));
    }
    // Editor Only twice returns to three panes, not to the earlier two panes.
    layout(*w, QStringLiteral("2"));
    w->toggleShowPaneEditorOnly(nullptr);
    w->toggleShowPaneEditorOnly(nullptr);
    EXPECT_EQ(w->paneState(), 3);
    // Applying a stored pane state.
    // (a missing state, 0, changes nothing)
    for (auto [state, expected] : {std::pair{2, 2}, {1, 1}, {3, 3}, {0, 3}, {2, 2}, {0, 2}}) {
        // The loop starts at 3, left by the toggles above. State 0 is tried once after 3 and once
        // after 2 and must keep each, which a fixed default could not do.
        w->setupPaneWithPaneState(state);
        EXPECT_EQ(w->paneState(), expected) << state;
    }
}

// Without a list column there is no state 2, so all three commands come down to toggling the
// sidebar.
TEST_F(WindowPanesTest, ExternalPaneCommandsToggleTheSidebar)
{
    auto w = makeWindow(false);
    EXPECT_EQ(w->paneState(), 3);
    for (auto command : {&QMRBaseWindowController::toggleShowPaneEditorOnly, &QMRBaseWindowController::toggleShowPaneTwoPane,
                         &QMRBaseWindowController::toggleShowPaneThreePane}) {
        const bool before = w->splitViewController()->catItem()->collapsed;
        (w.get()->*command)(nullptr);
        EXPECT_NE(w->splitViewController()->catItem()->collapsed, before);
        EXPECT_NE(w->paneState(), 2);
    }
    // Three toggles from 3 left the sidebar hidden, so the 3 expected here shows that a stored 2
    // opens it. The repeated 1 below shows that applying a state sets it and does not toggle.
    w->setupPaneWithPaneState(2);
    EXPECT_EQ(w->paneState(), 3);
    w->setupPaneWithPaneState(1);
    EXPECT_EQ(w->paneState(), 1);
    w->setupPaneWithPaneState(1);
    EXPECT_EQ(w->paneState(), 1);
    w->setupPaneWithPaneState(3);
    EXPECT_EQ(w->paneState(), 3);
}

TEST_F(WindowPanesTest, AnimatedCollapseCompletesOnFinished)
{
    auto w = makeWindow(true);
    w->window()->resize(1400, 700);
    w->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
    EXPECT_TRUE(prfs->isEnableAnimation());
    w->toggleShowPaneThreePane(nullptr); // collapses both, animated
    // The pane state gives the target while the animation is still running. The column widths
    // reach it only at the end, so they are read after the wait.
    EXPECT_EQ(w->paneState(), 1);
    EXPECT_TRUE(w->splitViewController()->isAnimating());
    ASSERT_TRUE(waitFor([&] { return !w->splitViewController()->isAnimating(); }));
    const QList<int> sizes = w->splitViewController()->splitView()->sizes();
    EXPECT_EQ(sizes.value(0), 0);
    EXPECT_EQ(sizes.value(1), 0);
    w->toggleShowPaneThreePane(nullptr);
    ASSERT_TRUE(waitFor([&] { return !w->splitViewController()->isAnimating(); }));
    EXPECT_GE(w->splitViewController()->splitView()->sizes().value(0), 180);
}

TEST_F(WindowPanesTest, FocusModeRoundTripRestoresFramePanesAndLevel)
{
    prfs->setFocusModeSizeString(QStringLiteral("{700, 500}"));
    auto w = makeWindow(true);
    w->setScreenGeometryOverride(QRect(0, 0, 1600, 1000));
    w->setupToolbarButtons();
    w->window()->setGeometry(100, 100, 900, 600);
    w->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
    layout(*w, QStringLiteral("2"));
    const QRect before = w->window()->geometry();

    w->toggleFocusModeAction(nullptr);
    EXPECT_TRUE(w->isInFocusMode());
    EXPECT_EQ(w->nonModeRect(), before);
    EXPECT_EQ(w->inFocusModePaneState(), 2);
    EXPECT_EQ(w->paneState(), 1);
    EXPECT_FALSE(w->toolbar()->isVisible());
    // The right and top edges stay put: the right edge is at 100 + 900 = 1000, so a width of 700
    // puts the left edge at 300.
    EXPECT_EQ(w->window()->geometry(), QRect(300, 100, 700, 500));
    EXPECT_TRUE(w->area.calls.contains(QStringLiteral("toolbarHidden 1 1")));
    EXPECT_TRUE(w->area.calls.contains(QStringLiteral("focusMode 1")));

    // The title bar's pin button floats the window, its exit button leaves focus mode.
    ASSERT_TRUE(w->area.pinAction);
    ASSERT_TRUE(w->area.exitFocusModeAction);
    w->area.pinAction();
    EXPECT_TRUE(w->isFloating());
    EXPECT_EQ(w->area.pinImage, QStringLiteral("toolbar_unpin"));
    EXPECT_TRUE(w->toolbarItemDataByIdentifier(QStringLiteral("PinUnpin"))->isEdit);

    // Stands for the user moving and resizing the window in focus mode. Leaving must store this
    // size for the next time, yet return to the earlier frame.
    w->window()->setGeometry(320, 110, 720, 520);
    w->area.exitFocusModeAction();
    EXPECT_FALSE(w->isInFocusMode());
    EXPECT_EQ(w->window()->geometry(), before);
    EXPECT_EQ(w->paneState(), 2);
    EXPECT_FALSE(w->splitViewController()->listItem()->collapsed);
    EXPECT_TRUE(w->splitViewController()->catItem()->collapsed);
    EXPECT_TRUE(w->toolbar()->isVisible());
    EXPECT_FALSE(w->isFloating());
    EXPECT_EQ(w->area.pinImage, QStringLiteral("toolbar_pin"));
    EXPECT_FALSE(w->toolbarItemDataByIdentifier(QStringLiteral("PinUnpin"))->isEdit);
    EXPECT_EQ(prfs->focusModeSizeString(), QStringLiteral("{720, 520}"));

    // From editor only both columns stay collapsed; the next focus mode reuses the last frame.
    layout(*w, QStringLiteral("1"));
    w->toggleFocusModeAction(nullptr);
    // The whole last frame comes back, position included. The stored size alone would give a left
    // edge of 1000 - 720 = 280 and a top of 100.
    EXPECT_EQ(w->window()->geometry(), QRect(320, 110, 720, 520));
    w->toggleFocusModeAction(nullptr);
    EXPECT_EQ(w->paneState(), 1);
}

TEST_F(WindowPanesTest, FocusSizesThatDoNotParseOrAreTooNarrowAreIgnored)
{
    for (const char *stored : {"", "{abc}", "{50, 400}", "700x500"}) {
        SCOPED_TRACE(stored);
        prfs->setFocusModeSizeString(QLatin1String(stored));
        // A new window for each string, so no focus frame remembered from an earlier pass can
        // stand in for the stored size. Of the strings, {50, 400} is well formed and fails only on
        // its width.
        auto w = makeWindow(false);
        w->setScreenGeometryOverride(QRect(0, 0, 1600, 1000));
        w->window()->setGeometry(100, 100, 900, 600);
        w->window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
        w->toggleFocusModeAction(nullptr);
        EXPECT_EQ(w->window()->geometry(), QRect(100, 100, 900, 600));
    }
}

TEST_F(WindowPanesTest, FullScreenRecordsNoFrames)
{
    prfs->setFocusModeSizeString(QStringLiteral("{700, 500}"));
    auto w = makeWindow(true);
    w->window()->show();
    w->window()->setWindowState(Qt::WindowFullScreen);
    ASSERT_TRUE(waitFor([&] { return w->isInFullScreen(); }));
    const QRect frame = w->window()->geometry();
    w->toggleFocusModeAction(nullptr);
    // Focus mode still switches the panes, from 3 to 1 and back, but the full-screen geometry must
    // not be kept as the normal or the focus frame, nor replace the stored 700 by 500.
    EXPECT_TRUE(w->nonModeRect().isNull());
    EXPECT_EQ(w->window()->geometry(), frame);
    EXPECT_EQ(w->paneState(), 1);
    w->toggleFocusModeAction(nullptr);
    EXPECT_TRUE(w->focusModeRect().isNull());
    EXPECT_EQ(w->paneState(), 3);
    EXPECT_EQ(prfs->focusModeSizeString(), QStringLiteral("{700, 500}"));
    w->cancelOperation();
    ASSERT_TRUE(waitFor([&] { return !w->isInFullScreen(); }));
}

TEST(WindowFrameGeometryTest, ScreenFitTable)
{
    const QRect screen(0, 0, 1600, 1000);
    struct Case
    {
        const char *name;
        QRect frame, expected;
    };
    // Each axis is handled on its own: a side longer than the screen is cut to it, and a frame
    // past the far edge is centred on that axis, not pushed back to the edge. A frame 800 wide at
    // 1200 would end at 2000, so it goes to (1600 - 800) / 2 = 400; in the last case the height of
    // 400 gives (1000 - 400) / 2 = 300.
    const Case cases[] = {
        {"fits", QRect(100, 100, 800, 500), QRect(100, 100, 800, 500)},
        {"wider than the screen", QRect(100, 100, 2000, 500), QRect(0, 100, 1600, 500)},
        {"taller than the screen", QRect(100, 100, 800, 1200), QRect(100, 0, 800, 1000)},
        {"past the right edge", QRect(1200, 100, 800, 500), QRect(400, 100, 800, 500)},
        {"past the bottom edge", QRect(100, 800, 800, 400), QRect(100, 300, 800, 400)},
        {"both", QRect(1000, 900, 2000, 400), QRect(0, 300, 1600, 400)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fitFrameToScreen(c.frame, screen), c.expected) << c.name;
    // A screen not at the origin.
    EXPECT_EQ(fitFrameToScreen(QRect(1600 + 1200, 100, 800, 500), QRect(1600, 0, 1600, 1000)),
              QRect(1600 + 400, 100, 800, 500));
}

TEST(WindowFrameGeometryTest, FocusFrameKeepsTheRightAndTopEdges)
{
    // In the second check the right edge of 700 less 800 would be -100, off the screen, so the
    // left edge of 100 holds. In the third a top of 700 plus 400 would reach 1100, past 1000, so
    // the bottom edge of 900 holds and the top becomes 500.
    const QRect screen(0, 0, 1600, 1000);
    EXPECT_EQ(focusModeFrameForSize(QRect(100, 100, 900, 600), QSize(700, 500), screen), QRect(300, 100, 700, 500));
    // Wider than the room left of the right edge: the left edge stays.
    EXPECT_EQ(focusModeFrameForSize(QRect(100, 100, 600, 600), QSize(800, 500), screen), QRect(100, 100, 800, 500));
    // Taller than the room below the top: the bottom edge stays.
    EXPECT_EQ(focusModeFrameForSize(QRect(100, 700, 600, 200), QSize(500, 400), screen), QRect(200, 500, 500, 400));
}

TEST(WindowFrameGeometryTest, StringForms)
{
    EXPECT_EQ(parseSizeString(QStringLiteral("{700, 500}")), QSize(700, 500));
    EXPECT_EQ(parseSizeString(QStringLiteral("{700.4,500.6}")), QSize(700, 501));
    EXPECT_FALSE(parseSizeString(QStringLiteral("{700}")));
    EXPECT_FALSE(parseSizeString(QString()));
    EXPECT_EQ(sizeString(QSize(720, 520)), QStringLiteral("{720, 520}"));
    EXPECT_EQ(parseRectString(QStringLiteral("{{10, -20}, {800, 600}}")), QRect(10, -20, 800, 600));
    EXPECT_FALSE(parseRectString(QStringLiteral("{{10, 20}, {800}}")));
    EXPECT_EQ(rectString(QRect(1, 2, 3, 4)), QStringLiteral("{{1, 2}, {3, 4}}"));
    EXPECT_EQ(parseRectString(rectString(QRect(-5, 7, 640, 480))), QRect(-5, 7, 640, 480));
    // Numbers past what a frame can be (a damaged state file) read as the bound, never overflow.
    const int bound = kMaxFrameCoordinate;
    // 1e400 is not accepted as a number, and one bad number voids the whole rectangle. The
    // twenty-digit number in the next check is accepted and cut to the bound.
    EXPECT_EQ(parseRectString(QStringLiteral("{{2147483648, -2147483648}, {4294967296, 1e400}}")), std::nullopt);
    EXPECT_EQ(parseRectString(QStringLiteral("{{2147483648, -2147483648}, {4294967296, 99999999999999999999}}")),
              QRect(bound, -bound, bound, bound));
}

TEST(WindowFrameGeometryTest, FramesFromStateFilesAreClampedToTheScreens)
{
    const QRect left(0, 0, 1600, 1000);
    const QRect right(1600, 100, 1280, 800);
    const QList<QRect> screens{left, right};
    // A frame goes to the screen that holds most of it: the one at 1500 has 100 of its 800 width
    // on the first screen and 700 on the second, so it moves to 1600. It is then cut to that
    // screen and pushed in just far enough, as in 1000 - 600 = 400 for the last case. A frame that
    // touches no screen goes to the first.
    const struct
    {
        const char *name;
        QRect frame;
        QRect expected;
    } cases[] = {
        {"inside", QRect(100, 100, 900, 600), QRect(100, 100, 900, 600)},
        {"on the second screen", QRect(1700, 200, 800, 600), QRect(1700, 200, 800, 600)},
        {"mostly on the second screen", QRect(1500, 150, 800, 600), QRect(1600, 150, 800, 600)},
        {"off every screen", QRect(-5000, -5000, 800, 600), QRect(0, 0, 800, 600)},
        {"larger than its screen", QRect(1650, 120, 5000, 5000), QRect(1600, 100, 1280, 800)},
        {"huge", QRect(-kMaxFrameCoordinate, -kMaxFrameCoordinate, kMaxFrameCoordinate, kMaxFrameCoordinate), QRect(0, 0, 1600, 1000)},
        {"past the bottom", QRect(100, 900, 900, 600), QRect(100, 400, 900, 600)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(clampFrameToScreens(c.frame, screens), c.expected) << c.name;
    // With no screens there is nothing to clamp to, so the frame comes back unchanged.
    EXPECT_EQ(clampFrameToScreens(QRect(-9, -9, 10, 10), {}), QRect(-9, -9, 10, 10));
}

} // namespace
