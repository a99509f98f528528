/*
 * Checks how the notification center picks observers, on which thread it calls them, and what
 * removal guarantees. Observers are registered by name and sender and identified by a token;
 * post() runs the matching callbacks before it returns. Callbacks may change the registrations
 * while a post is under way. Removal from another thread waits for a running callback, and the two
 * threaded cases at the end test this, first under load and then with a forced overlap.
 */
#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using velto::platform::Notification;
using velto::platform::NotificationCenter;
using velto::platform::ScopedObserver;

TEST(NotificationCenter, DeliversByNameAndSenderWithUserInfo)
{
    NotificationCenter center;
    int settingsObject = 0;
    int otherObject = 0;
    QStringList seen;
    // A null sender accepts posts from any object, and an empty name, as in the third
    // registration, accepts any name. The sender is matched by address, so plain ints serve as
    // senders.
    center.addObserver("changed", nullptr, [&](const Notification &n) { seen << "any:" + n.userInfo["key"].toString(); });
    center.addObserver("changed", &settingsObject, [&](const Notification &n) { seen << "settings"; });
    center.addObserver({}, nullptr, [&](const Notification &n) { seen << "all:" + n.name; });

    center.post("changed", &settingsObject, {{"key", "isEnableMath"}});
    // The three callbacks ran in the order they were registered.
    EXPECT_EQ(seen, (QStringList{"any:isEnableMath", "settings", "all:changed"}));

    seen.clear();
    // The sender differs from settingsObject, so the second observer stays silent. The post named
    // "other" then reaches only the observer without a name.
    center.post("changed", &otherObject, {{"key", "x"}});
    center.post("other", nullptr);
    EXPECT_EQ(seen, (QStringList{"any:x", "all:changed", "all:other"}));
}

TEST(NotificationCenter, DeliversSynchronouslyOnThePostingThread)
{
    NotificationCenter center;
    // A plain variable is enough here: it is written and compared on the posting thread, and the
    // main thread reads it only after join().
    Qt::HANDLE deliveredOn = nullptr;
    center.addObserver("n", nullptr, [&](const Notification &) { deliveredOn = QThread::currentThreadId(); });
    Qt::HANDLE poster = nullptr;
    std::thread thread([&] {
        poster = QThread::currentThreadId();
        center.post("n");
        EXPECT_EQ(deliveredOn, poster); // already delivered when post() returns
    });
    thread.join();
    EXPECT_NE(deliveredOn, QThread::currentThreadId());
}

TEST(NotificationCenter, ObserversCanBeAddedAndRemovedInsideACallback)
{
    NotificationCenter center;
    int firstCalls = 0;
    int secondCalls = 0;
    int addedCalls = 0;
    // Both tokens are declared ahead of the callbacks, which capture them by reference and so see
    // the values assigned once addObserver() has returned.
    NotificationCenter::Token first = 0;
    NotificationCenter::Token second = 0;
    first = center.addObserver("n", nullptr, [&](const Notification &) {
        ++firstCalls;
        // Removal waits for callbacks running on other threads, but must not wait for the one it
        // is called from, or this line would never return.
        center.removeObserver(first);  // removes itself
        center.removeObserver(second); // and one that has not run yet in this post
        center.addObserver("n", nullptr, [&](const Notification &) { ++addedCalls; });
    });
    second = center.addObserver("n", nullptr, [&](const Notification &) { ++secondCalls; });

    center.post("n");
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(addedCalls, 0); // observers added during a post wait for the next one
    // The first observer removed itself, so this post runs only the one added during the previous
    // post.
    center.post("n");
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(addedCalls, 1);
    EXPECT_EQ(center.observerCount(), 1);
}

TEST(NotificationCenter, ScopedObserverRemovesOnDestruction)
{
    NotificationCenter center;
    int calls = 0;
    {
        ScopedObserver observer(center, center.addObserver("n", nullptr, [&](const Notification &) { ++calls; }));
        center.post("n");
        // Moving hands over the duty to remove the observer without ending the registration, so
        // the second post still arrives. Leaving the block removes it, and the third post is not
        // counted.
        ScopedObserver moved = std::move(observer);
        center.post("n");
    }
    center.post("n");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(center.observerCount(), 0);
}

// Observers come and go on several threads while others post: every post reaches the observer
// that stays, and a removed observer's callback has finished once removeObserver() returns.
TEST(NotificationCenter, AddRemoveAndPostAcrossThreads)
{
    NotificationCenter center;
    std::atomic<int> stayingCalls = 0;
    center.addObserver("n", nullptr, [&](const Notification &) { ++stayingCalls; });

    constexpr int kPosts = 2000;
    std::atomic<bool> violated = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kPosts; ++i)
                center.post("n");
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // The callback holds its own reference to the flag, so the flag remains valid even
                // if a callback were to run after this loop round has ended.
                auto alive = std::make_shared<std::atomic<bool>>(true);
                const auto token = center.addObserver("n", nullptr, [alive, &violated](const Notification &) {
                    if (!alive->load())
                        violated = true;
                });
                center.removeObserver(token);
                // The flag drops only after removal has returned, so a callback that reads false
                // has run too late.
                alive->store(false);
            }
        });
    for (auto &thread : threads)
        thread.join();
    // Two threads post 2000 times each, so the observer that stays must be called exactly 4000
    // times, whatever the others add or remove meanwhile.
    EXPECT_EQ(stayingCalls.load(), 2 * kPosts);
    EXPECT_FALSE(violated.load());
    EXPECT_EQ(center.observerCount(), 1);
}

// An observer's owner may free what the callback uses right after removeObserver() returns,
// so removal waits for a callback that is running on another thread.
TEST(NotificationCenter, RemovalWaitsForTheCallbackRunningElsewhere)
{
    NotificationCenter center;
    std::atomic<bool> callbackEntered = false;
    std::atomic<bool> releaseCallback = false;
    std::atomic<bool> callbackFinished = false;
    const auto token = center.addObserver("n", nullptr, [&](const Notification &) {
        callbackEntered = true;
        while (!releaseCallback)
            QThread::usleep(100);
        callbackFinished = true;
    });
    std::thread poster([&] { center.post("n"); });
    // Removal must begin while the callback is running; otherwise there would be nothing for it to
    // wait for.
    while (!callbackEntered)
        QThread::usleep(100);

    std::atomic<bool> removed = false;
    std::thread remover([&] {
        center.removeObserver(token);
        removed = true;
    });
    QThread::msleep(50);
    EXPECT_FALSE(removed.load());
    // The callback is released before the joins, since the remover waits for the callback and
    // joining it first would hang.
    releaseCallback = true;
    remover.join();
    poster.join();
    EXPECT_TRUE(removed.load());
    EXPECT_TRUE(callbackFinished.load());
}
