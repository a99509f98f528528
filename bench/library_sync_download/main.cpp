// library_sync_download_bench: an embedded cloud store in a temporary folder is filled with the
// records of a library of n documents of 5 KB (with a category link each) and m media files in 100
// documents; then an empty synchronised library fetches the whole zone once. The figure is the
// fetch with its apply (rows, texts, media files, checkpoints), at n and at 2n documents (and 2m
// media files), with the ratio of the two times and the machine's load.
// Usage: library_sync_download_bench [n documents, 4000] [m media files, 0]

#include "LibrarySyncBenchSupport.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRLibraryHelper.h"
#include "library/QMRWaitForSyncData.h"
#include "library/sync/CloudRecordMaker.h"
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
#include <future>

using namespace velto::platform;
using namespace velto::platform::cloud;
using velto::bench::runUntil;
using velto::bench::writeFile;

namespace {

bool save(CloudDatabase &database, const QList<CloudRecord> &records)
{
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    ModifyRecordsRequest request;
    request.recordsToSave = records;
    request.completion = [done](const QList<CloudRecord> &, const QList<CloudRecordID> &, const CloudError &error) {
        done->set_value(!error);
    };
    database.modifyRecords(std::move(request));
    return result.get();
}

// One download of `documents` documents and `mediaFiles` media files into a fresh library: its
// seconds, or a negative number when it failed.
double downloadSeconds(int documents, int mediaFiles)
{
    const int mediaDocuments = 100;

    velto::bench::SyncBenchEnvironment environment;
    ManualTimerDriver &driver = environment.driver;
    std::unique_ptr<UserDefaults> &defaults = environment.defaults;
    NotificationCenter &center = environment.center;
    MyPreferences &prfs = environment.prfs;

    // The cloud: what another machine uploaded.
    QTemporaryDir storeFolder;
    QTemporaryDir sources;
    EmbeddedCloudStore store(storeFolder.path(), &center);
    const CloudZoneID zone = CloudSyncEngine::fetchDefaultRecordZoneID();
    {
        bool zoneMade = false;
        store.modifyZones({zone}, {}, [&zoneMade](const auto &, const auto &, const CloudError &error) { zoneMade = !error; });
        store.waitForOperations();
        if (!zoneMade) {
            std::fprintf(stderr, "the zone could not be made\n");
            return -1;
        }
        const QByteArray text = QByteArray("Lorem ipsum dolor sit amet. ").repeated(5 * 1024 / 28);
        QList<CloudRecord> batch;
        auto flush = [&] {
            if (!batch.isEmpty() && !save(store, batch)) {
                std::fprintf(stderr, "the store refused a batch\n");
                std::exit(1);
            }
            batch.clear();
        };
        for (int i = 0; i < documents; ++i) {
            const qint64 uuid = 1700000000000 + i;
            const QString file = QDir(sources.path()).filePath(QStringLiteral("%1.md").arg(uuid));
            writeFile(file, text + QByteArray::number(i));
            CloudRecord doc(CloudRecordType::kDocs, CloudRecordID{QStringLiteral("article-%1").arg(uuid), zone});
            doc.setValue("uuid", uuid);
            doc.setValue("state", 1);
            doc.setValue("dateAdd", 1700000000);
            doc.setValue("dateModif", 1700000000);
            doc.setValue(CloudRecordField::kDocAsset, QVariant::fromValue(CloudAsset{file}));
            batch.append(doc);
            CloudRecord link(CloudRecordType::kCatsDocs, CloudRecordID{QStringLiteral("cat_art-1-%1").arg(uuid), zone});
            link.setValue("rid", 1);
            link.setValue("aid", uuid);
            batch.append(link);
            if (batch.size() >= 400)
                flush();
        }
        for (int i = 0; i < mediaFiles; ++i) {
            const qint64 aid = 1700000000000 + i % mediaDocuments;
            const QString file = QDir(sources.path()).filePath(QStringLiteral("%1.png").arg(i));
            writeFile(file, QByteArray(2048, char('a' + i % 26)) + QByteArray::number(i));
            CloudRecord media(CloudRecordType::kDocsMedia, CloudRecordID{QStringLiteral("media-%1-%2").arg(aid).arg(i), zone});
            media.setValue("aid", aid);
            media.setValue("path", QStringLiteral("media/%1/%2.png").arg(aid).arg(i));
            media.setValue("file", QVariant::fromValue(CloudAsset{file}));
            batch.append(media);
            if (batch.size() >= 400)
                flush();
        }
        flush();
    }

    // The empty library that fetches it.
    QMRLibraryHelper library(prfs);
    const QString folder = library.libraryCloudKitStoreURL().toLocalFile();
    QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(folder);
    QTemporaryDir queueFolder;
    QMRWaitForSyncData queues(queueFolder.path());
    NetworkReachability reachability;
    reachability.updateReachability(QNetworkInformation::Reachability::Online);
    library.setupCloudSync(CloudSyncServices{library, store, queues, prfs, *defaults, center, driver, reachability});
    CloudSyncEngine &engine = *library.cloudSync();
    CloudSyncState &state = engine.state();
    if (!runUntil(store, [&] { return state.isCloudKitSyncAvailable && state.isCloudKitRecordZoneAvailable; })) {
        std::fprintf(stderr, "the engine did not become ready\n");
        return -1;
    }

    QElapsedTimer elapsed;
    elapsed.start();
    std::atomic<int> answer = -1;
    engine.cloudKitSyncZoneChangedWithCompletion([&answer](bool ok) { answer = ok ? 1 : 0; });
    if (!runUntil(store, [&] { return answer >= 0 && !engine.cloudKitIsSyncingNow(); }) || answer != 1) {
        std::fprintf(stderr, "the fetch failed\n");
        return -1;
    }
    const double seconds = elapsed.nsecsElapsed() / 1e9;
    const int arrived = QDir(QDir(folder).filePath("docs")).entryList({"*.md"}, QDir::Files).size();
    if (arrived != documents) {
        std::fprintf(stderr, "%d of %d documents arrived\n", arrived, documents);
        return -1;
    }
    store.waitForOperations();
    return seconds;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QStringLiteral("unknown");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // n and 2n documents (texts with a category link each), and media files in 100 documents.
    const int documents = argc > 1 ? std::atoi(argv[1]) : 4000;
    const int mediaFiles = argc > 2 ? std::atoi(argv[2]) : 0;
    const double once = downloadSeconds(documents, mediaFiles);
    const double twice = once < 0 ? -1 : downloadSeconds(2 * documents, 2 * mediaFiles);
    if (once <= 0 || twice <= 0)
        return 1;
    std::printf("library_sync_download_%d: %.0f documents/s\n", documents, documents / once);
    std::printf("library_sync_download_%d: %.0f documents/s\n", 2 * documents, 2 * documents / twice);
    std::printf("library_sync_download_ratio: %.2f time(2n)/time(n)\n", twice / once);
    std::printf("load: %s\n", qPrintable(loadAverage()));
    return 0;
}
