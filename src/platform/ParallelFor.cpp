/*
 * Spreads numbered units of work over pool threads and the caller. All of them draw the next unit
 * from one atomic counter, so a fast thread simply takes more. The caller works too, then waits
 * until the finished count reaches the total.
 */
#include "platform/ParallelFor.h"

#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

struct ParallelState
{
    std::function<void(int)> work;
    std::function<bool()> stop;
    int count = 0;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable done;
    int finished = 0;

    // Takes units until none is left; answers how many this thread finished.
    void drain()
    {
        int mine = 0;
        while (true) {
            const int unit = next.fetch_add(1);
            if (unit >= count)
                break;
            if (!stop || !stop())
                work(unit);
            // Units skipped by stop count as well; otherwise the total would never be reached and
            // the caller would wait forever.
            ++mine;
        }
        if (mine > 0) {
            std::lock_guard lock(mutex);
            finished += mine;
            if (finished >= count)
                done.notify_all();
        }
    }
};

} // namespace

namespace velto::platform {

void parallelFor(int count, const std::function<void(int)> &work, const std::function<bool()> &stop)
{
    if (count <= 0)
        return;
    auto state = std::make_shared<ParallelState>();
    state->work = work;
    state->stop = stop;
    state->count = count;
    // The caller is one of the threads: 3 units on 8 cores start 2 helpers, and a single core
    // starts none.
    const int helpers = std::min(count, QThread::idealThreadCount()) - 1;
    for (int i = 0; i < helpers; ++i)
        QThreadPool::globalInstance()->start([state] { state->drain(); });
    state->drain();
    std::unique_lock lock(state->mutex);
    state->done.wait(lock, [&] { return state->finished >= state->count; });
}

} // namespace velto::platform
