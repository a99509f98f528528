#pragma once

#include "platform/Clock.h"

#include <QtGlobal>

#include <functional>

namespace velto::platform {

// Runs callbacks after a delay. Timers (Timer) and delayed main-thread work (Dispatch::mainAfter)
// go through a driver: the application uses mainLoop(), tests a ManualTimerDriver that they
// advance by hand, so rules such as a 0.7 s tick or a 180 s retry are tested without waiting.
class TimerDriver
{
public:
    using TimerId = quint64;

    virtual ~TimerDriver() = default;

    // Calls `callback` once, `delayMs` milliseconds from now (0 or less: as soon as the driver can).
    // Answers an id for cancel(); ids are never 0 and never reused.
    virtual TimerId schedule(qint64 delayMs, std::function<void()> callback) = 0;
    // Drops a scheduled callback that has not run yet; unknown or spent ids are ignored.
    virtual void cancel(TimerId id) = 0;
    // The time the driver's delays are counted in.
    virtual const Clock &clock() const = 0;

    // The driver of the application's main event loop: callbacks run on the main (GUI) thread.
    // schedule() and cancel() may be called from any thread; from another thread they take effect
    // once the main loop has picked them up, so a cancel() there can come too late for a callback
    // that is already due. Cancel from the main thread when that matters.
    static TimerDriver &mainLoop();
};

} // namespace velto::platform
