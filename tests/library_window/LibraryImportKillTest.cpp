// An import into a synchronised library killed with SIGKILL between a document's text and its
// row, and between the row's commit and its queueing: after the restart the document is in the
// library under its name, with its text, and it and its media are queued for upload.

#include "LibraryImportSupport.h"

#include "common/TestSupport.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library/QMRWaitForSyncData.h"
#include "library/sync/CloudSyncTrace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <thread>

using namespace velto::test;

namespace {

const char *const kChildVariable = "VELTO_IMPORT_KILL_CHILD";
constexpr qint64 kImported = 1700000009000;

// The child: imports every file of a source folder into a synchronised library as document
// kImported, and stops at the moment named, after writing a marker file, until it is killed.
// Task: "<library folder>|<queue folder>|<source folder>|<moment>|<marker file>".
TEST(LibraryImportKillChild, Run)
{
    const QStringList task = qEnvironmentVariable(kChildVariable).split('|');
    if (task.size() != 5)
        GTEST_SKIP() << "run by the tests that kill it";
    static QString moment;
    static QString marker;
    moment = task[3];
    marker = task[4];
    CloudSyncTrace::setHandler([](const char *reached) {
        if (moment != QLatin1String(reached))
            return;
        QFile(marker).open(QIODevice::WriteOnly);
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    QMRWaitForSyncData queues(task[1]);
    auto manager = std::make_shared<QMRDBManager>(QMRLibraryHelper::mainLibraryDBFileURL(task[0]), true, &queues);
    ImportDocsEnvironment env;
    env.dbManager = manager;
    env.libraryFolder = task[0];
    env.nextIdentifier = [] { return kImported; };
    std::atomic_bool stop = false;
    const ImportDocsScan::Result scanned =
        ImportDocsScan::fetchImportDocsDataWithURLs({QUrl::fromLocalFile(task[2])}, stop);
    for (const auto &record : scanned.records)
        ImportDocsRun::createPost(*record, {}, env);
    CloudSyncTrace::setHandler({});
    ADD_FAILURE() << "the import never reached " << qPrintable(moment);
}

TEST_F(LibraryImportTest, AnImportKilledBeforeItsDocumentIsQueuedSendsItAfterTheRestart)
{
    source("K/p.png", "an image");
    source("K/killed.md", "# imported before the kill\n![p](p.png)\n");
    const char *const moments[] = {CloudSyncTrace::kTextWritten, CloudSyncTrace::kChangeCommitted};
    for (const char *moment : moments) {
        SCOPED_TRACE(moment);
        TemporaryLibrary library;
        ASSERT_TRUE(QDir().mkpath(library.path("docs")));
        QTemporaryDir queueFolder;
        const QString marker = queueFolder.filePath("stopped");

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildVariable,
                           QStringList{library.folder(), queueFolder.path(), src("K"), moment, marker}.join('|'));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=LibraryImportKillChild.Run"});
        ASSERT_TRUE(child.waitForStarted());
        waitFor([&] { return QFile::exists(marker) || child.state() == QProcess::NotRunning; },
                std::chrono::seconds(60));
        const bool stopped = QFile::exists(marker);
        if (child.state() == QProcess::Running && child.processId() > 0)
            ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.state() == QProcess::NotRunning || child.waitForFinished(10000));
        if (!stopped) {
            ADD_FAILURE() << "the import never stopped there";
            continue;
        }

        // The restart: the first unit of the library settles what the stop left.
        QMRWaitForSyncData queues(queueFolder.path());
        QMRDBManager restarted(library.databasePath(), true, &queues);
        EXPECT_TRUE(restarted.itemDBArticleWithUUID(kImported)) << "the document has no row";
        EXPECT_EQ(readFile(library.path(QStringLiteral("docs/%1.md").arg(kImported))),
                  QByteArray("# imported before the kill\n![p](media/1700000009000/p.png)\n"))
            << "the text is not under the document's name";
        const QStringList queued = recordNames(queues.syncDataArr());
        EXPECT_TRUE(queued.contains(QStringLiteral("article-%1").arg(kImported))) << queued.join(' ').toStdString();
        EXPECT_TRUE(queued.contains(QStringLiteral("docs_media_need_sync-%1").arg(kImported)))
            << "the media were never queued";
    }
}

} // namespace
