#pragma once
// A CPU hog for the benchmarks: one busy process per core, started by the benchmark itself, so a
// run shows whether its ratios hold while every core is taken. Also the machine's load line that
// every benchmark prints beside its figures.
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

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

// CPU time of this process (all its threads) in milliseconds. The hog runs in child processes,
// so its loops are not counted here.
inline double processCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Busy loops on every core while it lives (none when `processes` is 0): child processes, each
// spinning until the hog ends (or its parent is gone).
class CpuHog
{
public:
    // Each busy process runs in a new session of its own, as another program's processes would:
    // the kernel's automatic task groups share the cores between sessions before the processes
    // inside them, so loops in the benchmark's own session would take the benchmark's share
    // instead of competing with it as a user's other programs do.
    explicit CpuHog(int processes)
    {
        const pid_t parent = getpid();
        for (int i = 0; i < processes; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                setsid();
                volatile unsigned long sink = 0;
                while (getppid() == parent)
                    for (int k = 0; k < 1000000; ++k)
                        sink = sink * 6364136223846793005UL + 1442695040888963407UL;
                _exit(0);
            }
            if (child > 0)
                m_children.push_back(child);
        }
    }
    ~CpuHog()
    {
        for (pid_t child : m_children)
            kill(child, SIGKILL);
        for (pid_t child : m_children)
            waitpid(child, nullptr, 0);
    }
    CpuHog(const CpuHog &) = delete;
    CpuHog &operator=(const CpuHog &) = delete;

    int processes() const { return int(m_children.size()); }

    // The hog's size asked for on the command line ("--hog" or "--hog N") or by VELTO_BENCH_HOG
    // ("1" for one process per core, or a process count); 0 when none was asked for.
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
    std::vector<pid_t> m_children;
};

// Starts `hog` with `processes` busy processes when that is above 0, and says so on a comment line.
inline void startHog(std::optional<CpuHog> &hog, int processes)
{
    if (processes <= 0)
        return;
    hog.emplace(processes);
    std::printf("# CPU hog: %d spinning processes, each in a session of its own\n", hog->processes());
    std::fflush(stdout);
}

} // namespace bench
