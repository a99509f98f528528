#pragma once

#include <QtGlobal>

namespace velto::platform {

// Gives the process `pid` (its main thread: the one a priority set on a process id reaches) this
// process's scheduling priority when it runs at a lower one; a process at this priority or a
// higher one is left alone. Answers whether it runs at least at this process's priority now
// (false for no such process, or when the system does not allow raising it).
bool keepAtOwnPriority(qint64 pid);

// How many nice steps below the main thread the application's background threads run.
inline constexpr int kBackgroundNiceSteps = 10;

// Runs the calling thread at the application's background priority: kBackgroundNiceSteps nice
// steps below the main thread (at most the lowest priority there is), so that where the main
// thread, which answers the user, and this thread wait for the same core, the main thread runs
// first.
//
// A thread at that priority or a lower one is left alone. A lowered thread cannot be raised again
// without a privilege, and threads it starts inherit its priority: call it only on a thread of
// its own that does background work for the rest of its life (the highlighter's worker), never on
// the shared pool's threads, whose later work a user may be waiting for. Cheap after the first
// call on a thread. Answers whether the thread runs at most at that priority now.
bool runThisThreadInBackground();

// The time slice the main thread asks for, in microseconds (the system's own is about 3 ms).
inline constexpr int kMainThreadSliceMicroseconds = 500;

// Asks the system to run the calling thread in short time slices of kMainThreadSliceMicroseconds:
// a thread that asks for shorter slices gets a core sooner when it wakes, ahead of threads that
// run in longer ones, while its share of the processor stays what its priority gives. It suits
// the main thread, whose work comes in short steps and whose every wait for a core the user sees.
// Answers whether the system took the request (false on systems that know no such request; the
// thread then runs as before).
bool runThisThreadInShortSlices();

} // namespace velto::platform
