#pragma once

#include <QtGlobal>

namespace velto::platform {

// Gives the process `pid` (its main thread: the one a priority set on a process id reaches) this
// process's scheduling priority when it runs at a lower one; a process at this priority or a
// higher one is left alone. Answers whether it runs at least at this process's priority now
// (false for no such process, or when the system does not allow raising it).
bool keepAtOwnPriority(qint64 pid);

} // namespace velto::platform
