#pragma once

#include "platform/TimerDriver.h"

#include <QMutex>

#include <map>
#include <utility>

namespace velto::platform {

// A clock and a timer driver whose time moves only when advance() is called; for tests.
//
// Threading: every member may be called from any thread. Callbacks run on the thread that calls
// advance(), one at a time, in the order they fall due (ties in the order they were scheduled),
// with now() standing at their due time; a callback may schedule and cancel, and what it schedules
// within the advanced span fires in the same advance().
class ManualTimerDriver final : public TimerDriver, public Clock
{
public:
    explicit ManualTimerDriver(QDateTime start = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));

    QDateTime now() const override;
    const Clock &clock() const override { return *this; }

    TimerId schedule(qint64 delayMs, std::function<void()> callback) override;
    void cancel(TimerId id) override;

    // Moves the time forward by `ms` milliseconds, running every callback that falls due.
    void advance(qint64 ms);
    // Milliseconds advanced since construction.
    qint64 elapsedMs() const;
    int pendingCount() const;

private:
    mutable QMutex m_mutex;
    QDateTime m_start;
    qint64 m_elapsedMs = 0;
    TimerId m_nextId = 1;
    // Keyed by (due time, id): ids grow, so equal due times keep the order of scheduling.
    std::map<std::pair<qint64, TimerId>, std::function<void()>> m_pending;
};

} // namespace velto::platform
