// library_sync_upload_bench: a synchronised library of 5,000 documents of 5 KB (rows and text
// files) and 1,000 media files in 100 documents, all queued for upload, is sent to an embedded
// cloud store in a temporary folder. The 0.7 s tick is advanced by hand as soon as the previous
// pass has ended, so the figure is the engine's own work (reading rows, building records, the
// store's fetches and saves, the queue files). Prints "library_sync_upload: N records/s".
// Usage: library_sync_upload_bench [documents] [media files]

#include "LibrarySyncBenchSupport.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBArticleMediaNeedSync.h"
#include "library/QMRLibraryHelper.h"
#include "library/QMRWaitForSyncData.h"
#include "library/sync/CloudSyncEngine.h"
#include "platform/ManualTimerDriver.h"
#include "platform/NetworkReachability.h"
#include "platform/NotificationCenter.h"
#include "platform/SqliteDatabase.h"
#include "platform/UserDefaults.h"
#include "platform/cloud/EmbeddedCloudStore.h"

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

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int documents = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int mediaFiles = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int mediaDocuments = 100;

    velto::bench::SyncBenchEnvironment environment;
    ManualTimerDriver &driver = environment.driver;
    std::unique_ptr<UserDefaults> &defaults = environment.defaults;
    NotificationCenter &center = environment.center;
    MyPreferences &prfs = environment.prfs;

    QMRLibraryHelper library(prfs);
    const QString folder = library.libraryCloudKitStoreURL().toLocalFile();
    QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(folder);
    const QDir docs(QDir(folder).filePath("docs"));

    // The library: rows written in one transaction, texts of 5 KB, media files in 100 documents.
    QMRWaitForSyncData::Records queued;
    {
        SqliteDatabase db;
        db.open(QMRLibraryHelper::mainLibraryDBFileURL(folder));
        db.beginTransaction();
        const QByteArray text = QByteArray("Lorem ipsum dolor sit amet. ").repeated(5 * 1024 / 28);
        for (int i = 0; i < documents; ++i) {
            auto article = std::make_shared<QMRDBArticle>();
            article->uuid = 1700000000000 + i;
            article->state = 1;
            article->dateAdd = article->dateModif = 1700000000;
            db.executeUpdate(QStringLiteral("INSERT INTO article (uuid, state, dateAdd, dateModif) VALUES (?, 1, ?, ?)"),
                             {article->uuid, article->dateAdd, article->dateModif});
            writeFile(docs.filePath(QStringLiteral("%1.md").arg(article->uuid)), text + QByteArray::number(i));
            queued.append(article);
        }
        db.commit();
        for (int i = 0; i < mediaFiles; ++i) {
            const qint64 aid = 1700000000000 + i % mediaDocuments;
            writeFile(docs.filePath(QStringLiteral("media/%1/%2.png").arg(aid).arg(i)),
                      QByteArray(2048, char('a' + i % 26)) + QByteArray::number(i));
        }
        for (int i = 0; i < std::min(mediaFiles, mediaDocuments); ++i)
            queued.append(std::make_shared<QMRDBArticleMediaNeedSync>(1700000000000 + i));
    }

    QTemporaryDir queueFolder;
    QMRWaitForSyncData queues(queueFolder.path());
    queues.addSyncObjects(queued);
    QTemporaryDir storeFolder;
    EmbeddedCloudStore store(storeFolder.path(), &center);
    NetworkReachability reachability;
    reachability.updateReachability(QNetworkInformation::Reachability::Online);
    library.setupCloudSync(
        CloudSyncServices{library, store, queues, prfs, *defaults, center, driver, reachability});
    CloudSyncEngine &engine = *library.cloudSync();
    CloudSyncState &state = engine.state();
    if (!runUntil(store, [&] { return state.isCloudKitSyncAvailable && state.isCloudKitRecordZoneAvailable; })) {
        std::fprintf(stderr, "the engine did not become ready\n");
        return 1;
    }
    state.isCloudKitSyncChangedFromServer = true; // no zone fetch: only uploads are measured

    QElapsedTimer elapsed;
    elapsed.start();
    int passes = 0;
    while (!queues.syncDataArr().isEmpty() || !queues.nowSyncingDataArr().isEmpty() || engine.cloudKitIsSyncingNow()) {
        driver.advance(CloudSyncEngine::kSyncTickMs);
        ++passes;
        if (!runUntil(store, [&] { return !engine.cloudKitIsSyncingNow(); }) || passes > 100000) {
            std::fprintf(stderr, "the upload did not finish\n");
            return 1;
        }
        if (!state.isCloudKitSyncAvailable) {
            std::fprintf(stderr, "sync stopped: %s\n", qPrintable(state.cloudkitErrorMessage()));
            return 1;
        }
    }
    const double seconds = elapsed.nsecsElapsed() / 1e9;
    const int records = documents + mediaFiles;
    std::printf("library_sync_upload: %.0f records/s\n", records / seconds);
    std::printf("library_sync_upload_passes: %d passes\n", passes);
    std::printf("library_sync_upload_time: %.2f s\n", seconds);
    store.waitForOperations();
    return 0;
}
