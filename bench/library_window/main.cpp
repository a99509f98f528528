// Times the library window over a generated library: 10,000 documents in three levels of
// categories with 40 tags, plus 2,000 more documents in one category.
//
// Output, one `name: value unit` line each:
//   library_window_open: from making the controller to a painted window with the tree built,
//     Inbox listed and the editor area without tabs;
//   library_window_switch_median / _worst: listing and painting 20 categories in turn (one of
//     them the category of 2,000 documents, grouped by sub-category);
//   library_window_title_sort: the Inbox listing sorted by title (titles read from the files);
//   library_window_stray_scan: one scan of the docs folder for unregistered document files.
//
// Usage: library_window [--documents N] [--dir FOLDER]

#include "FixtureLibrarySupport.h"

#include "foundation/data/QMRData.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library_window/LibraryTreeData.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/QMRLibraryWindowController.h"
#include "platform/ManualTimerDriver.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QTemporaryDir>
#include <QThread>

#include "../common/BenchSupport.h"

#include <algorithm>
#include <cstdio>

namespace {

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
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
    QTemporaryDir dir(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/library_window_XXXXXX")
                                     : base + QStringLiteral("/library_window_XXXXXX"));
    QMRData::setFolderRoots({dir.filePath("support"), dir.filePath("caches"), dir.filePath("documents"), {}});
    const QString libraryFolder = dir.filePath("library");
    QDir().mkpath(libraryFolder);
    if (!QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(libraryFolder)) {
        std::printf("# the library database could not be made\n");
        return 1;
    }
    auto store = velto::platform::UserDefaults::createTemporary();
    velto::platform::NotificationCenter center;
    MyPreferences prfs(*store, QStringLiteral("4.0.0"), center);
    prfs.setIsGroupLibDocumentsList(true);
    QMRLibraryHelper helper(prfs);
    helper.setMainLibraryURL(QUrl::fromLocalFile(libraryFolder));
    const QString docs = QDir(libraryFolder).filePath("docs");
    velto::test::FixtureLibrary fixture;
    if (!velto::test::generateFixtureLibrary(QMRLibraryHelper::mainLibraryDBFileURL(libraryFolder), docs, documents, 40,
                                             fixture, 2000)) {
        std::printf("# the fixture library could not be generated\n");
        return 1;
    }
    const auto manager = helper.mainLibraryDBManager();
    manager->refetchAllCacheData();
    auto &services = LibraryWindowServices::shared();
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
    QMRLibraryWindowController window(prfs, center, treeData, timers);
    window.windowDidLoad();
    if (qEnvironmentVariableIsSet("VELTO_BENCH_PHASES"))
        std::printf("# loaded %.1f ms\n", double(clock.nsecsElapsed()) / 1e6);
    window.window()->resize(1400, 900);
    window.window()->show();
    if (!bench::waitUntil([&] { return window.libraryListVC()->fetchUUID == 15 && !window.libraryListVC()->listContent.isEmpty(); }, 60000)) {
        std::printf("# the window did not list Inbox\n");
        return 1;
    }
    if (qEnvironmentVariableIsSet("VELTO_BENCH_PHASES"))
        std::printf("# listed %.1f ms (tree built %d)\n", double(clock.nsecsElapsed()) / 1e6, treeData.buildCount());
    window.window()->repaint();
    bench::report("library_window_open", double(clock.nsecsElapsed()) / 1e6, "ms");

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
    bench::report("library_window_switch_median", times.at(times.size() / 2), "ms");
    bench::report("library_window_switch_worst", times.last(), "ms");

    QMRLibraryWindowController::ListingEnvironment listing = window.listingEnvironment();
    listing.defaultSortType = 3;
    listing.treeData = nullptr;
    clock.restart();
    const auto rows = QMRLibraryWindowController::fetchListDataByCatUUID(15, false, 0, listing);
    bench::report("library_window_title_sort", double(clock.nsecsElapsed()) / 1e6, "ms");
    (void)rows;

    timers.advance(20000);
    clock.restart();
    treeData.reloadUncategoriesDocumentToLibrary();
    bench::report("library_window_stray_scan", double(clock.nsecsElapsed()) / 1e6, "ms");
    return 0;
}
