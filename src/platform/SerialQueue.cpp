/*
 * A mutex-guarded deque feeds one worker thread: async() appends a unit and wakes the worker, and
 * runUnits() takes units from the front. sync() is built on async() and blocks on a condition of
 * its own until its unit has run. The destructor raises the stop flag under the same mutex and
 * joins; the worker leaves only once the deque is empty.
 */
#include "platform/SerialQueue.h"

#include <QDebug>
#include <QThread>


namespace velto::platform {

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label))
{
    m_thread.reset(QThread::create([this] { runUnits(); }));
    if (!m_label.isEmpty())
        m_thread->setObjectName(m_label);
    m_thread->start();
}

SerialQueue::~SerialQueue()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_workQueued.wakeAll();
    }
    m_thread->wait();
}

void SerialQueue::async(std::function<void()> work)
{
    QMutexLocker lock(&m_mutex);
    m_units.push_back(std::move(work));
    m_workQueued.wakeOne();
}

bool SerialQueue::sync(const std::function<void()> &work)
{
    if (isCurrent()) {
        qWarning() << "SerialQueue" << m_label << ": sync() called from the queue itself; refused";
        return false;
    }
    QMutex doneMutex;
    QWaitCondition doneCondition;
    bool done = false;
    // The unit refers to locals of this frame, which stays until `done` is set.
    async([&] {
        work();
        QMutexLocker lock(&doneMutex);
        done = true;
        doneCondition.wakeAll();
    });
    QMutexLocker lock(&doneMutex);
    while (!done)
        doneCondition.wait(&doneMutex);
    return true;
}

bool SerialQueue::isCurrent() const
{
    return QThread::currentThread() == m_thread.get();
}

void SerialQueue::runUnits()
{
    QMutexLocker lock(&m_mutex);
    for (;;) {
        while (m_units.empty() && !m_stopping)
            m_workQueued.wait(&m_mutex);
        if (m_units.empty())
            return; // stopping, and everything queued has run
        std::function<void()> unit = std::move(m_units.front());
        m_units.pop_front();
        // Released while the unit runs, so the unit can itself call async(), which takes this
        // non-recursive mutex.
        lock.unlock();
        unit();
        lock.relock();
    }
}

} // namespace velto::platform
