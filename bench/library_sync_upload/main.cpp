// library_sync_upload_bench: the initial upload of a synchronised library to a PouchDB Server on
// 127.0.0.1 (started from tests/npm, its data on disk, or in memory when asked). The library holds n documents of 5 KB,
// each linked to one category, queued as a merge queues them (the category, the links, then each
// document followed by its media marker). The 0.7 s tick is advanced by hand as soon as the
// previous pass has ended, so the figure is the engine's and the server's own work (reading rows,
// building records, fetching the server's copies, the bulk writes, the queue files).
//
// In real time an upload pass starts only on a tick and takes at most 40 queued entries, which
// puts a ceiling on any upload: printed beside the figures as library_sync_upload_tick_cap.
//
// Prints documents/s at n and 2n, the ratio time(2n)/time(n), the ceiling and the machine's load.
// Usage: library_sync_upload_bench [n documents, 2000] [media files in 100 documents, 0] [disk|memory]

#include "CouchPeerSupport.h"
#include "LibrarySyncBenchSupport.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBArticleMediaNeedSync.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBCatArticle.h"
#include "library/QMRLibraryHelper.h"
#include "library/QMRWaitForSyncData.h"
#include "library/sync/CloudSyncEngine.h"
#include "library/sync/CloudUploadPass.h"
#include "platform/ManualTimerDriver.h"
#include "platform/NetworkReachability.h"
#include "platform/NotificationCenter.h"
#include "platform/SqliteDatabase.h"
#include "platform/UserDefaults.h"
#include "platform/cloud/CouchCloudStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace velto::platform;
using namespace velto::platform::cloud;
using velto::bench::runUntil;
using velto::bench::writeFile;
using velto::test::cloud::CouchPeer;

namespace {

constexpr qint64 kCategory = 1001;

struct Upload
{
    double seconds = -1;
    int passes = 0;
    qsizetype queuedEntries = 0;
};

// One initial upload of `documents` documents (and `mediaFiles` media files in 100 of them) into
// a fresh account of the server.
Upload upload(CouchPeer &server, const QString &user, int documents, int mediaFiles)
{
    Upload result;
    const int mediaDocuments = std::min(100, documents);
    velto::bench::SyncBenchEnvironment environment;
    QMRLibraryHelper library(environment.prfs);
    const QString folder = library.libraryCloudKitStoreURL().toLocalFile();
    QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(folder);
    const QDir docs(QDir(folder).filePath("docs"));

    // The library, queued in the merge's order: the category, the links, each document with its
    // media marker.
    QMRWaitForSyncData::Records queued;
    {
        SqliteDatabase db;
        db.open(QMRLibraryHelper::mainLibraryDBFileURL(folder));
        db.beginTransaction();
        auto category = std::make_shared<QMRDBCat>();
        category->uuid = kCategory;
        category->name = QStringLiteral("Notes");
        category->catType = 12;
        db.executeUpdate(QStringLiteral("INSERT INTO cat (uuid, pid, name, catType) VALUES (?, 0, ?, 12)"),
                         {category->uuid, category->name});
        queued.append(category);
        QMRWaitForSyncData::Records links;
        QMRWaitForSyncData::Records rows;
        const QByteArray text = QByteArray("Lorem ipsum dolor sit amet. ").repeated(5 * 1024 / 28);
        for (int i = 0; i < documents; ++i) {
            auto article = std::make_shared<QMRDBArticle>();
            article->uuid = 1700000000000 + i;
            article->state = 1;
            article->dateAdd = article->dateModif = 1700000000;
            db.executeUpdate(QStringLiteral("INSERT INTO article (uuid, state, dateAdd, dateModif) VALUES (?, 1, ?, ?)"),
                             {article->uuid, article->dateAdd, article->dateModif});
            db.executeUpdate(QStringLiteral("INSERT INTO cat_article (aid, rid) VALUES (?, ?)"), {article->uuid, kCategory});
            writeFile(docs.filePath(QStringLiteral("%1.md").arg(article->uuid)), text + QByteArray::number(i));
            links.append(std::make_shared<QMRDBCatArticle>(kCategory, article->uuid));
            rows.append(article);
            rows.append(std::make_shared<QMRDBArticleMediaNeedSync>(article->uuid));
        }
        db.commit();
        for (int i = 0; i < mediaFiles; ++i) {
            const qint64 aid = 1700000000000 + i % mediaDocuments;
            writeFile(docs.filePath(QStringLiteral("media/%1/%2.png").arg(aid).arg(i)),
                      QByteArray(2048, char('a' + i % 26)) + QByteArray::number(i));
        }
        queued += links;
        queued += rows;
    }
    result.queuedEntries = queued.size();

    QTemporaryDir queueFolder;
    QMRWaitForSyncData queues(queueFolder.path());
    queues.addSyncObjects(queued);
    if (!server.addAdministrator(user, QStringLiteral("bench-secret"))) {
        std::fprintf(stderr, "the server's account could not be made\n");
        return result;
    }
    CouchCloudStore store(CouchAccount{server.baseUrl(), user, QStringLiteral("bench-secret")}, &environment.center);
    NetworkReachability reachability;
    reachability.updateReachability(QNetworkInformation::Reachability::Online);
    library.setupCloudSync(CloudSyncServices{library, store, queues, environment.prfs, *environment.defaults,
                                             environment.center, environment.driver, reachability});
    CloudSyncEngine &engine = *library.cloudSync();
    CloudSyncState &state = engine.state();
    if (!runUntil(store, [&] { return state.isCloudKitSyncAvailable && state.isCloudKitRecordZoneAvailable; })) {
        std::fprintf(stderr, "the engine did not become ready\n");
        return result;
    }
    state.isCloudKitSyncChangedFromServer = true; // no zone fetch: only the upload is measured

    QElapsedTimer elapsed;
    elapsed.start();
    auto busy = [&] {
        return !queues.syncDataArr().isEmpty() || !queues.nowSyncingDataArr().isEmpty() ||
               !queues.syncErrorDataArr().isEmpty() || engine.cloudKitIsSyncingNow();
    };
    while (busy()) {
        environment.driver.advance(CloudSyncEngine::kSyncTickMs);
        ++result.passes;
        if (!runUntil(store, [&] { return !engine.cloudKitIsSyncingNow(); }) || result.passes > 100000) {
            std::fprintf(stderr, "the upload did not finish\n");
            return result;
        }
        if (!state.isCloudKitSyncAvailable) {
            std::fprintf(stderr, "sync stopped: %s\n", qPrintable(state.cloudkitErrorMessage()));
            return result;
        }
        // Records the server refused for a passing reason go again at once.
        if (queues.syncDataArr().isEmpty() && !queues.syncErrorDataArr().isEmpty())
            engine.cloudKitAddNowSyncAndErrorSyncToWaitForSyncQueue();
    }
    result.seconds = elapsed.nsecsElapsed() / 1e9;
    store.waitForOperations();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int documents = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int mediaFiles = argc > 2 ? std::atoi(argv[2]) : 0;

    const bool inMemory = argc > 3 && QByteArray(argv[3]) == "memory";
    CouchPeer server(inMemory ? CouchPeer::Storage::Memory : CouchPeer::Storage::Disk);
    if (!server.isRunning()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.startError()));
        return 1;
    }
    server.addAdministrator(QStringLiteral("root"), QStringLiteral("root-secret"));
    // A first, unmeasured upload warms the server (its script engine compiles what it runs).
    if (upload(server, QStringLiteral("bench-warm-up"), std::max(1, documents / 4), 0).seconds < 0)
        return 1;
    const Upload once = upload(server, QStringLiteral("bench-n"), documents, mediaFiles);
    if (once.seconds < 0)
        return 1;
    const Upload twice = upload(server, QStringLiteral("bench-2n"), 2 * documents, 2 * mediaFiles);
    if (twice.seconds < 0)
        return 1;

    // In real time: one pass per tick, at most a batch of queued entries per pass.
    const double entriesPerDocument = double(once.queuedEntries) / documents;
    const double tickCap = CloudUploadPass::kBatchSize / (CloudSyncEngine::kSyncTickMs / 1000.0) / entriesPerDocument;
    std::printf("# %d documents: %d passes, %.2f s; %d documents: %d passes, %.2f s; %.2f queued entries per document\n",
                documents, once.passes, once.seconds, 2 * documents, twice.passes, twice.seconds, entriesPerDocument);
    std::printf("library_sync_upload_%d: %.0f documents/s\n", documents, documents / once.seconds);
    std::printf("library_sync_upload_%d: %.0f documents/s\n", 2 * documents, 2 * documents / twice.seconds);
    std::printf("library_sync_upload_ratio: %.2f time(2n)/time(n)\n", twice.seconds / once.seconds);
    std::printf("library_sync_upload_tick_cap: %.1f documents/s (%lld entries per %lld ms tick)\n", tickCap,
                static_cast<long long>(CloudUploadPass::kBatchSize), static_cast<long long>(CloudSyncEngine::kSyncTickMs));
    QFile load(QStringLiteral("/proc/loadavg"));
    std::printf("load: %s\n", load.open(QIODevice::ReadOnly) ? load.readAll().trimmed().constData() : "unknown");
    return 0;
}
