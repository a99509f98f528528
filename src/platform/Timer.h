#pragma once

#include "platform/TimerDriver.h"

#include <functional>
#include <memory>

namespace velto::platform {

// A one-shot or repeating timer on a TimerDriver (the main loop unless another is given).
// A repeating timer schedules its next tick before running the callback, so the callback may stop
// or restart the timer, or destroy it.
//
// Threading: use a Timer on the thread its driver runs callbacks on (the main thread for the
// main-loop driver).
class Timer
{
public:
    explicit Timer(TimerDriver &driver = TimerDriver::mainLoop());
    ~Timer();
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

    // Starts (or restarts) the timer. Repeating intervals below 1 ms count as 1 ms.
    void start(qint64 intervalMs, bool repeats, std::function<void()> callback);
    void stop();
    bool isActive() const;
    qint64 intervalMs() const;

private:
    struct State;
    static void scheduleNext(const std::shared_ptr<State> &state);

    std::shared_ptr<State> m_state;
};

} // namespace velto::platform
