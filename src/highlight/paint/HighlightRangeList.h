#pragma once

#include "platform/IcuRegex.h"

#include <QList>
#include <QMutex>

#include <functional>

namespace velto::highlight {

// A list of text ranges used from the highlighter's worker and the main thread: every operation
// runs under the list's own lock.
class HighlightRangeList
{
public:
    QList<velto::platform::TextRange> snapshot() const
    {
        QMutexLocker lock(&m_mutex);
        return m_ranges;
    }
    void append(velto::platform::TextRange range)
    {
        QMutexLocker lock(&m_mutex);
        m_ranges.append(range);
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_ranges.clear();
    }
    void assign(const QList<velto::platform::TextRange> &ranges)
    {
        QMutexLocker lock(&m_mutex);
        m_ranges = ranges;
    }
    // Removes every range the predicate accepts.
    void removeIf(const std::function<bool(velto::platform::TextRange)> &predicate)
    {
        QMutexLocker lock(&m_mutex);
        m_ranges.removeIf(predicate);
    }

private:
    mutable QMutex m_mutex;
    QList<velto::platform::TextRange> m_ranges;
};

} // namespace velto::highlight
