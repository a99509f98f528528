#include "platform/Timer.h"

#include <algorithm>

namespace velto::platform {

// Shared with the scheduled callback through a weak pointer, so a tick that was already queued
// when the Timer died finds nothing and does nothing.
struct Timer::State
{
    TimerDriver *driver = nullptr;
    TimerDriver::TimerId pendingId = 0;
    qint64 intervalMs = 0;
    bool repeats = false;
    std::function<void()> callback;
};

Timer::Timer(TimerDriver &driver)
    : m_state(std::make_shared<State>())
{
    m_state->driver = &driver;
}

Timer::~Timer()
{
    stop();
}

void Timer::start(qint64 intervalMs, bool repeats, std::function<void()> callback)
{
    stop();
    m_state->intervalMs = repeats ? std::max<qint64>(1, intervalMs) : std::max<qint64>(0, intervalMs);
    m_state->repeats = repeats;
    m_state->callback = std::move(callback);
    scheduleNext(m_state);
}

void Timer::stop()
{
    if (m_state->pendingId != 0)
        m_state->driver->cancel(m_state->pendingId);
    m_state->pendingId = 0;
}

bool Timer::isActive() const
{
    return m_state->pendingId != 0;
}

qint64 Timer::intervalMs() const
{
    return m_state->intervalMs;
}

void Timer::scheduleNext(const std::shared_ptr<State> &state)
{
    const std::weak_ptr<State> weakState = state;
    state->pendingId = state->driver->schedule(state->intervalMs, [weakState] {
        const std::shared_ptr<State> current = weakState.lock();
        if (!current)
            return;
        current->pendingId = 0;
        // Kept alive for the call: the callback may stop, restart or destroy its Timer.
        const std::function<void()> callback = current->callback;
        if (current->repeats)
            scheduleNext(current);
        callback();
    });
}

} // namespace velto::platform
