// The window's wake coordinator driven by injected events and a manual clock, and the tab bar's
// background view.

#include "app/resources/AppWakeScreenCoordinator.h"
#include "platform/ManualTimerDriver.h"
#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"
#include "window/tabs/QMRTabControllBGView.h"
#include "window/views/QMRDoubleClickView.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using velto::platform::ManualTimerDriver;

// Changing a field sends no event, so a test must also call the matching handler on the
// coordinator.
struct FakeWindow
{
    bool exists = true;
    bool visible = true;
    QSizeF size{800, 600};
    // Differs from the coordinator's starting scale of 0, so a wake with no sleep before it counts
    // as a change.
    double scale = 1.0;
};

// The callbacks capture this, so a fixture must stay where it was built; moving it would leave
// them pointing at the old object. The coordinator is declared last and therefore destroyed first,
// before the driver and the window state it uses.
struct WakeFixture
{
    FakeWindow window;
    ManualTimerDriver driver;
    std::vector<std::pair<qint64, bool>> calls; // (time of the call, significant)
    std::unique_ptr<AppWakeScreenCoordinator> coordinator;

    WakeFixture()
    {
        AppWakeScreenCoordinator::WindowProbe probe;
        probe.exists = [this] { return window.exists; };
        probe.isVisible = [this] { return window.visible; };
        probe.frameSize = [this] { return window.size; };
        probe.backingScaleFactor = [this] { return window.scale; };
        // Reports are stored with the driver's clock, so delays can be compared exactly and no
        // real time passes.
        coordinator = std::make_unique<AppWakeScreenCoordinator>(
            probe, [this](bool significant) { calls.emplace_back(driver.elapsedMs(), significant); }, driver);
    }
};

// With no event after the wake, the report comes at 1500 ms. A resize or screen change during the
// wait moves it to 200 ms after the latest event. The flag tells whether size or scale has moved
// away from the values held at sleep.
TEST(AppWakeTest, SettledReportsAfterTheScreenCalmed)
{
    struct Case
    {
        const char *name;
        std::function<void(WakeFixture &)> events; // from a sleep at time 0
        std::vector<std::pair<qint64, bool>> calls;
    };
    const std::vector<Case> cases = {
        {"sleep and wake alone",
         [](WakeFixture &f) {
             f.coordinator->handleWorkspaceWillSleep();
             f.coordinator->handleWorkspaceDidWake();
         },
         {{1500, false}}},
        {"resizes every 0.1 s for 1 s",
         [](WakeFixture &f) {
             f.coordinator->handleWorkspaceWillSleep();
             f.coordinator->handleWorkspaceDidWake();
             // Events at 100, 200 and so on up to 1000 ms come closer together than the 200 ms
             // wait, so each restarts it and a single report follows at 1000 + 200 = 1200. The
             // first width, 810, is already 10 points off.
             for (int i = 1; i <= 10; ++i) {
                 f.driver.advance(100);
                 f.window.size = QSizeF(800 + 10 * i, 600);
                 f.coordinator->handleWindowDidResize();
             }
         },
         {{1200, true}}},
        {"exactly 4 points does not count",
         [](WakeFixture &f) {
             f.coordinator->handleWorkspaceWillSleep();
             f.coordinator->handleWorkspaceDidWake();
             f.driver.advance(100);
             // Both sides differ by 4 (804 - 800 and 604 - 600), and the limit must be exceeded to
             // count. The event still shortens the wait: 100 + 200 = 300.
             f.window.size = QSizeF(804, 604);
             f.coordinator->handleWindowDidResize();
         },
         {{300, false}}},
        {"hidden window",
         [](WakeFixture &f) {
             f.coordinator->handleWorkspaceWillSleep();
             // Hidden at the wake: no report is made, and the coordinator must not be left
             // waiting.
             f.window.visible = false;
             f.coordinator->handleWorkspaceDidWake();
         },
         {}},
        {"closed window",
         [](WakeFixture &f) {
             f.coordinator->handleWorkspaceWillSleep();
             f.window.exists = false;
             f.coordinator->handleWorkspaceDidWake();
             // A resize after the window has gone must not bring a report either.
             f.coordinator->handleWindowDidResize();
         },
         {}},
        {"new backing scale on another screen",
         [](WakeFixture &f) {
             f.coordinator->handleWorkspaceWillSleep();
             f.coordinator->handleWorkspaceDidWake();
             // Still inside the 1500 ms wait, so the new scale counts, and 500 + 200 = 700
             // replaces the report due at 1500.
             f.driver.advance(500);
             f.window.scale = 2.0;
             f.coordinator->handleWindowDidChangeScreen();
         },
         {{700, true}}},
        {"wake before any sleep compares against scale 0",
         [](WakeFixture &f) { f.coordinator->handleWorkspaceDidWake(); },
         {{1500, true}}},
        {"changes while idle are ignored",
         [](WakeFixture &f) {
             // A jump of 700 points in width, yet no wake is pending, so nothing is reported.
             f.window.size = QSizeF(100, 100);
             f.coordinator->handleWindowDidResize();
             f.coordinator->handleWindowDidChangeScreen();
         },
         {}},
    };
    for (const Case &c : cases) {
        WakeFixture f;
        c.events(f);
        // Longer than the 1500 ms wait, so a report that is due has been made and a surplus second
        // one would show.
        f.driver.advance(5000);
        EXPECT_EQ(f.calls, c.calls) << c.name;
        EXPECT_FALSE(f.coordinator->awaitingPostWakeScreenSettle()) << c.name;
    }
}

// The first report comes at 100 + 200 = 300. The second wake is at 1100 and reports at 1100 + 1500
// = 2600, the third at 3100 and reports at 4600.
TEST(AppWakeTest, CountIsResetOnlyBySleep)
{
    WakeFixture f;
    f.coordinator->handleWorkspaceWillSleep();
    f.coordinator->handleWorkspaceDidWake();
    f.driver.advance(100);
    f.window.size = QSizeF(1000, 700);
    f.coordinator->handleWindowDidResize();
    f.driver.advance(1000);
    // A displays-only wake later: the earlier change still counts.
    f.coordinator->handleWorkspaceDidWake();
    f.driver.advance(2000);
    // This sleep clears the count and takes 1000 x 700 as the size to compare with, so the last
    // report is not significant.
    f.coordinator->handleWorkspaceWillSleep();
    f.coordinator->handleWorkspaceDidWake();
    f.driver.advance(2000);
    EXPECT_EQ(f.calls, (std::vector<std::pair<qint64, bool>>{{300, true}, {2600, true}, {4600, false}}));
}

TEST(AppWakeTest, TabBarClicksAndHandMove)
{
    QWidget window;
    window.resize(600, 400);
    auto *background = new QMRTabControllBGView(&window);
    background->setGeometry(0, 0, 600, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Declared before the observer, whose callback fills it, so it outlives the observer.
    QList<const void *> senders;
    velto::platform::NotificationCenter &center = velto::platform::NotificationCenter::defaultCenter();
    velto::platform::ScopedObserver observer(
        center, center.addObserver(kQMRViewDidDoubleClickNotification, nullptr,
                                   [&senders](const velto::platform::Notification &note) { senders << note.sender; }));
    QTest::mouseClick(background, Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_TRUE(senders.isEmpty());
    QTest::mouseDClick(background, Qt::LeftButton, {}, QPoint(100, 10));
    // Exactly one notification, and its sender is the top-level window, not the bar that was
    // clicked.
    EXPECT_EQ(senders, QList<const void *>{&window});

    // Dragged upward, the window stops with its bottom 30 pixels (the bar's height) below the
    // screen's top.
    const QRect screen(0, 0, 1920, 1080);
    EXPECT_EQ(QMRTabControllBGView::clampedWindowOrigin(QPoint(50, 200), 400, 30, screen), QPoint(50, 200));
    // The smallest y is screen top + bar height - window height: 0 + 30 - 400 = -370, so -500 is
    // raised to it.
    EXPECT_EQ(QMRTabControllBGView::clampedWindowOrigin(QPoint(50, -500), 400, 30, screen), QPoint(50, -370));
    // The limit itself passes unchanged.
    EXPECT_EQ(QMRTabControllBGView::clampedWindowOrigin(QPoint(50, -370), 400, 30, screen), QPoint(50, -370));
    // A screen starting at y 25 shifts the limit to 25 + 30 - 400 = -345. x is not limited, so -80
    // stays although it lies left of the screen.
    EXPECT_EQ(QMRTabControllBGView::clampedWindowOrigin(QPoint(-80, -371), 400, 30, QRect(0, 25, 1920, 1055)),
              QPoint(-80, -345));
}

} // namespace
