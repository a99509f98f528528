#include "foundation/helpers/IdentifierGenerator.h"

#include <QMutexLocker>

#include <chrono>

namespace {

qint64 wholeSeconds(qint64 microseconds)
{
    // Floor division, so times before 1970 (a badly set clock) still round towards the past.
    qint64 seconds = microseconds / 1000000;
    if (microseconds % 1000000 < 0)
        --seconds;
    return seconds;
}

// Seconds with fraction × 10,000, rounded up: microseconds / 100, rounded towards +infinity.
qint64 tenthsOfMillisecondRoundedUp(qint64 microseconds)
{
    qint64 tenths = microseconds / 100;
    if (microseconds % 100 > 0)
        ++tenths;
    return tenths;
}

} // namespace

IdentifierGenerator::IdentifierGenerator(MicrosecondClock clock)
    : m_clock(std::move(clock))
{
}

IdentifierGenerator::MicrosecondClock IdentifierGenerator::systemClock()
{
    return [] {
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    };
}

qint64 IdentifierGenerator::next()
{
    QMutexLocker locker(&m_mutex);

    const qint64 oldCounter = m_counter;
    if (oldCounter == 0)
        m_baseSecond = wholeSeconds(m_clock());
    m_counter = oldCounter + 1;
    if (oldCounter > kCounterRestartThreshold && m_baseSecond + 1 < wholeSeconds(m_clock()))
        m_counter = 0;

    qint64 identifier = tenthsOfMillisecondRoundedUp(m_clock()) + m_counter;
    // A counter restart after a burst of calls, or a clock set back, would otherwise give a
    // value at or below one already handed out.
    if (identifier <= m_lastIdentifier)
        identifier = m_lastIdentifier + 1;
    m_lastIdentifier = identifier;
    return identifier;
}
