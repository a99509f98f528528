/*
 * Checks the priority calls against what the kernel reports: nice values read with getpriority and
 * time slices read with sched_getattr. The first test lowers a real child process and asks for it
 * to be brought back. The other two make their requests mainly from short-lived threads, since on
 * Linux both settings belong to a single thread and the test runner's own must stay as they were.
 */
#include "platform/ProcessPriority.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// With pid 0 the kernel answers for the caller, which is how the tests read their own nice value.
int niceOf(qint64 pid)
{
    return getpriority(PRIO_PROCESS, id_t(pid));
}

// Whether this process may lower a nice value again (root, or a nice limit that allows it).
bool mayRaisePriority()
{
    rlimit limit = {};
    // A nice limit of L lets the value go down to 20 - L: at nice 0 the limit must be at least 20,
    // and a limit of 0 permits no raise at all.
    return geteuid() == 0 || (getrlimit(RLIMIT_NICE, &limit) == 0 && 20 - int(limit.rlim_cur) <= niceOf(0));
}

} // namespace

TEST(ProcessPriority, ALoweredProcessGetsOursAndOneAtOursOrHigherIsLeftAlone)
{
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    const qint64 pid = child.processId();
    const int own = niceOf(0);

    EXPECT_TRUE(velto::platform::keepAtOwnPriority(pid));
    EXPECT_EQ(niceOf(pid), own);

    // Lowering a priority is always allowed.
    ASSERT_EQ(setpriority(PRIO_PROCESS, id_t(pid), std::min(own + 5, 19)), 0);
    // Going back from own + 5 to own is a raise, so the expected answer depends on the rights the
    // test runs with.
    if (mayRaisePriority()) {
        EXPECT_TRUE(velto::platform::keepAtOwnPriority(pid));
        EXPECT_EQ(niceOf(pid), own);
    } else {
        EXPECT_FALSE(velto::platform::keepAtOwnPriority(pid));
    }

    child.kill();
    // Waiting also reaps the child, so its pid no longer names a process when it is asked for
    // next.
    child.waitForFinished();
    EXPECT_FALSE(velto::platform::keepAtOwnPriority(pid));
    // To the system calls pid 0 means the caller itself, so it has to be refused as a target.
    EXPECT_FALSE(velto::platform::keepAtOwnPriority(0));
}

namespace {

int niceOfThisThread()
{
    // PRIO_PROCESS with a thread id reads that one thread on Linux; getpid() would give the main
    // thread's value instead.
    return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
}

int backgroundNice()
{
    // Capped at 19, the weakest nice value there is: a main thread at 19 gives 19 again.
    return std::min(niceOf(getpid()) + velto::platform::kBackgroundNiceSteps, 19);
}

// The slice the calling thread runs in, in nanoseconds; 0 where the system cannot tell.
quint64 sliceOfThisThread()
{
    // Field order and widths follow the kernel's sched_attr in its 48-byte form (4+4+8+4+4+8+8+8),
    // so they must not be rearranged.
    struct
    {
        quint32 size = 0;
        quint32 policy = 0;
        quint64 flags = 0;
        qint32 nice = 0;
        quint32 priority = 0;
        quint64 runtime = 0;
        quint64 deadline = 0;
        quint64 period = 0;
    } attributes;
    attributes.size = sizeof attributes;
    if (syscall(SYS_sched_getattr, 0, &attributes, unsigned(sizeof attributes), 0U) != 0)
        return 0;
    return attributes.runtime;
}

} // namespace

TEST(ProcessPriority, ABackgroundThreadRunsBelowTheMainThreadAndSoDoThreadsItStarts)
{
    const int mainNice = niceOf(getpid());
    EXPECT_FALSE(velto::platform::runThisThreadInBackground()) << "the main thread is never lowered";
    EXPECT_EQ(niceOf(getpid()), mainNice);

    // -100 lies outside the nice range of -20 to 19, so a reading that was never taken cannot pass
    // for a real one.
    int lowered = -100;
    int again = -100;
    int started = -100;
    bool answered = false;
    std::thread worker([&] {
        answered = velto::platform::runThisThreadInBackground();
        lowered = niceOfThisThread();
        // A second request must not add the steps again: the target is counted from the main
        // thread, not from the thread's present value.
        velto::platform::runThisThreadInBackground();
        again = niceOfThisThread();
        // A new thread inherits the nice value of the thread that creates it.
        std::thread([&] { started = niceOfThisThread(); }).join();
    });
    worker.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(lowered, backgroundNice());
    EXPECT_EQ(again, backgroundNice());
    EXPECT_EQ(started, backgroundNice());
    EXPECT_EQ(niceOf(getpid()), mainNice);

    // A thread that already runs lower stays where it is.
    int kept = -100;
    std::thread([&] {
        ASSERT_EQ(setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 19), 0);
        EXPECT_TRUE(velto::platform::runThisThreadInBackground());
        kept = niceOfThisThread();
    }).join();
    EXPECT_EQ(kept, 19);
}

TEST(ProcessPriority, ShortSlicesAreForTheAskingThreadAloneAndKeepItsPriority)
{
    std::thread([] {
        const int nice = niceOfThisThread();
        const quint64 before = sliceOfThisThread();
        if (!velto::platform::runThisThreadInShortSlices()) {
            // A system that knows no such request leaves the thread as it was.
            EXPECT_EQ(sliceOfThisThread(), before);
            return;
        }
        // The constant is in microseconds and the kernel reports nanoseconds.
        EXPECT_EQ(sliceOfThisThread(), quint64(velto::platform::kMainThreadSliceMicroseconds) * 1000U);
        EXPECT_EQ(niceOfThisThread(), nice);
        quint64 child = 0;
        // Unlike the nice value, the slice must not pass on to a thread started later, so the
        // child is compared with the reading taken before the request.
        std::thread([&] { child = sliceOfThisThread(); }).join();
        EXPECT_EQ(child, before) << "a thread it starts runs in the system's slices";
    }).join();
}
