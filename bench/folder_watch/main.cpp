// Measures folder watching on a tree of 5,000 folders (50 × 10 × 10) in a temporary folder:
// the time to put every folder under watch (off the main thread; the tree was listed once before,
// so the file system's caches are warm), the watches used against the user's limit, the delay from
// a write at depth 3 to the external tree's change report (stream latency 1.0 s plus the 1.3 s
// batch timer plus the background step), and the first scan of a folder of 10,000 files and of
// 20,000 files (the fastest of a few scans, each of a fresh node, and the ratio between them).
//
// Output: one `name: value unit` line per figure, with the machine's load beside them.
//
// Usage: folder_watch [--dir FOLDER] [--scan-only] [--hog [PROCESSES]]
// (--scan-only times only the first scans; --hog keeps every core busy with busy processes of the
// benchmark's own while the scans are timed)

#include "../common/CpuHog.h"

#include "editor/document/QMRZNDocument.h"
#include "external/ExternalFolders.h"
#include "external/QMRExternalCategoryItem.h"
#include "external/QMRExternalSourceItemManager.h"
#include "platform/FolderWatcher.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void print(const char *name, double value, const char *unit)
{
    std::printf("%s: %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

int countFolders(const QString &root)
{
    int count = 1;
    for (const QString &name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        count += countFolders(root + u'/' + name);
    return count;
}

// Three first scans of a folder of `files` files, each by a fresh node: the first one's time in
// ms, and in `best` the fastest one's.
double firstScan(const QString &folder, int files, qsizetype *nodes, double *best)
{
    QDir().mkpath(folder);
    for (int i = 0; i < files; ++i) {
        QFile file(QStringLiteral("%1/note-%2.md").arg(folder).arg(i, 5, 10, QLatin1Char('0')));
        if (file.open(QIODevice::WriteOnly))
            file.write("x");
    }
    double first = 0;
    *best = 1e300;
    for (int run = 0; run < 3; ++run) {
        auto node = std::make_shared<QMRExternalCategoryItem>(folder);
        QElapsedTimer clock;
        clock.start();
        *nodes = node->children().size();
        const double time = clock.nsecsElapsed() / 1e6;
        if (run == 0)
            first = time;
        *best = std::min(*best, time);
    }
    return first;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString base;
    const QStringList args = app.arguments();
    const qsizetype dirAt = args.indexOf(QStringLiteral("--dir"));
    if (dirAt > 0 && dirAt + 1 < args.size())
        base = args.at(dirAt + 1);
    QTemporaryDir temp(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/folder_watch-XXXXXX")
                                      : base + QStringLiteral("/folder_watch-XXXXXX"));
    if (!temp.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString root = temp.filePath(QStringLiteral("tree"));
    for (int a = 0; a < 50; ++a)
        for (int b = 0; b < 10; ++b)
            for (int c = 0; c < 10; ++c)
                QDir().mkpath(QStringLiteral("%1/a%2/b%3/c%4").arg(root).arg(a).arg(b).arg(c));
    const int folders = countFolders(root); // also warms the caches

    const bool scanOnly = args.contains(QStringLiteral("--scan-only"));
    const int hogProcesses = bench::CpuHog::requested(argc, argv);
    bench::printLoad("start");
    if (!scanOnly) {
        // Time to watch every folder.
        {
            velto::platform::FolderWatcher watcher;
            bool ready = false;
            QObject::connect(&watcher, &velto::platform::FolderWatcher::rootReady, &watcher, [&] { ready = true; });
            QElapsedTimer clock;
            clock.start();
            watcher.addRoot(root);
            if (!waitUntil([&] { return ready; }, 60000)) {
                std::fprintf(stderr, "the tree was not watched in time\n");
                return 1;
            }
            print("watch_all_folders", clock.nsecsElapsed() / 1e9, "s");
            print("folders", folders, "count");
            print("watches_used", watcher.watchCount(), "watches");
            print("polled_folders", watcher.polledFolderCount(), "folders");
            print("max_user_watches", double(velto::platform::FolderWatcher::maxUserWatches()), "watches");
        }

        // From a write at depth 3 to the tree's change report.
        {
            velto::platform::NotificationCenter center;
            ExternalFolders externalFolders(temp.filePath(QStringLiteral("support")),
                                            velto::platform::TimerDriver::mainLoop(), {}, center);
            externalFolders.externalSourceItemManager().addItem(
                std::make_shared<QMRExternalSourceItem>(QUrl::fromLocalFile(root)));
            externalFolders.setupExternalSourceWatching();
            if (!waitUntil([&] { return externalFolders.folderWatcher()->isWatching(root); }, 1000))
                return 1;
            externalFolders.folderWatcher()->waitForWorker();
            const QString folder = root + QStringLiteral("/a7/b3/c5");
            QElapsedTimer clock;
            double delay = -1;
            auto token = center.addObserver(kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification, nullptr,
                                            [&](const velto::platform::Notification &n) {
                                                if (n.userInfo.value(QStringLiteral("changePaths")).toStringList().contains(folder))
                                                    delay = clock.nsecsElapsed() / 1e9;
                                            });
            clock.start();
            QFile file(folder + QStringLiteral("/note.md"));
            if (!file.open(QIODevice::WriteOnly))
                return 1;
            file.write("# note\n");
            file.close();
            waitUntil([&] { return delay >= 0; }, 10000);
            center.removeObserver(token);
            print("write_to_report_depth3", delay, "s");
        }
    }

    // First scans of folders of 10,000 and 20,000 files.
    {
        std::optional<bench::CpuHog> hog;
        if (hogProcesses > 0) {
            hog.emplace(hogProcesses);
            print("hog_processes", hogProcesses, "processes");
        }
        qsizetype nodes = 0;
        double best = 0;
        double bestTwice = 0;
        const double n = firstScan(temp.filePath(QStringLiteral("big")), 10000, &nodes, &best);
        print("first_scan_10000_files", n, "ms");
        print("first_scan_best_10000_files", best, "ms");
        print("scanned_nodes", double(nodes), "count");
        const double twice = firstScan(temp.filePath(QStringLiteral("bigger")), 20000, &nodes, &bestTwice);
        print("first_scan_20000_files", twice, "ms");
        print("first_scan_best_20000_files", bestTwice, "ms");
        print("first_scan_ratio", bestTwice / best, "x");
    }
    bench::printLoad("end");
    return 0;
}
