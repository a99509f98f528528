// Times the library search: a generated library (fixed seed, some non-ASCII text, planted
// keywords) of n and 2n documents, each query run once cold (with the row cache fill) and then
// 10 times warm (median; the texts then come from the search's text cache, whose size is
// printed), plus an external search over the same files. Prints `name: value unit`: each query's
// figures, then the headline figures: the slowest query's warm median at n and 2n
// (`library_search_warm_worst`, `_2n`, `_ratio`), the CPU time of the process (all threads) in
// that query's median (`_cpu`: a loaded machine adds to the wall time what the threads wait for
// a core), and the machine's load.
//
// Usage: library_search_bench [N] [--hog [PROCESSES]] (N: 10,000 unless told)
//   --hog (or VELTO_BENCH_HOG=1) keeps every core busy with spinning processes while it runs.

#include "FixtureLibrarySupport.h"
#include "SearchCorpusSupport.h"

#include "foundation/helpers/QMRUtilities.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library_window/search/QMRSearchController.h"
#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include "../common/BenchSupport.h"
#include "../common/CpuHog.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

void print(const QString &name, double value, const char *unit)
{
    std::printf("%s: %.1f %s\n", qPrintable(name), value, unit);
    std::fflush(stdout);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

class Runner
{
public:
    Runner() : m_engine(&m_center)
    {
        m_observer = velto::platform::ScopedObserver(
            m_center, m_center.addObserver(QStringLiteral("kQMRSearchControllerDidUpdateResultNotification"), &m_engine,
                                           [this](const velto::platform::Notification &n) {
                                               if (n.userInfo.value(QStringLiteral("isOK")).toBool()) {
                                                   m_done = true;
                                                   m_count = int(n.userInfo.value(QStringLiteral("data")).toList().size());
                                               }
                                           }));
    }

    // One search, in ms (request to last result); `hits` gets the result count, `cpu` (when set)
    // the process's CPU time meanwhile (all threads).
    double run(const std::function<void(QMRSearchController &)> &start, int *hits, double *cpu = nullptr)
    {
        const double cpuBefore = bench::processCpuMilliseconds();
        m_done = false;
        // A different query each time would not be the same search: the forced flag makes the
        // same text count as new.
        m_engine.setIsAlwayDoSearch(true);
        QElapsedTimer timer;
        timer.start();
        start(m_engine);
        // Sleeps until the result is queued, so the main thread takes no core from the search.
        while (!m_done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (hits)
            *hits = m_count;
        if (cpu)
            *cpu = bench::processCpuMilliseconds() - cpuBefore;
        return double(timer.nsecsElapsed()) / 1e6;
    }
    QMRSearchController &engine() { return m_engine; }

private:
    velto::platform::NotificationCenter m_center;
    QMRSearchController m_engine;
    velto::platform::ScopedObserver m_observer;
    bool m_done = false;
    int m_count = 0;
};

// The slowest query's warm median and the CPU median of the same query, in ms.
struct Figures
{
    double warmWorst = 0;
    double warmWorstCpu = 0;
};

// The searches over a library of `documents`; nullopt when the library could not be made.
std::optional<Figures> measure(int documents, bool parallel)
{
    QTemporaryDir dir;
    const QString library = dir.path();
    QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(library);
    const QString docs = dir.filePath(QStringLiteral("docs"));
    velto::test::FixtureLibrary fixture;
    if (!velto::test::generateFixtureLibrary(QMRLibraryHelper::mainLibraryDBFileURL(library), docs, documents, 40, fixture) ||
        !velto::test::SearchCorpus::writeDocuments(docs, documents, 5000)) {
        std::printf("# the library could not be generated\n");
        return std::nullopt;
    }
    auto manager = std::make_shared<QMRDBManager>(QMRLibraryHelper::mainLibraryDBFileURL(library), false);
    const QUrl libraryURL = QUrl::fromLocalFile(library);
    const QString prefix = QStringLiteral("n%1%2 ").arg(documents).arg(parallel ? "" : " single-thread");
    Runner runner;
    runner.engine().setParallel(parallel);
    const QStringList queries = velto::test::SearchCorpus::queries();
    int hits = 0;
    const double first = runner.run([&](QMRSearchController &e) { e.queryWithLibraryURL(libraryURL, manager, queries.first()); }, &hits);
    print(prefix + QStringLiteral("first query with cache fill"), first, "ms");
    Figures figures;
    for (const QString &query : queries) {
        std::vector<double> times, cpus;
        for (int i = 0; i < 10; ++i) {
            double cpu = 0;
            times.push_back(
                runner.run([&](QMRSearchController &e) { e.queryWithLibraryURL(libraryURL, manager, query); }, &hits, &cpu));
            cpus.push_back(cpu);
        }
        if (median(times) > figures.warmWorst)
            figures = {median(times), median(cpus)};
        print(prefix + QStringLiteral("warm \"%1\" median (%2 hits)").arg(query).arg(hits), median(times), "ms");
        print(prefix + QStringLiteral("warm \"%1\" CPU median").arg(query), median(cpus), "ms");
    }
    print(prefix + QStringLiteral("text cache (%1 documents)").arg(runner.engine().textCache().count()),
          double(runner.engine().textCache().bytes()) / (1024.0 * 1024.0), "MB");
    if (parallel) {
        std::vector<double> times;
        for (int i = 0; i < 5; ++i)
            times.push_back(runner.run([&](QMRSearchController &e) {
                e.queryWithExternalURLs({QUrl::fromLocalFile(docs)}, QStringLiteral("zephyr"), QMRUtilities::supportedDocumentExt());
            }, &hits));
        print(prefix + QStringLiteral("external \"zephyr\" median (%1 hits)").arg(hits), median(times), "ms");
    }
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int hogProcesses = bench::CpuHog::requested(argc, argv);
    QApplication app(argc, argv);
    std::optional<bench::CpuHog> hog;
    bench::startHog(hog, hogProcesses);
    bench::printLoad("start");
    print(QStringLiteral("cores"), QThread::idealThreadCount(), "threads");
    int n = 10000;
    if (argc > 1 && QString::fromLocal8Bit(argv[1]).toInt() > 0)
        n = QString::fromLocal8Bit(argv[1]).toInt();
    const std::optional<Figures> one = measure(n, true);
    const std::optional<Figures> two = one ? measure(2 * n, true) : std::nullopt;
    if (!two || !measure(2 * n, false))
        return 1;
    bench::report("library_search_warm_worst", one->warmWorst, "ms");
    bench::report("library_search_warm_worst_cpu", one->warmWorstCpu, "ms");
    bench::report("library_search_warm_worst_2n", two->warmWorst, "ms");
    bench::report("library_search_warm_worst_cpu_2n", two->warmWorstCpu, "ms");
    bench::report("library_search_warm_worst_ratio", two->warmWorst / std::max(0.01, one->warmWorst), "x");
    bench::report("library_search_warm_worst_cpu_ratio", two->warmWorstCpu / std::max(0.01, one->warmWorstCpu), "x");
    bench::printLoad("end");
    return 0;
}
