#pragma once
// A CPU hog for the benchmarks: one busy thread per core, started by the benchmark itself, so a
// run shows whether its ratios hold while every core is taken. Also the machine's load line that
// every benchmark prints beside its figures.
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace bench {

// The first three fields of /proc/loadavg ("1.02 0.88 0.75"), or "unknown".
inline QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QStringList fields = QString::fromLatin1(file.readAll()).split(QLatin1Char(' '));
    return fields.size() >= 3 ? fields.mid(0, 3).join(QLatin1Char(' ')) : QStringLiteral("unknown");
}

// Prints "load: <1 min> <5 min> <15 min> loadavg" (a comment line for readers, not a figure).
inline void printLoad(const char *when = nullptr)
{
    std::printf("load%s%s: %s loadavg\n", when ? "_" : "", when ? when : "", qPrintable(loadAverage()));
    std::fflush(stdout);
}

// Busy loops on every core while it lives (none when `threads` is 0).
class CpuHog
{
public:
    explicit CpuHog(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] {
                volatile unsigned long sink = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    for (int k = 0; k < 100000; ++k)
                        sink = sink * 6364136223846793005UL + 1442695040888963407UL;
            });
    }
    ~CpuHog()
    {
        m_stop.store(true);
        for (std::thread &thread : m_threads)
            thread.join();
    }
    CpuHog(const CpuHog &) = delete;
    CpuHog &operator=(const CpuHog &) = delete;

    int threads() const { return int(m_threads.size()); }

    // The hog's size asked for on the command line ("--hog" or "--hog N") or by VELTO_BENCH_HOG
    // ("1" for one thread per core, or a thread count); 0 when none was asked for.
    static int requested(int argc, char **argv)
    {
        int threads = 0;
        for (int i = 1; i < argc; ++i) {
            if (QString::fromLocal8Bit(argv[i]) != QLatin1String("--hog"))
                continue;
            threads = QThread::idealThreadCount();
            if (i + 1 < argc && std::atoi(argv[i + 1]) > 0)
                threads = std::atoi(argv[i + 1]);
        }
        const QByteArray env = qgetenv("VELTO_BENCH_HOG");
        if (threads == 0 && !env.isEmpty() && env != "0")
            threads = env == "1" ? QThread::idealThreadCount() : std::max(1, env.toInt());
        return threads;
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

} // namespace bench
