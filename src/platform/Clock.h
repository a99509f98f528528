#pragma once

#include <QDateTime>

namespace velto::platform {

// A source of the current time. Code with time rules (expiry, "more than 60 s since the last
// save") takes a Clock so that tests can set the time instead of waiting for it.
//
// Threading: now() may be called from any thread.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    // The wall clock of the machine.
    static const Clock &system();
};

} // namespace velto::platform
