/*
 * Routes work to the main thread, the global thread pool or short-lived threads. The main thread
 * is whichever one the QCoreApplication object lives in, so the main-thread calls depend on that
 * object existing.
 */
#include "platform/Dispatch.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <system_error>
#include <thread>
#include <vector>

namespace velto::platform {

bool Dispatch::isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void Dispatch::mainAsync(std::function<void()> work)
{
    // Without an application object there is no event loop to post to, and the work is dropped.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void Dispatch::mainSync(const std::function<void()> &work)
{
    QCoreApplication *app = QCoreApplication::instance();
    // A blocking queued call to the caller's own thread would deadlock, hence the direct call.
    if (!app || isMainThread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

TimerDriver::TimerId Dispatch::mainAfter(qint64 delayMs, std::function<void()> work, TimerDriver &driver)
{
    return driver.schedule(delayMs, std::move(work));
}

void Dispatch::globalAsync(std::function<void()> work)
{
    QThreadPool::globalInstance()->start(std::move(work));
}

void Dispatch::onThreads(size_t threads, const std::function<void()> &work)
{
    std::vector<std::thread> started;
    // Counting starts at 1 because the caller is one of the threads: 4 starts three more, 0 or 1
    // none.
    for (size_t t = 1; t < threads; ++t) {
        try {
            started.emplace_back(work);
        } catch (const std::system_error &) {
            break;
        }
    }
    work();
    for (std::thread &thread : started)
        thread.join();
}

} // namespace velto::platform
