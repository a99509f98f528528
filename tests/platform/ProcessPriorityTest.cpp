#include "platform/ProcessPriority.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

namespace {

int niceOf(qint64 pid)
{
    return getpriority(PRIO_PROCESS, id_t(pid));
}

// Whether this process may lower a nice value again (root, or a nice limit that allows it).
bool mayRaisePriority()
{
    rlimit limit = {};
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
    if (mayRaisePriority()) {
        EXPECT_TRUE(velto::platform::keepAtOwnPriority(pid));
        EXPECT_EQ(niceOf(pid), own);
    } else {
        EXPECT_FALSE(velto::platform::keepAtOwnPriority(pid));
    }

    child.kill();
    child.waitForFinished();
    EXPECT_FALSE(velto::platform::keepAtOwnPriority(pid));
    EXPECT_FALSE(velto::platform::keepAtOwnPriority(0));
}
