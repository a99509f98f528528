// The folder watching controller over fake watchers and a hand-driven timer.
#include "common/TestSupport.h"
#include "editor/document/QMRZNDocument.h"
#include "external/QMRDirWatchingController.h"
#include "external/QMRExternalSourceItemManager.h"
#include "platform/ManualTimerDriver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

namespace {

using velto::platform::Notification;

// Stands in for a real watcher: it touches no file system, and a test fires events by hand. The
// counters tell a watcher that was left running from one that was stopped and started again.
class FakeWatcher : public PathWatcher
{
public:
    void setLatency(double seconds) override { latency = seconds; }
    void setDelegate(Delegate d) override { delegate = std::move(d); }
    void startWatchingPath(const QString &p) override
    {
        path = p;
        watching = true;
        ++starts;
    }
    void stopWatching() override
    {
        watching = false;
        ++stops;
    }
    bool isWatching() const override { return watching; }
    // Calls the delegate directly, so the controller has handled the event by the time this
    // returns. The controller must have set the delegate first.
    void send(const QString &eventPath, bool rescan = false)
    {
        PathWatcherEvent event;
        event.path = eventPath;
        event.rescanFolder = rescan;
        delegate.eventOccurred(*this, event);
    }

    double latency = 0;
    Delegate delegate;
    QString path;
    bool watching = false;
    int starts = 0;
    int stops = 0;
};

class DirWatchingControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each notification adds one list of paths, so the size of m_reports is the number of
        // reports so far.
        m_token = m_center.addObserver(kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification, nullptr,
                                       [this](const Notification &n) {
                                           m_reports << n.userInfo.value("changePaths").toStringList();
                                       });
    }
    // The observer captures the fixture, so it has to go before the members it writes to are
    // destroyed.
    void TearDown() override { m_center.removeObserver(m_token); }

    // Also creates the folder, so calling this just to get a path brings a deleted folder back.
    QString folder(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    QMRExternalSourceItemPtr addSource(const QString &name)
    {
        auto item = std::make_shared<QMRExternalSourceItem>(QUrl::fromLocalFile(folder(name)));
        m_sources.addItem(item);
        return item;
    }
    std::unique_ptr<QMRDirWatchingController> makeController()
    {
        return std::make_unique<QMRDirWatchingController>(
            m_sources,
            [this] {
                auto watcher = std::make_unique<FakeWatcher>();
                // The controller owns the watcher and the test keeps a plain pointer, usable only
                // while the controller holds on to it. The list length counts how many watchers
                // were ever requested.
                m_made << watcher.get();
                return watcher;
            },
            m_timers, m_center);
    }
    // Moves past the report delay and waits for the background step's post.
    void report(int expectedReports)
    {
        m_timers.advance(1300);
        // The count is the total since the test began, not the number of new reports. A failed
        // assertion here leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(velto::test::waitFor([&] { return m_reports.size() >= expectedReports; }));
    }

    QTemporaryDir m_dir;
    // Declared before m_sources, whose initializer takes a reference to it.
    velto::platform::NotificationCenter m_center;
    velto::platform::ManualTimerDriver m_timers;
    QMRExternalSourceItemManager m_sources{QString(), m_center};
    QList<FakeWatcher *> m_made;
    QList<QStringList> m_reports;
    velto::platform::NotificationCenter::Token m_token{};
};

TEST_F(DirWatchingControllerTest, ABatchReportsEachChangedFolderOnceInOrder)
{
    addSource("S");
    auto controller = makeController();
    ASSERT_EQ(m_made.size(), 1);
    FakeWatcher &watcher = *m_made.first();
    EXPECT_EQ(watcher.latency, 1.0);
    EXPECT_EQ(watcher.path, folder("S"));
    const QString s = folder("S");
    struct Case
    {
        QStringList events;
        QStringList expected;
    };
    // A file event stands for its parent folder, with duplicates merged and the result sorted:
    // x/y/z.md before b.md still gives the root first. A rename's two events share one parent. An
    // empty path adds no folder, yet a report with an empty list is still posted.
    const QList<Case> cases = {
        {{s + "/notes/a.md", s + "/notes/a.md", s + "/notes/a.md"}, {s + "/notes"}},
        {{s + "/x/y/z.md", s + "/b.md"}, {s, s + "/x/y"}},
        {{s + "/old", s + "/new"}, {s}},
        {{s + "/.VeltoMetaData/setting.json"}, {s + "/.VeltoMetaData"}},
        {{""}, {}},
    };
    for (const Case &c : cases) {
        const int before = int(m_reports.size());
        for (const QString &path : c.events)
            watcher.send(path);
        // Stopping at 1299 ms and then adding 1 pins the delay to exactly 1300 ms.
        m_timers.advance(1299);
        // Reports arrive through the event loop, so it is run here to let one sent too early show
        // up.
        QCoreApplication::processEvents();
        EXPECT_EQ(m_reports.size(), before) << "nothing before 1.3 s";
        EXPECT_TRUE(controller->isTimerPending());
        m_timers.advance(1);
        ASSERT_TRUE(velto::test::waitFor([&] { return m_reports.size() > before; }));
        EXPECT_EQ(m_reports.last(), c.expected);
        EXPECT_FALSE(controller->isTimerPending());
    }
}

TEST_F(DirWatchingControllerTest, AnEventDuringAReportGoesToTheNextBatch)
{
    addSource("S");
    auto controller = makeController();
    FakeWatcher &watcher = *m_made.first();
    const QString s = folder("S");
    watcher.send(s + "/a.md");
    // The timer fires here but the event loop has not run, so the first batch is closed while its
    // report is still to come.
    m_timers.advance(1300);
    // The batch is on its way; this event starts the next one.
    watcher.send(s + "/later/b.md");
    EXPECT_TRUE(controller->isTimerPending());
    ASSERT_TRUE(velto::test::waitFor([&] { return m_reports.size() == 1; }));
    // Only the first event's folder is in this report; the later one must not slip in.
    EXPECT_EQ(m_reports.last(), QStringList{s});
    report(2);
    EXPECT_EQ(m_reports.last(), QStringList{s + "/later"});
}

TEST_F(DirWatchingControllerTest, AFolderToRescanIsReportedItself)
{
    addSource("S");
    auto controller = makeController();
    const QString s = folder("S");
    // With the rescan flag the path itself is reported instead of its parent. The file event below
    // it also maps to notes, so three events give two folders.
    m_made.first()->send(s + "/notes", true);
    m_made.first()->send(s + "/notes/a.md");
    // Taking the parent here would report the folder that contains the source.
    m_made.first()->send(s, true);
    report(1);
    EXPECT_EQ(m_reports.last(), (QStringList{s, s + "/notes"}));
}

TEST_F(DirWatchingControllerTest, NoSourcesMeansNoWatcherAndNoTimer)
{
    auto controller = makeController();
    EXPECT_EQ(controller->watcherCount(), 0);
    EXPECT_FALSE(controller->isTimerPending());
    EXPECT_EQ(m_timers.pendingCount(), 0);
}

TEST_F(DirWatchingControllerTest, RemovingTheLastSourceStopsItsWatcherAndReAddingRestartsIt)
{
    auto item = addSource("S");
    auto controller = makeController();
    const QString s = folder("S");
    EXPECT_TRUE(controller->accessedPaths().contains(s));
    // The pointer stays usable after the source is removed because the controller stops the
    // watcher but keeps it for that path.
    FakeWatcher *watcher = m_made.first();
    m_sources.removeItem(item);
    controller->setupEventListernerPaths();
    EXPECT_FALSE(watcher->isWatching());
    EXPECT_TRUE(controller->accessedPaths().isEmpty());
    m_sources.addItem(std::make_shared<QMRExternalSourceItem>(QUrl::fromLocalFile(s)));
    controller->setupEventListernerPaths();
    // Still one watcher made, so the second start below is the old one restarted rather than a
    // replacement.
    EXPECT_EQ(m_made.size(), 1);
    EXPECT_TRUE(watcher->isWatching());
    EXPECT_EQ(watcher->starts, 2);
    EXPECT_TRUE(controller->accessedPaths().contains(s));
}

TEST_F(DirWatchingControllerTest, TwoSourcesOnOnePathShareAWatcherAndOthersRunOn)
{
    addSource("S");
    addSource("S");
    auto controller = makeController();
    EXPECT_EQ(m_made.size(), 1);
    EXPECT_EQ(controller->currentWatchingPaths(), QStringList{folder("S")});
    addSource("T");
    controller->setupEventListernerPaths();
    ASSERT_EQ(m_made.size(), 2);
    // Adding T must leave the watcher on S alone; a count of 2 would mean it had been restarted.
    EXPECT_EQ(m_made.first()->starts, 1);
    EXPECT_EQ(m_made.last()->path, folder("T"));
}

TEST_F(DirWatchingControllerTest, ASourceWhoseFolderIsGoneIsNeitherWatchedNorOpened)
{
    auto item = addSource("S");
    // The folder goes after the source is added but before the controller exists, so the
    // controller meets a source whose path leads nowhere.
    QDir(folder("S")).removeRecursively();
    auto controller = makeController();
    EXPECT_EQ(controller->watcherCount(), 0);
    EXPECT_TRUE(controller->accessedPaths().isEmpty());
}

TEST_F(DirWatchingControllerTest, PollingIsAnnouncedOncePerRun)
{
    addSource("S");
    addSource("T");
    auto controller = makeController();
    QStringList messages;
    auto token = m_center.addObserver(kQMRDirWatchingControllerPollingNotification, nullptr,
                                      [&](const Notification &n) { messages << n.userInfo.value("message").toString(); });
    // Both watchers report polling, but only the first leads to a message, which carries the
    // number handed to the delegate.
    m_made.first()->delegate.pollingStarted(12);
    m_made.last()->delegate.pollingStarted(12);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains("12"));
    // The observer writes to a local list, so it is removed before that list goes out of scope.
    m_center.removeObserver(token);
}

} // namespace
