// Times an import into a new library: N generated files of about 5 KB in nested folders, 20%
// with front matter, 10% with one or two local images, scanned and imported through the import
// dialog, shown as a user sees it. It runs at N and at 2N documents (2,000 and 4,000 unless told).
//
// The main thread's stalls are probed with a 1 ms timer: a stall is the longest time between two
// of its ticks, less the millisecond, and beside it the main thread's own CPU time in that gap (a
// loaded machine adds the time the thread waits for a core).
//
// Output, one `name: value unit` line each, per size (suffix _N):
//   library_import_scan_N: from starting the scan to the listed records;
//   library_import_run_N: from confirming to the end of the run;
//   library_import_rate_N: documents imported per second;
//   library_import_main_stall_N: the longest main-thread stall during scan and run (wall);
//   library_import_main_stall_cpu_N: the most main-thread CPU time in one stall;
// then the 2N/N ratios and the machine's load.
//
// Usage: library_import [--documents N] [--hog [PROCESSES]]
//   --hog (or VELTO_BENCH_HOG=1) keeps every core busy with spinning processes while it runs.

#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library/QMRWaitForSyncData.h"
#include "library_window/import/QMRImportDocsToLibrary.h"
#include "platform/ProcessPriority.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "../common/BenchSupport.h"
#include "../common/CpuHog.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using bench::writeFile;

void generate(const QString &root, int documents)
{
    QByteArray paragraph;
    while (paragraph.size() < 4800)
        paragraph += "Some words of a paragraph with *emphasis*, `code` and a [link](https://example.com). ";
    for (int i = 0; i < documents; ++i) {
        const QString folder = QStringLiteral("%1/area%2/topic%3").arg(root).arg(i % 5).arg(i % 17);
        QByteArray text;
        if (i % 5 == 0)
            text += QStringLiteral("---\ntitle: Document %1\ntags: [t%2]\ndate: 2023-01-%3\n---\n")
                        .arg(i).arg(i % 7).arg(1 + i % 28, 2, 10, QLatin1Char('0')).toUtf8();
        text += QStringLiteral("# Heading %1\n\n").arg(i).toUtf8();
        if (i % 10 == 3) {
            const int images = 1 + i % 2;
            for (int k = 0; k < images; ++k) {
                const QString name = QStringLiteral("img%1-%2.png").arg(i).arg(k);
                writeFile(folder + QStringLiteral("/images/") + name, QByteArray(2000, 'x'));
                text += QStringLiteral("![image](images/%1)\n\n").arg(name).toUtf8();
            }
        }
        text += paragraph + "\n";
        writeFile(QStringLiteral("%1/doc%2.md").arg(folder).arg(i), text);
    }
}

// The longest stall of the main thread while it lives: a 1 ms timer's longest gap less its
// interval, and the most main-thread CPU time spent in one gap. Beside them, for the reader: how
// many gaps passed 16 ms, where the longest one went (the kernel's schedstat of the main thread:
// on a core, waiting for one, the rest blocked), and the same over the whole time, which tells a
// stall of our own work from a wait for a core.
class StallProbe
{
public:
    StallProbe()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, &m_ticker, [this] { tick(); });
        m_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    }
    ~StallProbe()
    {
        if (m_schedstat >= 0)
            ::close(m_schedstat);
    }
    void restart()
    {
        m_longest = 0;
        m_longestCpu = 0;
        m_longestSplit = {};
        m_over16 = 0;
        m_ticks = 0;
        m_schedFirst = m_schedAt = schedStat();
        m_gap.start();
        m_cpuAt = threadCpuMs();
        m_ticker.start();
    }
    void stop() { m_ticker.stop(); }
    double longest() const { return m_longest; }
    double longestCpu() const { return m_longestCpu; }
    QByteArray summary() const
    {
        const auto ms = [](double ns) { return QByteArray::number(ns / 1e6, 'f', 1); };
        const Sched now = schedStat();
        return "longest gap " + QByteArray::number(m_longest, 'f', 1) + " ms (" + ms(m_longestSplit.run) +
               " ms on a core, " + ms(m_longestSplit.wait) + " ms waiting for one); " + QByteArray::number(m_over16) +
               " gaps over 16 ms of " + QByteArray::number(m_ticks) + "; in all " + ms(now.run - m_schedFirst.run) +
               " ms on a core, " + ms(now.wait - m_schedFirst.wait) + " ms waiting for one";
    }

private:
    struct Sched
    {
        double run = 0;  // ns on a core
        double wait = 0; // ns waiting in a run queue
    };
    static double threadCpuMs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }
    // The main thread's schedstat (zeros where the kernel does not keep it).
    Sched schedStat() const
    {
        char text[128] = {};
        if (m_schedstat < 0 || ::pread(m_schedstat, text, sizeof text - 1, 0) <= 0)
            return {};
        const QList<QByteArray> fields = QByteArray(text).split(' ');
        return fields.size() >= 2 ? Sched{fields[0].toDouble(), fields[1].toDouble()} : Sched{};
    }
    void tick()
    {
        const double wall = double(m_gap.nsecsElapsed()) / 1e6 - 1.0;
        m_gap.start();
        const double cpu = threadCpuMs();
        const Sched sched = schedStat();
        if (wall > m_longest) {
            m_longest = wall;
            m_longestSplit = {sched.run - m_schedAt.run, sched.wait - m_schedAt.wait};
        }
        m_longestCpu = std::max(m_longestCpu, cpu - m_cpuAt);
        m_over16 += wall > 16.0 ? 1 : 0;
        ++m_ticks;
        m_cpuAt = cpu;
        m_schedAt = sched;
    }

    QTimer m_ticker;
    QElapsedTimer m_gap;
    int m_schedstat = -1;
    double m_cpuAt = 0;
    double m_longest = 0;
    double m_longestCpu = 0;
    Sched m_longestSplit;
    Sched m_schedFirst;
    Sched m_schedAt;
    int m_over16 = 0;
    int m_ticks = 0;
};

// Runs the event loop (asleep between events, unlike a polling wait) until `done` holds or
// `limitMs` passed; false in the second case.
bool runUntil(const std::function<bool()> &done, int limitMs)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer timer;
    timer.start();
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() > limitMs)
            loop.quit();
    });
    check.start(5);
    if (!done())
        loop.exec();
    return done();
}

struct Figures
{
    double scanS = 0;
    double runS = 0;
    double stallMs = 0;
    double stallCpuMs = 0;
};

// One import of `documents` generated files into a new library; nullopt when it did not finish.
std::optional<Figures> importOnce(int documents)
{
    QTemporaryDir work;
    const QString sources = work.filePath(QStringLiteral("Sources"));
    const QString library = work.filePath(QStringLiteral("Library"));
    generate(sources, documents);
    QDir().mkpath(library + QStringLiteral("/docs"));
    QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(library);
    QMRWaitForSyncData queues(QString{});
    auto manager = std::make_shared<QMRDBManager>(QMRLibraryHelper::mainLibraryDBFileURL(library), false, &queues);

    QMRImportDocsToLibrary dialog;
    dialog.setEnvironmentProvider([&] {
        ImportDocsEnvironment env;
        env.dbManager = manager;
        env.libraryFolder = library;
        return env;
    });
    dialog.clearData();
    dialog.show();
    runUntil([] { return false; }, 200);

    StallProbe probe;
    Figures figures;
    bool scanned = false;
    QObject::connect(&dialog, &QMRImportDocsToLibrary::scanFinished, &dialog, [&] { scanned = true; });
    QElapsedTimer timer;
    timer.start();
    probe.restart();
    dialog.startScanWithURLs({QUrl::fromLocalFile(sources)});
    // The list as it is drawn after the scan belongs to the scan.
    if (!runUntil([&] { return scanned; }, 300000)) {
        std::printf("# scan did not finish\n");
        return std::nullopt;
    }
    figures.scanS = double(timer.elapsed()) / 1000.0;
    runUntil([] { return false; }, 100);
    const double scanStall = probe.longest();
    const double scanStallCpu = probe.longestCpu();
    const QByteArray scanSummary = probe.summary();

    int failures = -1;
    QObject::connect(&dialog, &QMRImportDocsToLibrary::importFinished, &dialog,
                     [&](int count, bool) { failures = count; });
    timer.restart();
    probe.restart();
    dialog.okAction();
    if (!runUntil([&] { return failures >= 0; }, 300000)) {
        std::printf("# run did not finish\n");
        return std::nullopt;
    }
    figures.runS = double(timer.elapsed()) / 1000.0;
    runUntil([] { return false; }, 100);
    probe.stop();
    std::printf("# %d documents: longest stall while scanning %.1f ms (%.1f ms CPU), while importing %.1f ms "
                "(%.1f ms CPU)\n",
                documents, scanStall, scanStallCpu, probe.longest(), probe.longestCpu());
    std::printf("# %d documents, main thread while scanning: %s\n", documents, scanSummary.constData());
    std::printf("# %d documents, main thread while importing: %s\n", documents, probe.summary().constData());
    if (failures != 0)
        std::printf("# %d documents failed\n", failures);
    figures.stallMs = std::max(scanStall, probe.longest());
    figures.stallCpuMs = std::max(scanStallCpu, probe.longestCpu());
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int hogProcesses = bench::CpuHog::requested(argc, argv);
    QApplication app(argc, argv);
    // The main thread runs in short slices, as the application's does.
    velto::platform::runThisThreadInShortSlices();
    std::optional<bench::CpuHog> hog;
    bench::startHog(hog, hogProcesses);
    int documents = 2000;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--documents")); at >= 0 && at + 1 < args.size())
        documents = std::max(1, args.at(at + 1).toInt());

    bench::printLoad("start");
    std::vector<std::pair<int, Figures>> runs;
    for (const int n : {documents, 2 * documents}) {
        const std::optional<Figures> figures = importOnce(n);
        if (!figures)
            return 1;
        runs.emplace_back(n, *figures);
    }
    for (const auto &[n, f] : runs) {
        const QByteArray suffix = QByteArray::number(n);
        bench::report(("library_import_scan_" + suffix).constData(), f.scanS, "s");
        bench::report(("library_import_run_" + suffix).constData(), f.runS, "s");
        bench::report(("library_import_rate_" + suffix).constData(), n / f.runS, "documents/s");
        bench::report(("library_import_main_stall_" + suffix).constData(), f.stallMs, "ms");
        bench::report(("library_import_main_stall_cpu_" + suffix).constData(), f.stallCpuMs, "ms");
    }
    const Figures &one = runs[0].second;
    const Figures &two = runs[1].second;
    bench::report("library_import_run_ratio", two.runS / one.runS, "x");
    bench::report("library_import_main_stall_ratio", two.stallMs / std::max(0.01, one.stallMs), "x");
    bench::printLoad("end");
    return 0;
}
