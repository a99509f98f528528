/*
 * Measures idle processor capacity from the kernel's running tick counters. The counters only
 * grow, so one reading says little: callers take two with now and pass them to idleCores.
 */
#include "platform/CpuUsage.h"

#include <QFile>
#include <QList>

#include <algorithm>

namespace velto::platform::CpuUsage {

Times parse(const QByteArray &stat)
{
    // "cpu  user nice system idle iowait irq softirq steal guest guest_nice": guest time is
    // counted in user and nice already.
    const qsizetype end = stat.indexOf('\n');
    const QByteArray line = stat.left(end < 0 ? stat.size() : end).simplified();
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 5 || fields[0] != "cpu")
        return {};
    Times times;
    // Stops after field 8 so that guest time is not counted twice. "cpu 100 0 50 800 50" gives a
    // total of 1000 and 850 idle.
    for (qsizetype i = 1; i < fields.size() && i <= 8; ++i) {
        bool ok = false;
        const quint64 ticks = fields[i].toULongLong(&ok);
        if (!ok)
            return {};
        times.total += ticks;
        if (i == 4 || i == 5)
            times.idle += ticks;
    }
    return times;
}

Times now()
{
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    return parse(stat.read(512));
}

double idleCores(const Times &before, const Times &after, int cores)
{
    if (!before.isValid() || !after.isValid() || after.total <= before.total || after.idle < before.idle
        || cores < 1)
        return -1;
    // With 600 of 800 new ticks idle, 8 cores give 0.75 * 8 = 6.
    const double idle = double(after.idle - before.idle) / double(after.total - before.total);
    return std::min(idle, 1.0) * cores;
}

} // namespace velto::platform::CpuUsage
