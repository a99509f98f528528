#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace velto::platform {

class SerialQueue;

// Counts outstanding pieces of work and runs notifications when the count drops to zero, the way
// several uploads or reads are joined into one step on the main thread.
//
// A DispatchGroup is a handle: copies share one count, and work started through it keeps the count
// alive, so the group may go out of scope before its work ends.
// Threading: every member may be called from any thread. Notifications run on the main thread.
class DispatchGroup
{
public:
    DispatchGroup();

    void enter();
    // Every enter() is matched by one leave(); extra leaves are ignored.
    void leave();

    // Runs `work` on `queue` (or the shared background pool) inside enter()/leave().
    void async(SerialQueue &queue, std::function<void()> work);
    void asyncGlobal(std::function<void()> work);

    // Queues `work` to the main thread once all the work entered so far has left; at once (still
    // queued, never inside this call) when nothing is outstanding.
    void notifyMain(std::function<void()> work);
    // Blocks until nothing is outstanding or `timeoutMs` passes (negative: no limit); answers
    // whether everything finished.
    bool wait(qint64 timeoutMs = -1);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace velto::platform
