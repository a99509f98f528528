/*
 * Keeps callbacks in a map sorted by due time and runs them as advance() moves a millisecond
 * counter, both guarded by one mutex.
 */
#include "platform/ManualTimerDriver.h"

#include <algorithm>

namespace velto::platform {

ManualTimerDriver::ManualTimerDriver(QDateTime start)
    : m_start(std::move(start))
{
}

QDateTime ManualTimerDriver::now() const
{
    QMutexLocker lock(&m_mutex);
    return m_start.addMSecs(m_elapsedMs);
}

TimerDriver::TimerId ManualTimerDriver::schedule(qint64 delayMs, std::function<void()> callback)
{
    QMutexLocker lock(&m_mutex);
    const TimerId id = m_nextId++;
    // A negative delay counts as 0; even then the callback waits for advance() to run it.
    m_pending.emplace(std::make_pair(m_elapsedMs + std::max<qint64>(0, delayMs), id), std::move(callback));
    return id;
}

void ManualTimerDriver::cancel(TimerId id)
{
    QMutexLocker lock(&m_mutex);
    std::erase_if(m_pending, [id](const auto &entry) { return entry.first.second == id; });
}

void ManualTimerDriver::advance(qint64 ms)
{
    QMutexLocker lock(&m_mutex);
    const qint64 target = m_elapsedMs + std::max<qint64>(0, ms);
    while (!m_pending.empty() && m_pending.begin()->first.first <= target) {
        // Taken out of the map before unlocking, so a cancel() cannot destroy a running callback.
        // The mutex is not recursive, so a callback that schedules would deadlock if it stayed
        // locked.
        auto node = m_pending.extract(m_pending.begin());
        m_elapsedMs = std::max(m_elapsedMs, node.key().first);
        lock.unlock();
        node.mapped()();
        lock.relock();
    }
    m_elapsedMs = target;
}

qint64 ManualTimerDriver::elapsedMs() const
{
    QMutexLocker lock(&m_mutex);
    return m_elapsedMs;
}

int ManualTimerDriver::pendingCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_pending.size());
}

} // namespace velto::platform
