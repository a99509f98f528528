#include "platform/TimerDriver.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>

namespace velto::platform {

namespace {

// Each scheduled callback is a single-shot QTimer owned by the driver; every QTimer is made,
// started and deleted on the main thread, so the map needs no lock.
class MainLoopTimerDriver final : public TimerDriver
{
public:
    TimerId schedule(qint64 delayMs, std::function<void()> callback) override
    {
        const TimerId id = m_nextId++;
        onMainThread([this, id, delayMs, callback = std::move(callback)]() mutable {
            auto *timer = new QTimer();
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer, &QTimer::timeout, timer, [this, id] { fire(id); });
            m_timers.emplace(id, Entry{timer, std::move(callback)});
            timer->start(int(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max())));
        });
        return id;
    }

    void cancel(TimerId id) override
    {
        onMainThread([this, id] {
            const auto it = m_timers.find(id);
            if (it == m_timers.end())
                return;
            delete it->second.timer;
            m_timers.erase(it);
        });
    }

    const Clock &clock() const override { return Clock::system(); }

private:
    struct Entry
    {
        QTimer *timer = nullptr;
        std::function<void()> callback;
    };

    static void onMainThread(std::function<void()> work)
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        if (QThread::currentThread() == app->thread())
            work();
        else
            QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    }

    void fire(TimerId id)
    {
        const auto it = m_timers.find(id);
        if (it == m_timers.end())
            return;
        Entry entry = std::move(it->second);
        m_timers.erase(it);
        // The timer is inside its own timeout signal here, so it is deleted later, not now.
        entry.timer->deleteLater();
        entry.callback();
    }

    std::atomic<TimerId> m_nextId = 1;
    std::map<TimerId, Entry> m_timers;
};

} // namespace

TimerDriver &TimerDriver::mainLoop()
{
    static MainLoopTimerDriver driver;
    return driver;
}

} // namespace velto::platform
