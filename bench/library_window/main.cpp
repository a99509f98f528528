// Times the library window over a generated library: N documents (10,000 by default) in three
// levels of categories with 40 tags, plus N/5 more documents in one category; then again over a
// library twice as large, with the ratios of the two.
//
// Output, one `name: value unit` line each (the first library's figures under their plain
// names, the second's with "_2n", then "_ratio" = 2n / n):
//   library_window_open: from making the controller to a painted window with the tree built,
//     Inbox listed and the editor area without tabs, with its CPU time (`_cpu`: the process's,
//     all threads; a loaded machine adds to the wall time what the threads wait for a core) and
//     the process's minor page faults meanwhile (`_page_faults`: memory touched the first time);
//   library_window_switch_median / _worst: listing and painting 20 categories in turn (one of
//     them the category of N/5 documents, grouped by sub-category);
//   library_window_title_sort: the Inbox listing sorted by title again (titles kept from the
//     previous sort for the files unchanged since, each file's stamp looked at), the median of 7
//     runs, each library's runs taken in turn with the other's once both exist (so a change in
//     the machine's load falls on both alike), with its CPU time (`_cpu`: the process's, all
//     threads);
//   library_window_title_sort_cold: the same with no title kept (every file read), in turn with
//     the other runs, with its CPU time;
//   library_window_stray_scan: one scan of the docs folder for unregistered document files.
// The machine's load is printed before and after.
//
// Usage: library_window [--documents N] [--dir FOLDER] [--hog [PROCESSES]]
//   --hog (or VELTO_BENCH_HOG=1) keeps every core busy with spinning processes while it runs.

#include "FixtureLibrarySupport.h"

#include "foundation/data/QMRData.h"
#include "foundation/settings/MyPreferences.h"
#include "library/DocumentTitleCache.h"
#include "library/LibraryDocumentFiles.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryListDataItem.h"
#include "library/QMRLibraryHelper.h"
#include "library_window/LibraryTreeData.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/QMRLibraryWindowController.h"
#include "platform/HeapPages.h"
#include "platform/ManualTimerDriver.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QTemporaryDir>
#include <QThread>

#include "../common/BenchSupport.h"
#include "../common/CpuHog.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace {

struct Figures
{
    double open = 0;
    double openCpu = 0;
    double openPageFaults = 0;
    double switchMedian = 0;
    double switchWorst = 0;
    double titleSort = 0;
    double titleSortCpu = 0;
    double titleSortCold = 0;
    double titleSortColdCpu = 0;
    double strayScan = 0;
};

// The process's minor page faults so far (memory touched for the first time, all threads).
long minorPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A generated library of `documents` (+ a fifth in one category), kept while the figures of
// both sizes are taken.
struct Library
{
    QTemporaryDir dir;
    std::unique_ptr<velto::platform::UserDefaults> store;
    velto::platform::NotificationCenter center;
    std::unique_ptr<MyPreferences> prfs;
    std::unique_ptr<QMRLibraryHelper> helper;
    QString libraryFolder;
    QString docs;
    velto::test::FixtureLibrary fixture;

    explicit Library(const QString &base)
        : dir(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/library_window_XXXXXX")
                             : base + QStringLiteral("/library_window_XXXXXX"))
    {
    }
};

std::unique_ptr<Library> makeLibrary(int documents, const QString &base)
{
    if (!base.isEmpty())
        QDir().mkpath(base);
    auto library = std::make_unique<Library>(base);
    const QTemporaryDir &dir = library->dir;
    if (!dir.isValid()) {
        std::printf("# no folder for the library under %s\n", qPrintable(base.isEmpty() ? QDir::tempPath() : base));
        return nullptr;
    }
    QMRData::setFolderRoots({dir.filePath("support"), dir.filePath("caches"), dir.filePath("documents"), {}});
    library->libraryFolder = dir.filePath("library");
    QDir().mkpath(library->libraryFolder);
    if (!QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(library->libraryFolder)) {
        std::printf("# the library database could not be made\n");
        return nullptr;
    }
    library->store = velto::platform::UserDefaults::createTemporary();
    library->prfs = std::make_unique<MyPreferences>(*library->store, QStringLiteral("4.0.0"), library->center);
    library->prfs->setIsGroupLibDocumentsList(true);
    library->helper = std::make_unique<QMRLibraryHelper>(*library->prfs);
    library->helper->setMainLibraryURL(QUrl::fromLocalFile(library->libraryFolder));
    library->docs = QDir(library->libraryFolder).filePath("docs");
    if (!velto::test::generateFixtureLibrary(QMRLibraryHelper::mainLibraryDBFileURL(library->libraryFolder),
                                             library->docs, documents, 40, library->fixture, documents / 5)) {
        std::printf("# the fixture library could not be generated\n");
        return nullptr;
    }
    return library;
}

struct SortSample
{
    double wall = 0;
    double cpu = 0;
    double faults = 0; // the process's minor page faults (memory touched for the first time)
};

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The Inbox listing sorted by title, as the window lists it: wall and CPU time in milliseconds.
SortSample timeTitleSort(Library &library)
{
    QMRLibraryWindowController::ListingEnvironment listing;
    listing.manager = library.helper->mainLibraryDBManager();
    listing.docsURL = QUrl::fromLocalFile(library.docs);
    listing.defaultSortType = 3;
    listing.groupByCategories = true;
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = bench::processCpuMilliseconds();
    const long faultsBefore = minorFaults();
    const auto rows = QMRLibraryWindowController::fetchListDataByCatUUID(15, false, 0, listing);
    return {double(clock.nsecsElapsed()) / 1e6, bench::processCpuMilliseconds() - cpuBefore,
            double(minorFaults() - faultsBefore)};
}

// With VELTO_BENCH_PHASES: the title sort's steps alone, wall / CPU of the process each: the
// query, the rows, the titles read on every core, the sort.
void printTitleSortPhases(Library &library, const char *size)
{
    const auto manager = library.helper->mainLibraryDBManager();
    QElapsedTimer clock;
    double cpu = 0;
    auto start = [&] {
        clock.restart();
        cpu = bench::processCpuMilliseconds();
    };
    auto elapsed = [&] {
        return std::pair<double, double>{double(clock.nsecsElapsed()) / 1e6, bench::processCpuMilliseconds() - cpu};
    };
    start();
    const auto docs = manager->getAllItemsDBArticleWithSort();
    const auto query = elapsed();
    start();
    const auto cats = manager->dicArticleCatsMaps();
    const auto tags = manager->dicArticleTagsMaps();
    const QDir docsDir(library.docs);
    QList<QMRLibraryListDataItem::Ptr> rows;
    QStringList paths;
    for (const auto &article : docs) {
        rows.append(QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(article, cats, tags));
        paths.append(velto::library::documentPath(docsDir, article->uuid));
    }
    const auto making = elapsed();
    start();
    QMRLibraryWindowController::readTitlesFromFiles(rows, paths);
    const auto reading = elapsed();
    start();
    QMRLibraryListDataItem::sortRows(rows, 3);
    const auto sorting = elapsed();
    std::printf("# title sort %s: query %.1f / %.1f, rows %.1f / %.1f, titles %.1f / %.1f, sort %.1f / %.1f ms\n", size,
                query.first, query.second, making.first, making.second, reading.first, reading.second, sorting.first,
                sorting.second);
}

// The window's figures over the library; nullopt when it failed.
std::optional<Figures> measure(Library &library)
{
    Figures figures;
    MyPreferences &prfs = *library.prfs;
    velto::platform::NotificationCenter &center = library.center;
    QMRLibraryHelper &helper = *library.helper;
    const QString &libraryFolder = library.libraryFolder;
    const QString &docs = library.docs;
    const velto::test::FixtureLibrary &fixture = library.fixture;
    const auto manager = helper.mainLibraryDBManager();
    manager->refetchAllCacheData();
    {
        // The generated file has no look-up indexes yet: the first start with a library makes
        // them once and every later one finds them, so they are made here, outside the timing
        // of the window (which otherwise measured their one-time making on each open).
        QElapsedTimer indexes;
        indexes.start();
        manager->inDatabase([](velto::platform::SqliteDatabase &) {});
        std::printf("# indexes checked (made once) %.1f ms\n", double(indexes.nsecsElapsed()) / 1e6);
    }
    auto &services = LibraryWindowServices::shared();
    // The services name this library's objects: they are let go with them (after the window).
    struct ServicesReset
    {
        LibraryWindowServices &services;
        ~ServicesReset() { services.reset(); }
    } servicesReset{services};
    services.dbManager = [&] { return helper.mainLibraryDBManager(); };
    services.docsURL = [&] { return QUrl::fromLocalFile(docs); };
    services.libraryURL = [&] { return QUrl::fromLocalFile(libraryFolder); };

    velto::platform::ManualTimerDriver timers;
    LibraryTreeData::Environment env;
    env.dbManager = services.dbManager;
    env.docsURL = services.docsURL;
    env.isLibraryStoreInCloud = [] { return false; };
    LibraryTreeData treeData(env, center, timers);

    if (qEnvironmentVariableIsSet("VELTO_BENCH_PHASES")) {
        // The parts alone, on a tree data of their own.
        LibraryTreeData alone(env, center, timers);
        QElapsedTimer part;
        part.start();
        bool built = false;
        alone.fetchLibraryTreeDataWithCompletion([&] { built = true; });
        bench::waitUntil([&] { return built; }, 60000);
        std::printf("# tree build alone %.1f ms\n", double(part.nsecsElapsed()) / 1e6);
        QMRLibraryWindowController::ListingEnvironment inbox;
        inbox.manager = manager;
        inbox.docsURL = QUrl::fromLocalFile(docs);
        part.restart();
        const auto rows = QMRLibraryWindowController::fetchListDataByCatUUID(15, false, 0, inbox);
        std::printf("# inbox listing alone %.1f ms (%lld rows)\n", double(part.nsecsElapsed()) / 1e6, qint64(rows.size()));
    }

    // Opening: tree built, Inbox listed and painted.
    QElapsedTimer clock;
    clock.start();
    const double openCpuBefore = bench::processCpuMilliseconds();
    const long faultsBefore = minorPageFaults();
    QMRLibraryWindowController window(prfs, center, treeData, timers);
    window.windowDidLoad();
    if (qEnvironmentVariableIsSet("VELTO_BENCH_PHASES"))
        std::printf("# loaded %.1f ms\n", double(clock.nsecsElapsed()) / 1e6);
    window.window()->resize(1400, 900);
    window.window()->show();
    if (!bench::waitUntil([&] { return window.libraryListVC()->fetchUUID == 15 && !window.libraryListVC()->listContent.isEmpty(); }, 60000)) {
        std::printf("# the window did not list Inbox\n");
        return std::nullopt;
    }
    if (qEnvironmentVariableIsSet("VELTO_BENCH_PHASES"))
        std::printf("# listed %.1f ms (tree built %d)\n", double(clock.nsecsElapsed()) / 1e6, treeData.buildCount());
    window.window()->repaint();
    figures.open = double(clock.nsecsElapsed()) / 1e6;
    figures.openCpu = bench::processCpuMilliseconds() - openCpuBefore;
    figures.openPageFaults = double(minorPageFaults() - faultsBefore);

    // Switching categories: 20 of them, the large one among them.
    QList<qint64> categories = fixture.allCategories().mid(0, 19);
    categories.append(fixture.leafCategories.first());
    QList<double> times;
    for (qint64 uuid : categories) {
        clock.restart();
        window.fetchAndReloadListDataByCatUUID(uuid);
        window.libraryListVC()->table()->viewport()->repaint();
        times.append(double(clock.nsecsElapsed()) / 1e6);
        if (qEnvironmentVariableIsSet("VELTO_BENCH_PHASES"))
            std::printf("# category %lld: %.1f ms (%lld rows)\n", uuid, times.last(),
                        qint64(window.libraryListVC()->listContent.size()));
    }
    std::sort(times.begin(), times.end());
    figures.switchMedian = times.at(times.size() / 2);
    figures.switchWorst = times.last();

    timers.advance(20000);
    clock.restart();
    treeData.reloadUncategoriesDocumentToLibrary();
    figures.strayScan = double(clock.nsecsElapsed()) / 1e6;
    return figures;
}

void reportFigures(const Figures &figures, const char *suffix)
{
    auto name = [&](const char *base) { return std::string(base) + suffix; };
    bench::report(name("library_window_open").c_str(), figures.open, "ms");
    bench::report(name("library_window_open_cpu").c_str(), figures.openCpu, "ms");
    bench::report(name("library_window_open_page_faults").c_str(), figures.openPageFaults, "faults");
    bench::report(name("library_window_switch_median").c_str(), figures.switchMedian, "ms");
    bench::report(name("library_window_switch_worst").c_str(), figures.switchWorst, "ms");
    bench::report(name("library_window_title_sort").c_str(), figures.titleSort, "ms");
    bench::report(name("library_window_title_sort_cpu").c_str(), figures.titleSortCpu, "ms");
    bench::report(name("library_window_title_sort_cold").c_str(), figures.titleSortCold, "ms");
    bench::report(name("library_window_title_sort_cold_cpu").c_str(), figures.titleSortColdCpu, "ms");
    bench::report(name("library_window_stray_scan").c_str(), figures.strayScan, "ms");
}

} // namespace

int main(int argc, char **argv)
{
    // The heap as the application sets it up (see main()).
    velto::platform::restartWithHugePageHeap(argv);
    velto::platform::keepFreedHeapForReuse();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const int hogProcesses = bench::CpuHog::requested(argc, argv);
    QApplication app(argc, argv);
    int documents = 10000;
    QString base;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--documents"))
            documents = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--dir"))
            base = args.at(i + 1);
    }
    std::optional<bench::CpuHog> hog;
    bench::startHog(hog, hogProcesses);
    bench::printLoad();
    const auto small = makeLibrary(documents, base);
    std::optional<Figures> n = small ? measure(*small) : std::nullopt;
    if (!n)
        return 1;
    const auto large = makeLibrary(2 * documents, base);
    std::optional<Figures> n2 = large ? measure(*large) : std::nullopt;
    if (!n2)
        return 1;
    // The title sorts of the two sizes in turn, each first with no title kept, then again.
    constexpr int kTitleSortRuns = 7;
    std::vector<double> walls[2], cpus[2], faults[2], coldWalls[2], coldCpus[2];
    for (int run = 0; run < kTitleSortRuns; ++run) {
        for (int size = 0; size < 2; ++size) {
            velto::library::DocumentTitleCache::shared().clear();
            const SortSample cold = timeTitleSort(size == 0 ? *small : *large);
            coldWalls[size].push_back(cold.wall);
            coldCpus[size].push_back(cold.cpu);
            const SortSample sample = timeTitleSort(size == 0 ? *small : *large);
            walls[size].push_back(sample.wall);
            cpus[size].push_back(sample.cpu);
            faults[size].push_back(sample.faults);
            if (qEnvironmentVariableIsSet("VELTO_BENCH_PHASES"))
                printTitleSortPhases(size == 0 ? *small : *large, size == 0 ? "n" : "2n");
        }
    }
    std::printf("# titles kept after the runs: %lld\n", qint64(velto::library::DocumentTitleCache::shared().size()));
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    n->titleSort = median(walls[0]);
    n->titleSortCpu = median(cpus[0]);
    n2->titleSort = median(walls[1]);
    n2->titleSortCpu = median(cpus[1]);
    n->titleSortCold = median(coldWalls[0]);
    n->titleSortColdCpu = median(coldCpus[0]);
    n2->titleSortCold = median(coldWalls[1]);
    n2->titleSortColdCpu = median(coldCpus[1]);
    std::printf("# title sort page faults (median): %.0f / %.0f\n", median(faults[0]), median(faults[1]));
    std::printf("# %d documents (+ %d in one category)\n", documents, documents / 5);
    reportFigures(*n, "");
    std::printf("# %d documents (+ %d in one category)\n", 2 * documents, 2 * documents / 5);
    reportFigures(*n2, "_2n");
    auto ratio = [](double a, double b) { return a > 0 ? b / a : 0.0; };
    bench::report("library_window_open_ratio", ratio(n->open, n2->open), "x");
    bench::report("library_window_title_sort_ratio", ratio(n->titleSort, n2->titleSort), "x");
    bench::report("library_window_title_sort_cpu_ratio", ratio(n->titleSortCpu, n2->titleSortCpu), "x");
    bench::report("library_window_title_sort_cold_ratio", ratio(n->titleSortCold, n2->titleSortCold), "x");
    bench::report("library_window_title_sort_cold_cpu_ratio", ratio(n->titleSortColdCpu, n2->titleSortColdCpu), "x");
    bench::report("library_window_switch_worst_ratio", ratio(n->switchWorst, n2->switchWorst), "x");
    bench::printLoad();
    return 0;
}

