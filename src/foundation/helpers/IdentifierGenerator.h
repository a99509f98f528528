#pragma once

#include <QMutex>
#include <QtGlobal>

#include <functional>

// Makes the numeric identifiers of library objects: the current time in tenths of a millisecond
// since 1970, rounded up, plus a call counter. The counter starts again from 0 once 5,000 calls
// have been made and the clock has moved at least two whole seconds past the second in which
// the current run of the counter began.
//
// Identifiers name library rows and document files, so a value is never handed out twice: each
// answer is greater than the previous one, also when the counter restarts below the values it
// added before or when the wall clock is set back.
//
// Threading: next() may be called from any thread; calls are serialised by a mutex.
class IdentifierGenerator
{
public:
    // Microseconds since 1970-01-01 00:00 UTC. Identifiers count tenths of a millisecond, finer
    // than the milliseconds a QDateTime (and so the platform Clock) carries.
    using MicrosecondClock = std::function<qint64()>;

    explicit IdentifierGenerator(MicrosecondClock clock = systemClock());

    qint64 next();

    static MicrosecondClock systemClock();

private:
    static constexpr qint64 kCounterRestartThreshold = 4999;

    MicrosecondClock m_clock;
    QMutex m_mutex;
    qint64 m_counter = 0;
    qint64 m_baseSecond = 0;
    qint64 m_lastIdentifier = 0;
};
