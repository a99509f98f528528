/*
 * Holds one process-wide handler behind a mutex and passes it the marked points; with none set, a
 * mark does nothing.
 */
#include "library/sync/CloudSyncTrace.h"

#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcCloudSync, "velto.sync", QtWarningMsg)

namespace {

std::mutex &handlerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<std::function<void(const char *)>> &currentHandler()
{
    static std::shared_ptr<std::function<void(const char *)>> handler;
    return handler;
}

} // namespace

void CloudSyncTrace::setHandler(std::function<void(const char *point)> handler)
{
    std::lock_guard lock(handlerMutex());
    // An empty function is stored as null, so the null test in mark also covers it.
    currentHandler() = handler ? std::make_shared<std::function<void(const char *)>>(std::move(handler)) : nullptr;
}

void CloudSyncTrace::mark(const char *point)
{
    std::shared_ptr<std::function<void(const char *)>> handler;
    {
        std::lock_guard lock(handlerMutex());
        handler = currentHandler();
    }
    // Called after the lock is released, so a handler may itself call setHandler or mark without
    // deadlocking; the local shared_ptr keeps it alive if another thread replaces it meanwhile.
    if (handler)
        (*handler)(point);
}
