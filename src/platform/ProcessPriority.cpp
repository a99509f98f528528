#include "platform/ProcessPriority.h"

#include <cerrno>

#include <sys/resource.h>

namespace velto::platform {

bool keepAtOwnPriority(qint64 pid)
{
    if (pid <= 0)
        return false;
    // getpriority answers -1 for a valid nice value too: errno tells them apart.
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, 0);
    if (errno != 0)
        return false;
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, id_t(pid));
    if (errno != 0)
        return false;
    // A lower nice value is a higher priority.
    if (current <= own)
        return true;
    return setpriority(PRIO_PROCESS, id_t(pid), own) == 0;
}

} // namespace velto::platform
