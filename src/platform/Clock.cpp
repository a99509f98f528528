/*
 * Supplies the machine's local time through one shared, stateless clock, created on first use.
 */
#include "platform/Clock.h"

namespace velto::platform {

namespace {

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

} // namespace

const Clock &Clock::system()
{
    static const SystemClock clock;
    return clock;
}

} // namespace velto::platform
