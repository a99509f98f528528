#pragma once

#include "platform/NotificationCenter.h"

namespace velto::platform {

// Removes its observer when it goes out of scope, so an object that observes for its whole life
// holds one of these as a member.
//
// Threading: as NotificationCenter::removeObserver(), which the destructor calls.
class ScopedObserver
{
public:
    ScopedObserver() = default;
    ScopedObserver(NotificationCenter &center, NotificationCenter::Token token);
    ScopedObserver(ScopedObserver &&other) noexcept;
    ScopedObserver &operator=(ScopedObserver &&other) noexcept;
    ~ScopedObserver();

    void reset();

private:
    NotificationCenter *m_center = nullptr;
    NotificationCenter::Token m_token = 0;
};

} // namespace velto::platform
