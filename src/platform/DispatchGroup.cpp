/*
 * Tracks unfinished work with a counter in shared state that each handle copy points to. enter()
 * raises it and leave() lowers it; the leave() that reaches zero wakes waiting threads and posts
 * the stored notifications to the main thread. One mutex guards both counter and list.
 */
#include "platform/DispatchGroup.h"

#include "platform/Dispatch.h"
#include "platform/SerialQueue.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QWaitCondition>

namespace velto::platform {

struct DispatchGroup::State
{
    QMutex mutex;
    QWaitCondition allLeft;
    int outstanding = 0;
    QList<std::function<void()>> notifications;
};

DispatchGroup::DispatchGroup()
    : m_state(std::make_shared<State>())
{
}

void DispatchGroup::enter()
{
    QMutexLocker lock(&m_state->mutex);
    ++m_state->outstanding;
}

void DispatchGroup::leave()
{
    QList<std::function<void()>> due;
    {
        QMutexLocker lock(&m_state->mutex);
        if (m_state->outstanding == 0)
            return;
        if (--m_state->outstanding > 0)
            return;
        // Taking the whole list under the lock means each notification is posted once; posting
        // happens after unlocking.
        due.swap(m_state->notifications);
        m_state->allLeft.wakeAll();
    }
    for (auto &work : due)
        Dispatch::mainAsync(std::move(work));
}

void DispatchGroup::async(SerialQueue &queue, std::function<void()> work)
{
    enter();
    // The captured copy of the handle keeps the shared state alive until the work has left.
    queue.async([group = *this, work = std::move(work)]() mutable {
        work();
        group.leave();
    });
}

void DispatchGroup::asyncGlobal(std::function<void()> work)
{
    enter();
    Dispatch::globalAsync([group = *this, work = std::move(work)]() mutable {
        work();
        group.leave();
    });
}

void DispatchGroup::notifyMain(std::function<void()> work)
{
    {
        QMutexLocker lock(&m_state->mutex);
        // Tested under the lock leave() uses, so the last leave() cannot slip between test and
        // append.
        if (m_state->outstanding > 0) {
            m_state->notifications.append(std::move(work));
            return;
        }
    }
    Dispatch::mainAsync(std::move(work));
}

bool DispatchGroup::wait(qint64 timeoutMs)
{
    // A fixed deadline, so repeated wake-ups in the loop do not extend the limit.
    QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    QMutexLocker lock(&m_state->mutex);
    while (m_state->outstanding > 0) {
        if (!m_state->allLeft.wait(&m_state->mutex, deadline))
            return m_state->outstanding == 0;
    }
    return true;
}

} // namespace velto::platform
