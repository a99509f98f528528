// Two libraries wired as the application wires them (real timers, change-feed pushes) on one
// CouchDB-protocol server that goes away for 30 s: once it is back, sync goes on by itself.

#include "library/sync/LibrarySyncTestSupport.h"

#include "common/TestSupport.h"
#include "library/QMRDBArticle.h"
#include "platform/Dispatch.h"
#include "platform/TimerDriver.h"
#include "platform/cloud/CouchCloudStore.h"
#include "platform/cloud/CouchPeerSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

using namespace velto::test;
using velto::platform::Dispatch;
using velto::test::cloud::CouchPeer;

// One machine: a synchronised library on the server, with the application's timers and pushes.
class LiveMachine
{
public:
    explicit LiveMachine(const CouchAccount &account)
    {
        m_reachability.updateReachability(QNetworkInformation::Reachability::Online);
        m_prfs.setIsLibraryStoreIniCloud(true);
        // The database has to exist before the helper is pointed at the folder below.
        EXPECT_TRUE(QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(m_library.path()));
        // The store posts its change pushes to a centre that belongs to this machine alone, so the
        // two machines in this process do not wake each other directly; what one learns of the
        // other comes through the server.
        m_store = std::make_unique<CouchCloudStore>(account, &m_databaseCenter);
        m_queues = std::make_unique<QMRWaitForSyncData>(m_queueFolder.path());
        m_helper = std::make_unique<QMRLibraryHelper>(m_prfs);
        m_helper->setMainLibraryURL(QUrl::fromLocalFile(m_library.path()));
        m_helper->setupCloudSync(CloudSyncServices{*m_helper, *m_store, *m_queues, m_prfs, *m_defaults, m_center,
                                                   velto::platform::TimerDriver::mainLoop(), m_reachability});
        m_pushObserver = wirePushesAsTheApplication(m_databaseCenter, *m_helper);
    }
    // The order matters: timers stop first so they start no new work, running store operations
    // then finish, and the callbacks they posted are delivered while the helper still exists. The
    // helper goes before the store because its sync services refer to the store.
    ~LiveMachine()
    {
        m_helper->cloudSync()->stopTimers();
        m_store->waitForOperations();
        QCoreApplication::sendPostedEvents();
        m_helper.reset();
        m_store.reset();
    }

    QString path(const QString &relative) const { return QDir(m_library.path()).filePath(relative); }
    // The engine's state and queues, for a failure's message.
    std::string describe() { return describeSyncState(*m_helper, *m_queues).toStdString(); }
    // Writes the text before the row, so the file is already there when saving the row queues the
    // document. An edit starts from the stored row to keep its other columns, and therefore needs
    // a document that this library already has.
    void saveDocument(qint64 uuid, const QByteArray &text, bool isNew)
    {
        ASSERT_TRUE(writeFile(path(QStringLiteral("docs/%1.md").arg(uuid)), text));
        QMRDBManager &db = *m_helper->mainLibraryDBManager();
        QMRDBArticle article;
        if (!isNew)
            article = *db.itemDBArticleWithUUID(uuid);
        article.uuid = uuid;
        article.state = 1;
        article.dateModif = QDateTime::currentSecsSinceEpoch();
        ASSERT_TRUE(isNew ? db.insertItemDBArticle(article) : db.saveItemDBArticle(article));
    }

private:
    QTemporaryDir m_library;
    QTemporaryDir m_queueFolder;
    std::unique_ptr<velto::platform::UserDefaults> m_defaults = velto::platform::UserDefaults::createTemporary();
    velto::platform::NotificationCenter m_center;
    velto::platform::NotificationCenter m_databaseCenter;
    // Declared after the defaults and the centre it refers to, so it is built after them and
    // destroyed before them.
    MyPreferences m_prfs{*m_defaults, QStringLiteral("4.0.0"), m_center};
    velto::platform::NetworkReachability m_reachability;
    std::unique_ptr<CouchCloudStore> m_store;
    std::unique_ptr<QMRWaitForSyncData> m_queues;
    std::unique_ptr<QMRLibraryHelper> m_helper;
    velto::platform::ScopedObserver m_pushObserver;
};

class LibrarySyncOutage : public LibraryRootsTest
{
protected:
    // Runs the event loop until `done`, at most `limitMs`; the time it took, or -1.
    static qint64 runUntil(const std::function<bool()> &done, qint64 limitMs)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < limitMs) {
            // Checked before any events run, so a condition that already holds returns at once.
            if (done())
                return elapsed.elapsed();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        // The last round of events may have met the condition just as the time ran out, so it is
        // checked once more.
        return done() ? elapsed.elapsed() : -1;
    }
    // The condition is never met, so the loop keeps handling timers and pushes for the full time,
    // which a plain sleep would not do.
    static void runFor(qint64 ms) { runUntil([] { return false; }, ms); }
};

TEST_F(LibrarySyncOutage, SyncGoesOnWithinSecondsOfTheServersReturnWithoutAnyAction)
{
    // Storage on disk lets the server come back with its accounts and documents after being
    // killed.
    CouchPeer server(CouchPeer::Storage::Disk);
    if (!server.isRunning())
        GTEST_SKIP() << server.startError().toStdString();
    const CouchAccount account{server.baseUrl(), QStringLiteral("outage"), QStringLiteral("outage-secret")};
    ASSERT_TRUE(server.addAdministrator(account.userName, account.secret));
    LiveMachine writer(account);
    LiveMachine reader(account);
    constexpr qint64 kDocument = 1700000950001;
    const QString file = QStringLiteral("docs/%1.md").arg(kDocument);

    writer.saveDocument(kDocument, "# before\n", true);
    // runUntil gives -1 on a timeout, so any result from 0 up means the text arrived. This first
    // transfer also proves the link works before it is cut.
    ASSERT_GE(runUntil([&] { return readFile(reader.path(file)) == "# before\n"; }, 30000), 0)
        << "writer: " << writer.describe() << "; reader: " << reader.describe();

    // 30 s without the server; the writer edits meanwhile.
    server.killHard();
    // The edit is made 2 s into the outage, and the 28 s after it complete the 30 s.
    runFor(2000);
    writer.saveDocument(kDocument, "# during the outage\n", false);
    runFor(28000);
    ASSERT_TRUE(server.restart());
    // The wait is twice the 10 s allowed below, so a late arrival is still measured and can be
    // told from an edit that never came.
    const qint64 resumed = runUntil([&] { return readFile(reader.path(file)) == "# during the outage\n"; }, 20000);
    std::printf("outage: the edit made during it arrived %.1f s after the server's return\n", resumed / 1000.0);
    EXPECT_GE(resumed, 0) << "the edit never arrived; writer: " << writer.describe() << "; reader: " << reader.describe();
    EXPECT_LE(resumed, 10000);

    // From then on an edit reaches the other machine within seconds.
    writer.saveDocument(kDocument, "# after the outage\n", false);
    // Again the wait of 20 s is longer than the 5 s allowed, this time to show that sync is back
    // to its usual pace.
    const qint64 next = runUntil([&] { return readFile(reader.path(file)) == "# after the outage\n"; }, 20000);
    std::printf("outage: the next edit arrived after %.1f s\n", next / 1000.0);
    EXPECT_GE(next, 0) << "writer: " << writer.describe() << "; reader: " << reader.describe();
    EXPECT_LE(next, 5000);
}

} // namespace
