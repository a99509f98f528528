#pragma once

#include <QByteArray>
#include <QtGlobal>

// How busy the machine's cores are, for work that can spread over several processes and should
// take the cores others leave idle.
namespace velto::platform::CpuUsage {

// The machine's CPU time so far, in clock ticks: idle (idle and waiting for a disk) and in all.
struct Times
{
    quint64 idle = 0;
    quint64 total = 0;
    bool isValid() const { return total > 0; }
};

// Now (Linux: the first line of /proc/stat); invalid where that cannot be read.
Times now();
// The times in the text of /proc/stat; invalid when it has no "cpu" line.
Times parse(const QByteArray &stat);
// How many of `cores` stood idle on average between two readings, or -1 when the readings say
// nothing (invalid, or no time between them).
double idleCores(const Times &before, const Times &after, int cores);

} // namespace velto::platform::CpuUsage
