#pragma once

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <deque>
#include <functional>
#include <memory>

class QThread;

namespace velto::platform {

// A queue of work run one unit at a time, in the order queued, on one worker thread of its own.
//
// Threading: async(), sync() and isCurrent() may be called from any thread. sync() from a unit of
// this same queue would wait for itself forever; it refuses instead (answers false, runs nothing).
// The destructor runs the units already queued, then stops the thread; it must not be called from
// a unit of the queue.
class SerialQueue
{
public:
    explicit SerialQueue(QString label = {});
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void async(std::function<void()> work);
    // Runs `work` on the queue after the units queued before it and returns when it has run.
    // Answers false, without running it, when called from a unit of this queue.
    bool sync(const std::function<void()> &work);
    // True on the queue's worker thread, that is, inside one of its units.
    bool isCurrent() const;
    const QString &label() const { return m_label; }

private:
    void runUnits();

    const QString m_label;
    QMutex m_mutex;
    QWaitCondition m_workQueued;
    std::deque<std::function<void()>> m_units;
    bool m_stopping = false;
    std::unique_ptr<QThread> m_thread;
};

} // namespace velto::platform
