#include "platform/ProcessPriority.h"

#include <algorithm>
#include <cerrno>

#include <sched.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velto::platform {

namespace {

// The attributes of sched_setattr(2); the C library declares neither the call nor the structure.
struct SchedulingAttributes
{
    quint32 size = sizeof(SchedulingAttributes);
    quint32 policy = 0;
    quint64 flags = 0;
    qint32 nice = 0;
    quint32 priority = 0;
    quint64 runtime = 0; // for the normal policy: the slice asked for, in nanoseconds
    quint64 deadline = 0;
    quint64 period = 0;
};

constexpr quint64 kResetOnFork = 0x01; // SCHED_FLAG_RESET_ON_FORK

// getpriority answers -1 for a valid nice value too: errno tells them apart.
bool niceOf(id_t who, int &nice)
{
    errno = 0;
    nice = getpriority(PRIO_PROCESS, who);
    return errno == 0;
}

} // namespace

bool keepAtOwnPriority(qint64 pid)
{
    if (pid <= 0)
        return false;
    int own = 0;
    int current = 0;
    if (!niceOf(0, own) || !niceOf(id_t(pid), current))
        return false;
    // A lower nice value is a higher priority.
    if (current <= own)
        return true;
    return setpriority(PRIO_PROCESS, id_t(pid), own) == 0;
}

bool runThisThreadInBackground()
{
    thread_local bool lowered = false;
    if (lowered)
        return true;
    // On Linux a nice value belongs to one thread: the process id names the main thread, a thread
    // id the thread itself.
    const auto thread = id_t(syscall(SYS_gettid));
    // The main thread itself is never lowered.
    if (thread == id_t(getpid()))
        return false;
    int main = 0;
    int current = 0;
    if (!niceOf(id_t(getpid()), main) || !niceOf(thread, current))
        return false;
    const int background = std::min(main + kBackgroundNiceSteps, 19);
    if (current < background && setpriority(PRIO_PROCESS, thread, background) != 0)
        return false;
    lowered = true;
    return true;
}

bool runThisThreadInShortSlices()
{
    SchedulingAttributes attributes;
    if (syscall(SYS_sched_getattr, 0, &attributes, unsigned(sizeof attributes), 0U) != 0)
        return false;
    // Only a thread of the normal policy has a slice to ask for; its nice value is given back as
    // it is, so the priority stays.
    if (attributes.policy != SCHED_OTHER)
        return false;
    attributes.size = sizeof attributes;
    // Threads it starts from now on get the system's slices: the request is for this thread
    // alone. (Starting a thread would also give a negative nice value back to 0, so a thread at
    // one keeps the plain inheritance.)
    attributes.flags = attributes.nice >= 0 ? kResetOnFork : 0;
    attributes.runtime = quint64(kMainThreadSliceMicroseconds) * 1000U;
    if (syscall(SYS_sched_setattr, 0, &attributes, 0U) != 0)
        return false;
    // Kernels before custom slices take the request and ignore its slice: answer what it got.
    SchedulingAttributes now;
    return syscall(SYS_sched_getattr, 0, &now, unsigned(sizeof now), 0U) == 0 && now.runtime == attributes.runtime;
}

} // namespace velto::platform
