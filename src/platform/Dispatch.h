#pragma once

#include "platform/TimerDriver.h"

#include <functional>

namespace velto::platform {

// Where work runs: the main (GUI) thread, later on it, or the shared pool of background threads.
// Serial queues are SerialQueue; groups of work are DispatchGroup; one-time set-up is Once.
//
// Threading: every function may be called from any thread.
class Dispatch
{
public:
    static bool isMainThread();

    // Queues `work` to run on the main thread after the events already queued; never runs it
    // inside this call, also when called on the main thread.
    static void mainAsync(std::function<void()> work);
    // Runs `work` on the main thread and returns when it has run: directly when called there,
    // else by blocking this thread, so the main thread must not be waiting for this thread.
    static void mainSync(const std::function<void()> &work);
    // Runs `work` on the main thread after `delayMs` ms, timed by `driver`.
    static TimerDriver::TimerId mainAfter(qint64 delayMs, std::function<void()> work,
                                          TimerDriver &driver = TimerDriver::mainLoop());
    // Runs `work` on a thread of the shared background pool; several may run at once.
    static void globalAsync(std::function<void()> work);
    // Runs `work` on the calling thread and at once on up to `threads` - 1 new ones, and returns
    // when all have returned (each `work` takes pieces from a count they share until none is left).
    // A thread that cannot be had is left out: the others do its pieces.
    static void onThreads(size_t threads, const std::function<void()> &work);
};

} // namespace velto::platform
