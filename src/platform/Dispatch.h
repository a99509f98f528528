#pragma once

#include "platform/TimerDriver.h"

#include <functional>
#include <mutex>

namespace velto::platform {

// Where work runs: the main (GUI) thread, later on it, or the shared pool of background threads.
// Serial queues are SerialQueue; groups of work are DispatchGroup.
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
};

// Runs a piece of set-up exactly once, however many threads ask at the same moment; the others
// wait until it has finished. (Function-local statics do the same for values.)
class Once
{
public:
    void run(const std::function<void()> &work) { std::call_once(m_flag, work); }

private:
    std::once_flag m_flag;
};

} // namespace velto::platform
