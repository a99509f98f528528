/*
 * Exercises timers on a manual clock and work handed between real threads. Most timer tests move a
 * ManualTimerDriver with advance(), so due times can be compared exactly without waiting for real
 * time to pass. The dispatch, queue and group tests use real threads and treat the test's own
 * thread as the main one. Work sent there runs only when its event loop gets a turn, so those
 * tests wait with waitFor before they read the results. State captured by reference has to outlive
 * every callback that may still touch it.
 */
#include "common/TestSupport.h"
#include "platform/Dispatch.h"
#include "platform/Once.h"
#include "platform/DispatchGroup.h"
#include "platform/ManualTimerDriver.h"
#include "platform/SerialQueue.h"
#include "platform/Timer.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace velto::platform;

TEST(ManualTimerDriver, FiresDueCallbacksInOrderWithTheClockAtTheirDueTime)
{
    ManualTimerDriver driver;
    const QDateTime start = driver.now();
    QStringList fired;
    driver.schedule(700, [&] { fired << QString("b@%1").arg(start.msecsTo(driver.now())); });
    driver.schedule(200, [&] {
        fired << QString("a@%1").arg(start.msecsTo(driver.now()));
        // Scheduled from a callback and due inside the same advance.
        driver.schedule(100, [&] { fired << QString("c@%1").arg(start.msecsTo(driver.now())); });
    });
    const auto cancelled = driver.schedule(500, [&] { fired << "cancelled"; });
    driver.schedule(700, [&] { fired << "b2"; }); // same due time: scheduling order

    driver.advance(199);
    EXPECT_TRUE(fired.isEmpty());
    driver.cancel(cancelled);
    // Moves the clock from 199 to 1199. The callback due at 200 schedules another for 200 + 100 =
    // 300, which must run before those due at 700, so due time decides the order and not the time
    // of scheduling.
    driver.advance(1000);
    EXPECT_EQ(fired, (QStringList{"a@200", "c@300", "b@700", "b2"}));
    EXPECT_EQ(start.msecsTo(driver.now()), 1199);
    EXPECT_EQ(driver.pendingCount(), 0);
}

TEST(Timer, RepeatingAndOneShotTimersFollowTheTestClock)
{
    ManualTimerDriver driver;
    int syncTicks = 0;
    int previewFires = 0;
    Timer syncTimer(driver);
    Timer previewTimer(driver);
    syncTimer.start(700, true, [&] { ++syncTicks; });
    previewTimer.start(400, false, [&] { ++previewFires; });

    driver.advance(180'000);
    // One large advance must deliver every repeat: 180,000 / 700 gives 257 whole periods, the last
    // ending at 179,900.
    EXPECT_EQ(syncTicks, 180'000 / 700);
    EXPECT_EQ(previewFires, 1);
    EXPECT_TRUE(syncTimer.isActive());
    EXPECT_FALSE(previewTimer.isActive());

    syncTimer.stop();
    driver.advance(10'000);
    EXPECT_EQ(syncTicks, 180'000 / 700);
    // An empty driver shows that stop() removes the pending entry instead of leaving one behind
    // that does nothing.
    EXPECT_EQ(driver.pendingCount(), 0);
}

TEST(Timer, CallbackMayStopRestartOrDestroyItsTimer)
{
    ManualTimerDriver driver;
    int ticks = 0;
    Timer stopping(driver);
    stopping.start(100, true, [&] {
        // The third tick, at 300, stops the timer from inside its own callback, so the remaining
        // 700 ms of the advance add no ticks.
        if (++ticks == 3)
            stopping.stop();
    });
    driver.advance(1000);
    EXPECT_EQ(ticks, 3);

    auto owned = std::make_unique<Timer>(driver);
    int ownedTicks = 0;
    owned->start(50, true, [&] {
        ++ownedTicks;
        // Destroys the timer while its callback is still running. The driver must not rearm or
        // touch it afterwards, or the rest of the advance would tick again every 50 ms.
        owned.reset();
    });
    driver.advance(1000);
    EXPECT_EQ(ownedTicks, 1);
    EXPECT_EQ(driver.pendingCount(), 0);

    Timer restarting(driver);
    QList<qint64> firedAt;
    restarting.start(100, false, [&] {
        firedAt << driver.elapsedMs();
        if (firedAt.size() < 3)
            restarting.start(250, false, [&] { firedAt << driver.elapsedMs(); });
    });
    driver.advance(1000);
    // The two earlier advances left the clock at 2000. The first shot comes at 2100 and restarts
    // the timer with a new callback, which fires 250 ms later at 2350 and does not restart it.
    EXPECT_EQ(firedAt, (QList<qint64>{2000 + 100, 2000 + 350}));
}

TEST(Timer, DestroyedTimerNeverFires)
{
    ManualTimerDriver driver;
    int fired = 0;
    {
        Timer timer(driver);
        timer.start(10, true, [&] { ++fired; });
    }
    driver.advance(100);
    EXPECT_EQ(fired, 0);
}

TEST(Timer, MainLoopTimerRunsOnTheMainThread)
{
    Timer timer;
    std::atomic<int> ticks = 0;
    bool onMain = true;
    timer.start(1, true, [&] {
        onMain = onMain && Dispatch::isMainThread();
        ++ticks;
    });
    ASSERT_TRUE(velto::test::waitFor([&] { return ticks >= 3; }));
    timer.stop();
    EXPECT_TRUE(onMain);
}

TEST(Dispatch, MainAsyncAndMainSyncFromABackgroundThreadRunOnTheMainThread)
{
    std::atomic<bool> asyncRan = false;
    bool asyncOnMain = false;
    bool syncOnMain = false;
    std::atomic<bool> workerDone = false;
    std::thread worker([&] {
        Dispatch::mainAsync([&] {
            asyncOnMain = Dispatch::isMainThread();
            // Set after asyncOnMain, so a thread that sees this atomic flag also sees the plain
            // bool written before it.
            asyncRan = true;
        });
        EXPECT_FALSE(Dispatch::isMainThread());
        Dispatch::mainSync([&] { syncOnMain = Dispatch::isMainThread(); });
        workerDone = true;
    });
    // The wait must come before join(): mainSync holds the worker until the main thread has run
    // its work, so joining first would leave the two threads waiting for each other.
    ASSERT_TRUE(velto::test::waitFor([&] { return workerDone && asyncRan; }));
    worker.join();
    EXPECT_TRUE(asyncOnMain);
    EXPECT_TRUE(syncOnMain);

    // Called on the main thread, mainAsync still waits for the event loop.
    bool later = false;
    Dispatch::mainAsync([&] { later = true; });
    EXPECT_FALSE(later);
    ASSERT_TRUE(velto::test::waitFor([&] { return later; }));
}

TEST(Dispatch, MainAfterUsesTheGivenDriver)
{
    ManualTimerDriver driver;
    bool ran = false;
    Dispatch::mainAfter(10, [&] { ran = true; }, driver);
    driver.advance(9);
    EXPECT_FALSE(ran);
    driver.advance(1);
    EXPECT_TRUE(ran);
}

TEST(Dispatch, OnceRunsItsWorkOnceAcrossThreads)
{
    Once once;
    std::atomic<int> runs = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { once.run([&] { ++runs; }); });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(runs.load(), 1);
}

TEST(SerialQueue, RunsUnitsInOrderOneAtATimeOnItsOwnThread)
{
    SerialQueue queue("test");
    std::vector<int> order;
    std::atomic<int> running = 0;
    bool overlapped = false;
    // Units queued from several threads at once still run one at a time.
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < 100; ++i)
                queue.async([&, p, i] {
                    if (++running > 1)
                        overlapped = true;
                    // Units from different producers may interleave freely, so only producer 0 is
                    // recorded; its 100 units must run in the order it queued them. The vector
                    // needs no lock because only queue units write to it.
                    if (p == 0)
                        order.push_back(i);
                    --running;
                });
        });
    for (auto &producer : producers)
        producer.join();
    bool onQueue = false;
    // With the producers joined, this unit is queued behind all 400 others. Once it returns they
    // have finished, and order and overlapped can be read here.
    ASSERT_TRUE(queue.sync([&] { onQueue = queue.isCurrent(); }));
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 100u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST(SerialQueue, SyncFromInsideTheQueueIsRefusedInsteadOfDeadlocking)
{
    SerialQueue queue;
    bool innerAccepted = true;
    bool innerRan = false;
    // The outer call is accepted and runs; the inner one would wait for a queue that is busy
    // running its caller, so it must return false and drop its work.
    ASSERT_TRUE(queue.sync([&] { innerAccepted = queue.sync([&] { innerRan = true; }); }));
    EXPECT_FALSE(innerAccepted);
    EXPECT_FALSE(innerRan);
}

TEST(SerialQueue, DestructorRunsQueuedUnitsFirst)
{
    // Declared outside the block so that it outlives the queue, whose destructor still runs units
    // that increment it.
    std::atomic<int> ran = 0;
    {
        SerialQueue queue;
        for (int i = 0; i < 50; ++i)
            queue.async([&] {
                QThread::usleep(100);
                ++ran;
            });
    }
    EXPECT_EQ(ran.load(), 50);
}

TEST(DispatchGroup, NotifiesTheMainThreadOnceAllWorkHasLeft)
{
    SerialQueue queue;
    std::atomic<int> done = 0;
    bool notifiedOnMain = false;
    int doneAtNotify = -1;
    {
        DispatchGroup group; // the handle may go before its work ends
        for (int i = 0; i < 5; ++i)
            group.asyncGlobal([&] { ++done; });
        group.async(queue, [&] { ++done; });
        group.enter();
        // The thread owns a copy of the handle, and leave() on that copy balances enter() on the
        // original, so copies share one count. Entering before the thread starts keeps the group
        // from looking empty too early.
        std::thread([group, &done]() mutable {
            ++done;
            group.leave();
        }).detach();
        group.notifyMain([&] {
            notifiedOnMain = Dispatch::isMainThread();
            doneAtNotify = done;
        });
        // Blocks the main thread until the work has left. The notification needs that thread's
        // event loop, so it is awaited separately below.
        EXPECT_TRUE(group.wait(10'000));
    }
    ASSERT_TRUE(velto::test::waitFor([&] { return doneAtNotify >= 0; }));
    // Five global units, one on the queue and one on the detached thread make 7.
    EXPECT_EQ(doneAtNotify, 7);
    EXPECT_TRUE(notifiedOnMain);

    DispatchGroup empty;
    empty.leave(); // unmatched: ignored
    bool emptyNotified = false;
    empty.notifyMain([&] { emptyNotified = true; });
    // Even for an empty group the callback is not run inside notifyMain; it waits for the event
    // loop.
    EXPECT_FALSE(emptyNotified);
    ASSERT_TRUE(velto::test::waitFor([&] { return emptyNotified; }));
}

TEST(DispatchGroup, WaitTimesOutWhileWorkIsOutstanding)
{
    DispatchGroup group;
    group.enter();
    EXPECT_FALSE(group.wait(20));
    group.leave();
    EXPECT_TRUE(group.wait(0));
}
