#pragma once

#include <functional>
#include <mutex>

namespace velto::platform {

// Runs a piece of set-up exactly once, however many threads ask at the same moment; the others
// wait until it has finished. (Function-local statics do the same for values.)
class Once
{
public:
    void run(const std::function<void()> &work) { std::call_once(m_flag, work); }

private:
    std::once_flag m_flag;
};

} // namespace velto::platform
