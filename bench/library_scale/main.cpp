// Times the library store's operations on libraries of 2,000 to 16,000 documents, built in a
// temporary folder through the public operations the application uses: 5 KB documents with
// zovazezi:// links between them, N/20 categories nested up to four deep, N/10 tags, one or two
// categories and up to three tags per document, some documents with media that others link to.
// Each document is written to its file and then made with its row, category links and tags as
// one operation. Disk syncs are real: the folder should lie on the disk being measured.
//
// Output: one `name: value unit` line per figure, then `name_ratio: value x` lines with
// time(largest size) / time(the size before it), and `name_paired_ratio: value x` lines with the
// median over the rounds of a round's ratio of the two sizes' samples (taken one after the other).
//
// Usage: library_scale [--sizes 2000,4000,8000,16000] [--dir FOLDER] [--sync off] [--keep FOLDER]
//                      [--runs N] [--sample-ms MS] [--hog [PROCESSES]]
// (--sync off leaves out the second library, built with every change queued for upload;
// --keep FOLDER builds each size's library once into FOLDER/library_<size> and, on later runs,
// measures a fresh copy of it instead of building it again: no creation figures are printed then;
// --only a,b times only the named figures (stems without the size, e.g. list_all, category_tree;
// backlink_full or delete_document_with_media runs the back-link and deletion part);
// --runs N times each query in N samples (5 by default), a sample repeating a query until it has
// taken MS milliseconds of CPU time (--sample-ms, 100 by default; see g_sampleMilliseconds), and
// the full back-link run, the back-link run after a save and each deletion N times (at least 3);
// --hog keeps every core busy with busy processes of
// the benchmark's own while the queries are timed, to show the ratios under load). Each query
// figure is the fastest sample's time per run, with the median sample's (`_median_`) and its CPU
// time (`_cpu_`): what the process itself spent, which waiting for a core on a loaded machine does
// not inflate.
// Every size's library is made first and stays open: the samples of a query (and the back-link
// runs and deletions) are taken on the sizes in turn, so that the sizes of a ratio meet the same
// load. The deletion's figures come with its steps (media rescue, Trash, row), each step's fastest
// and the first run's, which alone may find the folder index still learning what documents mention.
// The machine's load is printed before and after the timed part.

#include "../common/CpuHog.h"

#include "foundation/data/QMRData.h"
#include "foundation/settings/MyPreferences.h"
#include "library/DocumentFolderIndex.h"
#include "library/LibraryServices.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryBackLinkHelper.h"
#include "library/QMRLibraryHelper.h"
#include "library/QMRWaitForSyncData.h"
#include "platform/Files.h"
#include "platform/HeapPages.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <vector>

using velto::platform::Files;

namespace {

constexpr qint64 kFirstDocument = 200000000000;
constexpr qint64 kFirstCategory = 300000000000;

struct Figure
{
    QString name;
    double value;
    QString unit;
};

std::vector<Figure> g_figures;
bool g_withSync = true;
QString g_keep;
int g_runs = 5;
QStringList g_only; // figure stems to time; empty for all

// Whether the figure stem (its name without the size) is to be timed.
bool wanted(const QString &stem)
{
    return g_only.isEmpty() || g_only.contains(stem);
}
int g_hogThreads = 0;

void report(const QString &name, double value, const QString &unit)
{
    g_figures.push_back({name, value, unit});
    std::printf("%s: %.2f %s\n", qPrintable(name), value, qPrintable(unit));
    std::fflush(stdout);
}

double millisecondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// A sample repeats a short operation until it has taken this long (--sample-ms), so that one
// preemption on a busy machine cannot decide a figure of under a millisecond, and so that on a
// machine whose cores are all taken a sample spans several of the scheduler's rounds whatever the
// size: a single run of a few milliseconds may fit in the one share of a core it gets at once,
// while a run twice as long also waits for the next share, which made the ratio of the fastest
// samples depend on the length of a run instead of on its work.
double g_sampleMilliseconds = 100;

struct Timing
{
    double fastest = 0; // wall time of one run: the least over the samples
    double median = 0;  // the median over the samples
    double cpu = 0;     // CPU time of one run, the least over the samples
    int repeats = 1;    // runs per sample
    std::vector<double> samples; // each sample's wall time per run, in the order taken
};

// Per stem, the median over the rounds of a round's ratio of the last size's sample to the size
// before it (the samples of a round are taken one after the other).
std::map<QString, double> g_pairedRatios;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void notePairedRatio(const QString &stem, const std::vector<double> &previous, const std::vector<double> &last)
{
    std::vector<double> ratios;
    for (size_t round = 0; round < std::min(previous.size(), last.size()); ++round)
        if (previous[round] > 0)
            ratios.push_back(last[round] / previous[round]);
    if (!ratios.empty())
        g_pairedRatios[stem] = median(ratios);
}

// One query timed on every size's library: a first run on each, which may find cold caches,
// then the runs per sample double until a sample takes g_sampleMilliseconds of CPU time (one run
// when a run takes longer), for each library on its own. The samples of the libraries are then
// taken together, in steps: in each step every library does its share of its sample's runs, the
// libraries' order reversed from one step to the next (A B, B A, A B, ...), so that the sizes of a
// sample meet the machine's load of the same few tens of milliseconds. Taken one whole sample after
// the other, a load that came or went within a fraction of a second (another program's compiler, a
// burst of disk writes) fell on one size's sample and not on the other's and decided that round's
// ratio. Each step's share of runs follows an untimed run on its own library, so it finds the
// caches as its own runs leave them, not as the other library's runs did. Each sample's times are
// divided by its runs. The CPU time is what the process spent (all threads), which waiting for a
// core on a loaded machine does not inflate.
std::vector<Timing> timeRunsOnEach(int samples, size_t libraries, const std::function<void(size_t)> &prepare,
                                   const std::function<void(size_t)> &work)
{
    auto runs = [&](size_t library, int count) {
        return millisecondsOf([&] {
            for (int run = 0; run < count; ++run) {
                if (prepare)
                    prepare(library);
                work(library);
            }
        });
    };
    // The runs per sample are counted by the CPU time they take: the wall time of a calibration
    // run on a busy machine says more about the load of that moment than about the run.
    auto cpuOfRuns = [&](size_t library, int count) {
        const double before = bench::processCpuMilliseconds();
        runs(library, count);
        return bench::processCpuMilliseconds() - before;
    };
    std::vector<Timing> timings(libraries);
    for (size_t library = 0; library < libraries; ++library) {
        Timing &timing = timings[library];
        runs(library, 1);
        while (timing.repeats < 100000 && cpuOfRuns(library, timing.repeats) < g_sampleMilliseconds)
            timing.repeats *= 2;
    }
    // About ten steps per sample (a step of a library's runs then takes about a tenth of the
    // sample's CPU time), fewer when a library's sample has fewer runs.
    constexpr int kMostSteps = 10;
    int steps = kMostSteps;
    for (const Timing &timing : timings)
        steps = std::min(steps, timing.repeats);
    std::vector<std::vector<double>> walls(libraries);
    std::vector<double> leastCpu(libraries, 1e300);
    for (int sample = 0; sample < samples; ++sample) {
        std::vector<double> wall(libraries, 0);
        std::vector<double> cpu(libraries, 0);
        for (int step = 0; step < steps; ++step) {
            for (size_t turn = 0; turn < libraries; ++turn) {
                const size_t library = (sample + step) % 2 == 0 ? turn : libraries - 1 - turn;
                // The step's share of the sample's runs: the repeats spread evenly over the steps.
                const int repeats = timings[library].repeats;
                const int count = repeats * (step + 1) / steps - repeats * step / steps;
                if (count == 0)
                    continue;
                runs(library, 1);
                const double cpuBefore = bench::processCpuMilliseconds();
                wall[library] += runs(library, count);
                cpu[library] += bench::processCpuMilliseconds() - cpuBefore;
            }
        }
        for (size_t library = 0; library < libraries; ++library) {
            const int repeats = timings[library].repeats;
            walls[library].push_back(wall[library] / repeats);
            leastCpu[library] = std::min(leastCpu[library], cpu[library] / repeats);
        }
    }
    for (size_t library = 0; library < libraries; ++library) {
        timings[library].samples = walls[library];
        std::sort(walls[library].begin(), walls[library].end());
        timings[library].fastest = walls[library].front();
        timings[library].median = walls[library][walls[library].size() / 2];
        timings[library].cpu = leastCpu[library];
    }
    return timings;
}

// Reports the fastest sample's time per run as `name_n`, the median as `name_median_n` and the
// CPU time as `name_cpu_n`, for each size n of `sizes`.
void reportBestOnEach(const QString &stem, const QStringList &sizes, int samples,
                      const std::function<void(size_t)> &prepare, const std::function<void(size_t)> &work)
{
    const std::vector<Timing> timings = timeRunsOnEach(samples, size_t(sizes.size()), prepare, work);
    for (size_t library = 0; library < timings.size(); ++library) {
        const Timing &timing = timings[library];
        const QString &n = sizes[qsizetype(library)];
        if (timing.repeats > 1)
            std::printf("# %s_%s: %d runs per sample\n", qPrintable(stem), qPrintable(n), timing.repeats);
        report(stem + QLatin1Char('_') + n, timing.fastest, QStringLiteral("ms"));
        report(stem + QStringLiteral("_median_") + n, timing.median, QStringLiteral("ms"));
        report(stem + QStringLiteral("_cpu_") + n, timing.cpu, QStringLiteral("ms"));
    }
    if (timings.size() >= 2)
        notePairedRatio(stem, timings[timings.size() - 2].samples, timings.back().samples);
}

// One library of `count` documents and its shape.
class LibraryShape
{
public:
    explicit LibraryShape(int count) : m_count(count), m_random(unsigned(count))
    {
        const int categories = std::max(1, count / 20);
        int depth = 0;
        for (int c = 0; c < categories; ++c) {
            // Chains of up to four levels under each top-level category.
            const bool top = c % 5 == 0 || depth >= 3;
            depth = top ? 0 : depth + 1;
            m_parents.push_back(top ? 0 : kFirstCategory + c - 1);
        }
        for (int d = 0; d < count; ++d) {
            std::vector<qint64> cats{kFirstCategory + pick(categories)};
            if (pick(2) == 1)
                cats.push_back(kFirstCategory + pick(categories));
            if (cats.size() == 2 && cats[0] == cats[1])
                cats.pop_back();
            m_cats.push_back(cats);
            QStringList tags;
            for (int t = pick(4); t > 0; --t) {
                const QString tag = QStringLiteral("tag-%1").arg(pick(std::max(1, count / 10)));
                if (!tags.contains(tag))
                    tags.append(tag);
            }
            m_tags.push_back(tags);
        }
    }

    int count() const { return m_count; }
    qint64 uuid(int d) const { return kFirstDocument + d; }
    bool hasMedia(int d) const { return d % 50 == 7; }
    const std::vector<qint64> &parents() const { return m_parents; }
    QList<qint64> categories(int d) const { return QList<qint64>(m_cats[d].begin(), m_cats[d].end()); }
    QStringList tags(int d) const { return m_tags[d]; }

    // About 5 KB of text with three links to other documents; documents with media show their
    // own picture, and every 100th document links to another document's picture.
    QByteArray text(int d)
    {
        QByteArray text = "# Document " + QByteArray::number(d) + "\n\n";
        for (int link = 0; link < 3; ++link) {
            const int other = pick(m_count);
            text += "See [document " + QByteArray::number(other) + "](zovazezi://" + QByteArray::number(uuid(other))
                    + (link == 2 ? "#heading" : "") + ") for more.\n\n";
        }
        if (hasMedia(d))
            text += "![picture](media/" + QByteArray::number(uuid(d)) + "/pic.png)\n\n";
        if (d % 100 == 8)
            text += "![shared](media/" + QByteArray::number(uuid(d - 1)) + "/pic.png)\n\n";
        static const QByteArray filler =
            "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et "
            "dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip.\n";
        while (text.size() < 5000)
            text += filler;
        return text;
    }

private:
    int pick(int bound) { return int(m_random() % unsigned(bound)); }

    int m_count;
    std::mt19937 m_random;
    std::vector<qint64> m_parents;
    std::vector<std::vector<qint64>> m_cats;
    std::vector<QStringList> m_tags;
};

// Builds a library in `folder` through `manager`; answers the wall time in seconds.
double buildLibrary(LibraryShape &shape, QMRDBManager &manager, const QString &folder)
{
    const QDir docs(QDir(folder).filePath(QStringLiteral("docs")));
    QElapsedTimer timer;
    timer.start();
    for (size_t c = 0; c < shape.parents().size(); ++c) {
        QMRDBCat cat;
        cat.uuid = kFirstCategory + qint64(c);
        cat.pid = shape.parents()[c];
        cat.name = QStringLiteral("Category %1").arg(c);
        cat.catType = cat.pid == 0 ? 12 : 13;
        cat.sort = qint64(c);
        manager.insertItemDBCat(cat);
    }
    for (int d = 0; d < shape.count(); ++d) {
        const qint64 uuid = shape.uuid(d);
        if (shape.hasMedia(d)) {
            const QString media = docs.filePath(QStringLiteral("media/%1").arg(uuid));
            Files::createFolder(media);
            Files::writeAtomically(QDir(media).filePath(QStringLiteral("pic.png")), QByteArray(2000, 'p'));
        }
        if (!Files::writeAtomically(docs.filePath(QStringLiteral("%1.md").arg(uuid)), shape.text(d)).ok())
            continue;
        QMRDBArticle article;
        article.uuid = uuid;
        article.state = 1;
        article.sort = uuid;
        article.dateAdd = article.dateModif = article.dateArt = QDateTime::currentSecsSinceEpoch();
        manager.performOperation([&] {
            return manager.insertItemDBArticle(article) && manager.updateDBArticleWithCatIIDS(uuid, shape.categories(d))
                   && manager.updateDBArticleWithTagNames(uuid, shape.tags(d));
        });
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// Runs a recomputation and waits for its completion in an event loop, as the application's main
// thread does: idle until the run posts its end. (Processing events with a time limit never
// waits for them, so a loop of those took a whole core from the run's own threads.)
void runRecomputation(QMRLibraryBackLinkHelper &index)
{
    bool done = false;
    QEventLoop loop;
    index.calAllBackLinkWithCompletion([&](bool) {
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
    while (index.isCaltingData())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// One size's library, open from its making to the end of the run.
struct OpenLibrary
{
    int count = 0;
    QString n;
    std::unique_ptr<QTemporaryDir> root;
    QMRData::FolderRoots roots;
    QString folder;
    std::unique_ptr<velto::platform::UserDefaults> store;
    std::unique_ptr<velto::platform::NotificationCenter> center;
    std::unique_ptr<MyPreferences> prfs;
    std::unique_ptr<QMRLibraryHelper> library;
    std::shared_ptr<QMRDBManager> manager;
    std::unique_ptr<LibraryShape> shape;
    std::unique_ptr<QMRLibraryBackLinkHelper> index;

    ~OpenLibrary()
    {
        // The index and the library go before the preferences they were made with.
        index.reset();
        manager.reset();
        library.reset();
    }
};

// Builds the library of `count` documents in a folder of `base` (or copies the kept one), with
// its creation figures, and opens it.
std::unique_ptr<OpenLibrary> openLibrary(int count, const QString &base)
{
    auto open = std::make_unique<OpenLibrary>();
    open->count = count;
    open->n = QString::number(count);
    const QString &n = open->n;
    // Removed with the whole workspace at exit, not here (see main).
    open->root = std::make_unique<QTemporaryDir>(QDir(base).filePath(QStringLiteral("library_scale-XXXXXX")));
    QTemporaryDir &root = *open->root;
    root.setAutoRemove(false);
    open->roots = {root.filePath(QStringLiteral("support")), root.filePath(QStringLiteral("caches")),
                   root.filePath(QStringLiteral("documents")), {}};
    QMRData::setFolderRoots(open->roots);
    open->store = velto::platform::UserDefaults::createTemporary();
    open->center = std::make_unique<velto::platform::NotificationCenter>();
    open->prfs = std::make_unique<MyPreferences>(*open->store, QStringLiteral("4.0.0"), *open->center);

    // Sync off, as the library controller's manager of a local library.
    open->folder = root.filePath(QStringLiteral("library"));
    const QString &folder = open->folder;
    const QString kept = g_keep.isEmpty() ? QString() : QDir(g_keep).filePath(QStringLiteral("library_") + n);
    const QString keptDone = QDir(kept).filePath(QStringLiteral(".complete"));
    const bool reuse = !kept.isEmpty() && QFile::exists(keptDone);
    if (reuse) {
        if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), kept, folder}) != 0) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(kept));
            return nullptr;
        }
        // The copy is on the disk before it is measured, as a user's library is: otherwise the
        // system writes its hundred megabytes back while the first queries run.
        QProcess::execute(QStringLiteral("sync"), {QStringLiteral("-f"), folder});
    } else {
        QDir().mkpath(QDir(folder).filePath(QStringLiteral("docs")));
        QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(folder);
    }
    open->library = std::make_unique<QMRLibraryHelper>(*open->prfs);
    open->library->setMainLibraryURL(QUrl::fromLocalFile(folder));
    open->manager = open->library->mainLibraryDBManager();
    open->shape = std::make_unique<LibraryShape>(count);
    LibraryShape &shape = *open->shape;
    double created = 0;
    if (reuse) {
        // The shape's random draws are made again so the documents touched below get the same
        // texts as when the library was built.
        for (int d = 0; d < count; ++d)
            shape.text(d);
    } else {
        created = buildLibrary(shape, *open->manager, folder);
        report(QStringLiteral("create_library_") + n, created, QStringLiteral("s"));
        if (!kept.isEmpty()) {
            QDir(kept).removeRecursively();
            QDir().mkpath(g_keep);
            if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), folder, kept}) == 0)
                QFile(keptDone).open(QIODevice::WriteOnly);
        }
    }

    // Sync on: the same library, every change queued for upload.
    if (g_withSync && created > 0) {
        const QString syncFolder = root.filePath(QStringLiteral("synced"));
        QDir().mkpath(QDir(syncFolder).filePath(QStringLiteral("docs")));
        QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(syncFolder);
        QMRWaitForSyncData queues(root.filePath(QStringLiteral("cloudkitSyncData")));
        QMRDBManager synced(QMRLibraryHelper::mainLibraryDBFileURL(syncFolder), true, &queues);
        LibraryShape same(count);
        const double withSync = buildLibrary(same, synced, syncFolder);
        report(QStringLiteral("create_library_sync_") + n, withSync, QStringLiteral("s"));
        report(QStringLiteral("create_library_sync_over_off_") + n, withSync / created, QStringLiteral("x"));
        report(QStringLiteral("sync_queue_entries_") + n, double(queues.syncDataArr().size()), QStringLiteral("records"));
    }
    QDir().mkpath(root.filePath(QStringLiteral("support")));
    open->index = std::make_unique<QMRLibraryBackLinkHelper>(*open->prfs, *open->library,
                                                             root.filePath(QStringLiteral("support/backlink.db")));
    return open;
}

// The store's queries, each timed on every library in turn (see timeRunsOnEach).
void timeQueries(const std::vector<std::unique_ptr<OpenLibrary>> &libraries)
{
    QStringList sizes;
    for (const auto &open : libraries)
        sizes.append(open->n);
    auto stale = [&](size_t library) { libraries[library]->manager->refetchAllCacheData(); };
    auto on = [&](const std::function<void(QMRDBManager &)> &query) {
        return [&libraries, query](size_t library) { query(*libraries[library]->manager); };
    };
    const qint64 topCategory = kFirstCategory;
    const std::vector<std::pair<QString, std::function<void(QMRDBManager &)>>> queries = {
        {QStringLiteral("category_tree"), [](QMRDBManager &manager) { manager.getAllItemDBCatTree(); }},
        {QStringLiteral("path_map"), [](QMRDBManager &manager) { manager.fetchDicCatsPathData(); }},
        // The document queries of the library window's list.
        {QStringLiteral("list_all"), [](QMRDBManager &manager) { manager.getAllItemsDBArticleWithSort(); }},
        {QStringLiteral("list_all_count"), [](QMRDBManager &manager) { manager.getAllItemsDBArticleCount(); }},
        {QStringLiteral("list_uncategorised"), [](QMRDBManager &manager) { manager.getUnCatsItemsDBArticleWithSort(); }},
        {QStringLiteral("list_uncategorised_count"),
         [](QMRDBManager &manager) { manager.getUnCatsItemsDBArticleCount(); }},
        {QStringLiteral("list_trash"), [](QMRDBManager &manager) { manager.getTrashItemsDBArticleWithSort(); }},
        {QStringLiteral("list_trash_count"), [](QMRDBManager &manager) { manager.getTrashItemsDBArticleCount(); }},
        {QStringLiteral("list_category_subtree"),
         [topCategory](QMRDBManager &manager) { manager.getItemsDBArticleWithCatID(topCategory); }},
        {QStringLiteral("list_category_only"),
         [topCategory](QMRDBManager &manager) { manager.getItemsDBArticleOnlyInCatID(topCategory); }},
        {QStringLiteral("list_tag"),
         [](QMRDBManager &manager) { manager.getItemsDBArticleWithTagID(manager.getAllDbTags().value(0)->uuid); }},
        {QStringLiteral("list_all_documents"), [](QMRDBManager &manager) { manager.fetchAllItemsDBArticle(); }},
        {QStringLiteral("list_document_maps"),
         [](QMRDBManager &manager) {
             manager.dicArticleCatsMaps();
             manager.dicArticleTagsMaps();
         }},
        {QStringLiteral("list_tag_items"), [](QMRDBManager &manager) { manager.getAllItemsTagsCatTreeItem(); }},
    };
    for (const auto &[name, query] : queries)
        if (wanted(name))
            reportBestOnEach(name, sizes, g_runs, stale, on(query));
}

// The first back-link run over every document, timed on every library in turn: g_runs runs each
// (at least 3), each from an empty index, as the first run after the index was cleared is.
void timeFullBackLinks(const std::vector<std::unique_ptr<OpenLibrary>> &libraries)
{
    const int runs = std::max(3, g_runs);
    std::vector<std::vector<double>> walls(libraries.size());
    std::vector<double> leastCpu(libraries.size(), 1e300);
    for (int run = 0; run < runs; ++run) {
        for (size_t turn = 0; turn < libraries.size(); ++turn) {
            const size_t library = run % 2 == 0 ? turn : libraries.size() - 1 - turn;
            OpenLibrary &open = *libraries[library];
            QMRData::setFolderRoots(open.roots);
            open.index->clearAllBacklinkData();
            const double cpuBefore = bench::processCpuMilliseconds();
            walls[library].push_back(millisecondsOf([&] { runRecomputation(*open.index); }));
            leastCpu[library] = std::min(leastCpu[library], bench::processCpuMilliseconds() - cpuBefore);
            // A run ends by having the docs folder's index learn what the documents mention, in the
            // background (all of them after the first run): done here, before the next run is timed.
            if (const auto folderIndex = open.library->documentFolderIndex())
                folderIndex->learnMediaMentions([](const char *name) { return name[0] >= '0' && name[0] <= '9'; });
        }
    }
    if (walls.size() >= 2)
        notePairedRatio(QStringLiteral("backlink_full"), walls[walls.size() - 2], walls.back());
    for (size_t library = 0; library < libraries.size(); ++library) {
        const QString &n = libraries[library]->n;
        std::sort(walls[library].begin(), walls[library].end());
        report(QStringLiteral("backlink_full_") + n, walls[library].front(), QStringLiteral("ms"));
        report(QStringLiteral("backlink_full_median_") + n, walls[library][walls[library].size() / 2],
               QStringLiteral("ms"));
        report(QStringLiteral("backlink_full_cpu_") + n, leastCpu[library], QStringLiteral("ms"));
    }
}

// The times of one kind of run on one library: the least over the runs and the first run's.
struct RunTimes
{
    double least = 1e300;
    double first = 0;
    bool taken = false;

    void add(double time)
    {
        if (!taken)
            first = time;
        taken = true;
        least = std::min(least, time);
    }
};

// A back-link run after one document was saved, and deletions. Each kind of run is taken on the
// libraries in turn, a round at a time (the order reversed every round), as the queries are: the
// runs write and sync files, and taken size by size, a burst of the disk's other writes decided
// whole figures of one size alone. The figures are the fastest runs, and the first runs, which
// alone may meet caches the earlier work left cold.
void timeUpdatesAndDeletions(const std::vector<std::unique_ptr<OpenLibrary>> &libraries)
{
    const int rounds = std::max(3, g_runs);
    const size_t count = libraries.size();
    auto inTurn = [&](const std::function<void(OpenLibrary &, size_t library, int round)> &run) {
        for (int round = 0; round < rounds; ++round) {
            for (size_t turn = 0; turn < count; ++turn) {
                const size_t library = round % 2 == 0 ? turn : count - 1 - turn;
                OpenLibrary &open = *libraries[library];
                QMRData::setFolderRoots(open.roots);
                run(open, library, round);
            }
        }
    };

    // A back-link run after one document was saved (a link added).
    std::vector<RunTimes> incremental(count);
    inTurn([&](OpenLibrary &open, size_t library, int round) {
        LibraryShape &shape = *open.shape;
        const int d = open.count / 2 + round;
        const qint64 uuid = shape.uuid(d);
        const QString path = QDir(open.folder).filePath(QStringLiteral("docs/%1.md").arg(uuid));
        Files::writeAtomically(path, shape.text(d) + "\n[new](zovazezi://" + QByteArray::number(uuid + 1) + ")\n");
        auto article = open.manager->itemDBArticleWithUUID(uuid);
        article->dateModif = QDateTime::currentSecsSinceEpoch();
        open.manager->saveItemDBArticle(*article);
        incremental[library].add(millisecondsOf([&] { runRecomputation(*open.index); }));
    });

    // Deleting one document with media (another document links to its picture), as the list's
    // delete command does it: the media rescue, the file and its media folder to the Trash, then
    // the row (with the back links, which the application's store forgets through the index).
    // Each step's figure is its least over the runs.
    std::vector<RunTimes> deletion(count);
    std::vector<std::array<RunTimes, 3>> steps(count); // media rescue, moving to the Trash, the row
    auto removeBackLinksThrough = [](QMRLibraryBackLinkHelper &index) {
        LibraryServices::setArticleBackLinksRemover(
            [&index](qint64 uuid) { index.deleteArticleBackLinksByArticleUUID(uuid); });
    };
    inTurn([&](OpenLibrary &open, size_t library, int round) {
        const QDir docs(QDir(open.folder).filePath(QStringLiteral("docs")));
        const qint64 uuid = open.shape->uuid(7 + 100 * round);
        removeBackLinksThrough(*open.index);
        double times[3] = {};
        deletion[library].add(millisecondsOf([&] {
            times[0] = millisecondsOf([&] { open.library->prepareForLibraryDeleteDocuments({uuid}); });
            times[1] = millisecondsOf([&] {
                Files::moveToTrash(docs.filePath(QStringLiteral("%1.md").arg(uuid)));
                Files::moveToTrash(docs.filePath(QStringLiteral("media/%1").arg(uuid)));
            });
            times[2] = millisecondsOf([&] { open.manager->deleteDBArticle(uuid); });
        }));
        for (int step = 0; step < 3; ++step)
            steps[library][size_t(step)].add(times[step]);
    });

    // Deleting one document without media, the usual case: no rescue, its file to the Trash and
    // its row (one commit; the back links follow on the index's own queue).
    std::vector<RunTimes> plain(count);
    inTurn([&](OpenLibrary &open, size_t library, int round) {
        const QDir docs(QDir(open.folder).filePath(QStringLiteral("docs")));
        const qint64 uuid = open.shape->uuid(20 + 100 * round);
        removeBackLinksThrough(*open.index);
        plain[library].add(millisecondsOf([&] {
            open.library->prepareForLibraryDeleteDocuments({uuid});
            Files::moveToTrash(docs.filePath(QStringLiteral("%1.md").arg(uuid)));
            open.manager->deleteDBArticle(uuid);
        }));
    });
    for (const auto &open : libraries)
        open->index->waitForQueuedRemovals();
    LibraryServices::setArticleBackLinksRemover({});

    for (size_t library = 0; library < count; ++library) {
        const OpenLibrary &open = *libraries[library];
        const QString &n = open.n;
        report(QStringLiteral("backlink_incremental_") + n, incremental[library].least, QStringLiteral("ms"));
        report(QStringLiteral("backlink_incremental_first_") + n, incremental[library].first, QStringLiteral("ms"));
        report(QStringLiteral("delete_document_with_media_") + n, deletion[library].least, QStringLiteral("ms"));
        report(QStringLiteral("delete_document_with_media_first_") + n, deletion[library].first, QStringLiteral("ms"));
        const char *const stepNames[3] = {"rescue", "trash", "row"};
        for (int step = 0; step < 3; ++step)
            report(QStringLiteral("delete_step_%1_").arg(QLatin1String(stepNames[step])) + n,
                   steps[library][size_t(step)].least, QStringLiteral("ms"));
        for (int step = 0; step < 3; ++step)
            report(QStringLiteral("delete_first_step_%1_").arg(QLatin1String(stepNames[step])) + n,
                   steps[library][size_t(step)].first, QStringLiteral("ms"));
        // The documents that linked to the deleted documents' pictures got their own copies (one
        // per run).
        int rescued = 0;
        for (int round = 0; round < rounds; ++round)
            rescued += Files::exists(QDir(open.folder).filePath(
                QStringLiteral("docs/media/%1/pic.png").arg(open.shape->uuid(8 + 100 * round))));
        report(QStringLiteral("rescued_copies_") + n, rescued, QStringLiteral("files"));
        report(QStringLiteral("delete_document_") + n, plain[library].least, QStringLiteral("ms"));
        report(QStringLiteral("delete_document_first_") + n, plain[library].first, QStringLiteral("ms"));
    }
}

} // namespace

int main(int argc, char **argv)
{
    // The heap set up as the application sets it.
    velto::platform::keepFreedHeapForReuse();
    QCoreApplication app(argc, argv);
    QList<int> sizes{2000, 4000, 8000, 16000};
    QString base = QDir::tempPath();
    const QStringList arguments = app.arguments();
    g_hogThreads = bench::CpuHog::requested(argc, argv);
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--hog")) {
            // An optional thread count follows; read by CpuHog::requested.
            if (arguments[i + 1].toInt() <= 0)
                --i;
        } else if (arguments[i] == QLatin1String("--only")) {
            g_only = arguments[i + 1].split(QLatin1Char(','));
        } else if (arguments[i] == QLatin1String("--sample-ms")) {
            g_sampleMilliseconds = std::max(1.0, arguments[i + 1].toDouble());
        } else if (arguments[i] == QLatin1String("--runs")) {
            g_runs = std::max(1, arguments[i + 1].toInt());
        } else if (arguments[i] == QLatin1String("--sizes")) {
            sizes.clear();
            for (const QString &size : arguments[i + 1].split(QLatin1Char(',')))
                sizes.append(size.toInt());
        } else if (arguments[i] == QLatin1String("--sync")) {
            g_withSync = arguments[i + 1] != QLatin1String("off");
        } else if (arguments[i] == QLatin1String("--keep")) {
            g_keep = arguments[i + 1];
        } else if (arguments[i] == QLatin1String("--dir")) {
            base = arguments[i + 1];
        }
    }
    // Every size's libraries stay until the end. Removing thousands of files just before the next
    // size is built would time the file system instead of the library: some allocators pass over
    // inodes freed in the last minutes (ext4 without a journal does), and every new file of the
    // next library would pay for that search.
    QTemporaryDir workspace(QDir(base).filePath(QStringLiteral("library_scale-run-XXXXXX")));
    if (!workspace.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(base));
        return 1;
    }
    // Deleted documents go to a Trash of the run's own: the user's Trash may hold the same names
    // from earlier runs, and each move would first try every name taken there.
    // Its folders are made beforehand, as a user's Trash has them.
    qputenv("XDG_DATA_HOME", QFile::encodeName(workspace.filePath(QStringLiteral("data"))));
    for (const char *folder : {"data/Trash/files", "data/Trash/info"})
        QDir().mkpath(workspace.filePath(QString::fromLatin1(folder)));
    if (g_hogThreads > 0)
        std::printf("hog_processes: %d processes\n", g_hogThreads);
    // Every size's library is made (or copied) and opened first; the queries and the full back-link
    // runs are then timed on the sizes in turn, the rest size by size.
    std::vector<std::unique_ptr<OpenLibrary>> libraries;
    for (int size : sizes) {
        auto open = openLibrary(size, workspace.path());
        if (!open)
            return 1;
        libraries.push_back(std::move(open));
    }
    {
        // The queries below are timed under the hog when one was asked for (creation is not).
        bench::printLoad("before_queries");
        std::optional<bench::CpuHog> hog;
        if (g_hogThreads > 0)
            hog.emplace(g_hogThreads);
        timeQueries(libraries);
        if (wanted(QStringLiteral("backlink_full")) || wanted(QStringLiteral("delete_document_with_media"))) {
            timeFullBackLinks(libraries);
            timeUpdatesAndDeletions(libraries);
        }
        bench::printLoad("after_queries");
    }
    libraries.clear();
    QMRData::setFolderRoots({});

    // The last doubling: time(largest) / time(the size before it).
    if (sizes.size() >= 2) {
        const QString last = QStringLiteral("_%1").arg(sizes.last());
        const QString previous = QStringLiteral("_%1").arg(sizes[sizes.size() - 2]);
        std::map<QString, double> values;
        for (const Figure &figure : g_figures)
            values[figure.name] = figure.value;
        for (const Figure &figure : g_figures) {
            if (!figure.name.endsWith(last) || figure.unit == QLatin1String("x") || figure.unit == QLatin1String("records")
                || figure.unit == QLatin1String("files"))
                continue;
            const QString stem = figure.name.chopped(last.size());
            const auto before = values.find(stem + previous);
            if (before != values.end() && before->second > 0)
                std::printf("%s_ratio: %.2f x\n", qPrintable(stem), figure.value / before->second);
        }
        for (const auto &[stem, ratio] : g_pairedRatios)
            std::printf("%s_paired_ratio: %.2f x\n", qPrintable(stem), ratio);
    }
    return 0;
}
