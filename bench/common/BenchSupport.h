#pragma once
// Helpers shared by the benchmark programs: the `name: value unit` figure line, and waiting on the
// event loop for a condition.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>

namespace bench {

// Prints one headline figure as "name: value unit" and flushes it at once.
inline void report(const char *name, double value, const char *unit)
{
    std::printf("%s: %.2f %s\n", name, value, unit);
    std::fflush(stdout);
}

// Writes a file of generated input, its folder made as needed.
inline void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
}

// Runs the event loop until `condition` holds; false when `limitMs` passed first. The thread
// sleeps between events, as an application's event loop does (polling the loop kept it on a core
// the whole time, taken from the threads and processes being measured on a busy machine); a
// short timer wakes it to look again when no event comes.
inline bool waitUntil(const std::function<bool()> &condition, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(2);
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Prints the machine's load (/proc/loadavg) as a figure line, to read the timings beside.
inline void reportLoad()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("unknown");
    std::printf("load: %s\n", text.constData());
    std::fflush(stdout);
}

// The value of one line of this process's /proc/self/status ("VmRSS:", "VmHWM:"), in bytes; -1
// when it cannot be read.
inline qint64 ownStatusBytes(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const qsizetype length = qsizetype(qstrlen(field));
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(length).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// The calling thread's CPU time, to print beside a wall time: on a busy machine the wall time
// also holds the time other processes had the CPU.
inline qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace bench
