#pragma once
// The memory of this process and of every process it started (the web engine's renderer, GPU and
// utility processes), from /proc: shared pages counted once (proportional set size), so the sum is
// what the application as a whole takes. Used by tests and benchmarks.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

#include <unistd.h>

namespace velto::test {

struct ProcessTreeMemory {
    qint64 pssBytes = 0;     // proportional set size of all processes now (0 when not asked for)
    qint64 rssBytes = 0;     // resident size of all processes now (shared pages once per process)
    qint64 peakRssBytes = 0; // each process's own peak resident size, summed (an upper bound)
    int processes = 0;
};

namespace detail {

inline QByteArray readProcFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value in kB of the line `key` ("Pss:", "VmHWM:") of a /proc file, in bytes.
inline qint64 kilobytesField(const QByteArray &text, const QByteArray &key)
{
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

inline qint64 parentOf(qint64 pid)
{
    // "pid (name) state ppid ...": the name may hold spaces and brackets, so read after the last ')'.
    const QByteArray stat = readProcFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : -1;
}

} // namespace detail

// This process and all its descendants.
inline QList<qint64> processTree()
{
    QList<qint64> tree{qint64(::getpid())};
    QList<QPair<qint64, qint64>> links; // (pid, parent)
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && pid != tree.first())
            links.append({pid, detail::parentOf(pid)});
    }
    for (qsizetype i = 0; i < tree.size(); ++i) {
        for (const auto &[pid, parent] : links) {
            if (parent == tree[i])
                tree.append(pid);
        }
    }
    return tree;
}

// `withPss`: also the proportional set sizes, which the kernel works out by walking every page
// of every process (tens of milliseconds for a large one): not for sampling while timing.
inline ProcessTreeMemory processTreeMemory(bool withPss = true)
{
    ProcessTreeMemory memory;
    for (const qint64 pid : processTree()) {
        const QByteArray status = detail::readProcFile(pid, "status");
        if (status.isEmpty())
            continue;
        memory.rssBytes += detail::kilobytesField(status, "VmRSS:");
        memory.peakRssBytes += detail::kilobytesField(status, "VmHWM:");
        if (withPss)
            memory.pssBytes += detail::kilobytesField(detail::readProcFile(pid, "smaps_rollup"), "Pss:");
        ++memory.processes;
    }
    return memory;
}

} // namespace velto::test
