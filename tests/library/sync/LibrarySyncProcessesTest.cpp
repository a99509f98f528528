// Libraries in separate processes (this test program run as a child) that synchronise through one
// embedded cloud store folder, driven by line commands; one is killed with SIGKILL at marked
// moments of its sync and started again on its folders, and all still converge without losing a
// text.

#include "LibrarySyncTestSupport.h"

#include "common/TestSupport.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRDBArticle.h"
#include "library/LibraryDocumentFiles.h"
#include "library/QMRDBCat.h"
#include "foundation/data/QMRData.h"
#include "library/sync/CloudSyncTrace.h"
#include "platform/UserDefaults.h"
#include "platform/cloud/EmbeddedCloudStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace velto::test;
using velto::platform::cloud::EmbeddedCloudStore;

// Runs the same test program in two roles. In the parent, a ChildPeer starts the program again
// with its folders in these environment variables, writes one command per line to its stdin and
// waits for the answer. In the child, LibrarySyncPeerChild.Run hands the lines to a PeerProcess,
// which works on a real library and sync engine. To place a kill, the parent arms a moment with
// "stop-at"; the trace handler then blocks the child there and answers "at", and killAt() kills
// and restarts it. Afterwards the tests sync until idle and compare the peers' folders or rows.
const char *const kPeerFolderVariable = "VELTO_SYNC_PEER_FOLDER";
const char *const kStoreFolderVariable = "VELTO_SYNC_PEER_STORE";
// Changes per batch of a zone fetch: small, so a fetch of a few documents takes several batches.
constexpr int kChangesBatchSize = 4;

// --- The child -----------------------------------------------------------------------------------

// One machine in a process of its own: its settings, library, queues, timers and engine on
// folders below `root`, which survive the process.
class PeerProcess
{
public:
    // The order matters: the network state and the iCloud preference are set before
    // setupCloudSync(), so the engine finds both in place, and the store, queues and helper exist
    // before references to them go into CloudSyncServices.
    PeerProcess(const QString &root, const QString &storeFolder)
        : m_root(root)
    {
        m_reachability.updateReachability(QNetworkInformation::Reachability::Online);
        m_prfs.setIsLibraryStoreIniCloud(true);
        QDir().mkpath(library());
        // After a kill the library is already on disk, so the database is set up only when this
        // check fails; a restarted peer goes on with the data it was killed with.
        if (!QMRLibraryHelper::checkDBIsOKWithLibraryURL(library()))
            QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(library());
        velto::platform::cloud::EmbeddedCloudStoreOptions options;
        // With 4 changes per batch, a fetch of 8 new documents cannot fit in one batch, which
        // gives the kill between batches a place to happen.
        options.database.changesBatchSize = kChangesBatchSize;
        options.pushPollIntervalMs = 3600 * 1000; // fetches come from the commands
        m_store = std::make_unique<EmbeddedCloudStore>(storeFolder, &m_databaseCenter, options);
        m_queues = std::make_unique<QMRWaitForSyncData>(QDir(m_root).filePath("queues"));
        m_helper = std::make_unique<QMRLibraryHelper>(m_prfs);
        m_helper->setMainLibraryURL(QUrl::fromLocalFile(library()));
        m_helper->setupCloudSync(CloudSyncServices{*m_helper, *m_store, *m_queues, m_prfs, m_defaults, m_center,
                                                   m_driver, m_reachability});
    }
    // Runs on a normal "quit", never after SIGKILL. Outstanding store work is settled first; then
    // the helper goes before the store, because its sync services hold a reference to the store.
    ~PeerProcess()
    {
        settle();
        m_helper.reset();
        m_store.reset();
    }

    // Runs one command line; its answer.
    QString run(const QString &line)
    {
        // A line is split at single spaces, so an argument may hold no space; texts travel
        // percent-encoded and text(i) decodes them. "new 1700000003000 %23%20a" gives that uuid
        // and the text "# a". An absent word reads as empty and a word that is not a number as 0,
        // as for "metadata", whose first argument is a file name.
        const QStringList words = line.split(' ');
        const QString command = words.value(0);
        const qint64 uuid = words.value(1).toLongLong();
        auto text = [&words](int i) { return QByteArray::fromPercentEncoding(words.value(i).toUtf8()); };
        const auto manager = m_helper->mainLibraryDBManager();
        if (!manager)
            return "error no library";
        QMRDBManager &db = *manager;
        if (command == "new") {
            // The library's own path for a new document: the text, then the row.
            QMRDBArticle article = velto::library::newDocumentRow(uuid);
            return velto::library::addDocumentWithText(db, article, path(QStringLiteral("docs/%1.md").arg(uuid)), text(2))
                       ? "ok"
                       : "error";
        }
        if (command == "save") {
            // As the editor saves a library document: the text, then the row.
            const auto stored = db.itemDBArticleWithUUID(uuid);
            if (!stored)
                return "error no such document"; // not arrived here yet
            QMRDBArticle article = *stored;
            const QString file = path(QStringLiteral("docs/%1.md").arg(uuid));
            // The file write runs as a callback inside writeDocumentText(). If it fails, the
            // command ends here and the row keeps its old modification date.
            const bool written = velto::library::writeDocumentText(db, uuid, file, false, [&] {
                return writeFile(file, text(2)) ? velto::platform::Outcome::success()
                                                : velto::platform::Outcome::failure("not written");
            }).ok();
            if (!written)
                return "error";
            article.dateModif = QDateTime::currentSecsSinceEpoch();
            return db.saveItemDBArticle(article) ? "ok" : "error";
        }
        // The last callback supplies the document number, so the parent knows which file and row
        // to look for after the kill.
        if (command == "quick-note") {
            // The library's daily quick note, made as document `uuid`.
            m_helper->setQuickNoteEnvironment({nullptr, {}, {}, [uuid] { return uuid; }});
            // The completion captures this local by reference and the answer is read straight
            // after the call, so the completion has to run before the call returns.
            bool made = false;
            m_helper->quickNoteCeateOrOpenDailyQuickNoteWithDailyURL(
                m_helper->mainLibraryDocsURL(), true, true, {},
                [&made](const QUrl &, const std::optional<QMRLibraryError> &error) { made = !error; });
            return made ? "ok" : "error";
        }
        if (command == "copy") {
            // A copy of document `uuid` with the text given, and its media.
            auto source = std::make_shared<QMRLibraryListDataItem>();
            source->art = db.itemDBArticleWithUUID(uuid);
            if (!source->art)
                return "error no such document";
            bool made = false;
            m_helper->libraryCopyDocuments({{source, QString::fromUtf8(text(2))}},
                                           [&made](const QList<QUrl> &urls, const std::optional<QMRLibraryError> &error) {
                                               // One source was given, so success means exactly one
                                               // URL back as well as no error.
                                               made = !error && urls.size() == 1;
                                           });
            return made ? "ok" : "error";
        }
        if (command == "delete") {
            // As the document list deletes: the files first, the row once they are in the Trash.
            const bool ok = m_helper->deleteLibraryDocumentAndMediaByUUID(uuid).isEmpty() && db.deleteDBArticle(uuid);
            return ok ? "ok" : "error";
        }
        if (command == "cat") {
            QMRDBCat cat;
            cat.uuid = uuid;
            cat.name = QString::fromUtf8(text(2));
            return db.insertItemDBCat(cat) ? "ok" : "error";
        }
        if (command == "file-in") {
            return db.updateDBArticleWithCatIIDS(uuid, {words.value(2).toLongLong()}) ? "ok" : "error";
        }
        if (command == "tag") {
            return db.updateDBArticleWithTagNames(uuid, {words.value(2)}) ? "ok" : "error";
        }
        // The row is checked first because random commands may name a document that this peer has
        // not received yet. The file is written directly to the folder, so the notification posted
        // afterwards is what tells the library that the media changed.
        if (command == "media") {
            if (!db.itemDBArticleWithUUID(uuid))
                return "error no such document";
            if (!writeFile(path(QStringLiteral("docs/media/%1/%2").arg(uuid).arg(words.value(2))), text(3)))
                return "error";
            m_center.post(kQMRLibrarySyncItemAddNotification, nullptr,
                          {{"type", "media"}, {"op", "changed"}, {"data", QVariantMap{{"aid", uuid}}}});
            return "ok";
        }
        if (command == "metadata") {
            if (!writeFile(path("metadata/" + words.value(1)), text(2)))
                return "error";
            m_center.post(kQMRLibrarySyncItemAddNotification, nullptr,
                          {{"type", "metadata"}, {"op", "save"}, {"data", QVariantMap{{"fileName", words.value(1)}}}});
            return "ok";
        }
        // One round sends and then fetches. The engine's timers run on m_driver, so time has to be
        // advanced by hand, here by one sync tick. Settling in between lets the work started by
        // the tick finish before the zone fetch is asked for.
        if (command == "round") {
            m_driver.advance(CloudSyncEngine::kSyncTickMs);
            settle();
            m_helper->cloudSync()->cloudKitSyncZoneChangedWithCompletion({});
            settle();
            return "ok";
        }
        if (command == "ticks") {
            for (int i = 0; i < 13; ++i)
                m_helper->cloudSync()->cloudKitNetworkFailureHandler();
            settle();
            return "ok";
        }
        if (command == "idle")
            return isIdle() ? "ok 1" : "ok 0";
        if (command == "ready")
            return isReady() ? "ok 1" : "ok 0";
        return "error unknown command";
    }

private:
    QString library() const { return QDir(m_root).filePath("library"); }
    QString path(const QString &relative) const { return QDir(library()).filePath(relative); }
    // Lets asynchronous work run to rest. Waiting for the store comes first so that its finished
    // operations have posted their events; handling those may start new operations, hence several
    // passes. Three is a fixed bound, so a longer chain is carried on by the next command that
    // settles.
    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            m_store->waitForOperations();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    // Idle needs all four queue lists empty and no sync in progress. The error list counts too, so
    // a peer with a failed item still waiting keeps syncUntilIdle() going.
    bool isIdle()
    {
        settle();
        return m_queues->syncDataArr().isEmpty() && m_queues->nowSyncingDataArr().isEmpty() &&
               m_queues->waitForDeleteDataArr().isEmpty() && m_queues->syncErrorDataArr().isEmpty() &&
               !m_helper->cloudSync()->cloudKitIsSyncingNow();
    }
    // Polled by the parent after a start. The settling matters: it gives the child's event loop a
    // chance to run, without which the state could not move between two polls.
    bool isReady()
    {
        settle();
        const CloudSyncState &state = m_helper->cloudSync()->state();
        return state.isCloudKitSyncAvailable && state.isCloudKitRecordZoneAvailable;
    }

    // Member order is initialisation order: m_defaults is built from m_root, and m_prfs from
    // m_defaults and m_center. The three pointers stand last, so they are destroyed before the
    // objects they were given.
    const QString m_root;
    velto::platform::UserDefaults m_defaults{QDir(m_root).filePath("defaults.json")};
    velto::platform::NotificationCenter m_center;
    velto::platform::NotificationCenter m_databaseCenter;
    MyPreferences m_prfs{m_defaults, QStringLiteral("4.0.0"), m_center};
    velto::platform::ManualTimerDriver m_driver;
    velto::platform::NetworkReachability m_reachability;
    std::unique_ptr<EmbeddedCloudStore> m_store;
    std::unique_ptr<QMRWaitForSyncData> m_queues;
    std::unique_ptr<QMRLibraryHelper> m_helper;
};

// Answers go to stdout as lines starting with "@", apart from the test framework's own output.
void answer(const QString &line)
{
    std::printf("@%s\n", line.toUtf8().constData());
    // Stdout is a pipe here and so fully buffered; without the flush the answer would stay in the
    // child while the parent waits for it.
    std::fflush(stdout);
}

// The child: reads commands from stdin until it ends. "stop-at <moment>" makes it announce the
// next time its sync reaches that moment ("@at <moment>") and wait there to be killed.
TEST(LibrarySyncPeerChild, Run)
{
    // In an ordinary run of the test program the variable is not set and this test skips itself;
    // it does its work only when a ChildPeer has started it.
    const QString root = qEnvironmentVariable(kPeerFolderVariable);
    if (root.isEmpty())
        GTEST_SKIP() << "run by the tests that start peers";
    // Process-wide folders are moved below this peer's root before the library is built, so that
    // peers do not share them.
    QMRData::setFolderRoots({QDir(root).filePath("support"), QDir(root).filePath("caches"),
                             QDir(root).filePath("documents"), {}});
    // Static, because the handler captures nothing and still has to see them. stopAt starts empty
    // in a new process, so a restarted child passes the moment at which it was killed without
    // stopping again.
    static std::mutex stopMutex;
    static std::string stopAt;
    CloudSyncTrace::setHandler([](const char *moment) {
        {
            // The lock covers the comparison alone. Held through the endless sleep below, it would
            // also block any other thread that reaches a moment.
            std::lock_guard lock(stopMutex);
            if (stopAt != moment)
                return;
        }
        // This line takes the place of the command's "ok": the thread never goes past the moment,
        // so nothing that follows it in the sync step is done before the kill.
        answer(QStringLiteral("at %1").arg(QString::fromUtf8(moment)));
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    PeerProcess peer(root, qEnvironmentVariable(kStoreFolderVariable));
    answer("started");
    std::string line;
    // Ends on "quit" or when stdin closes, so a child that is still reading commands does not
    // outlive its parent.
    while (std::getline(std::cin, line)) {
        const QString command = QString::fromStdString(line);
        if (command == "quit")
            break;
        if (command.startsWith("stop-at ")) {
            std::lock_guard lock(stopMutex);
            // "stop-at " has 8 characters, so mid(8) leaves the bare name of the moment. Arming
            // does not reach the library; the stop comes during a later command.
            stopAt = command.mid(8).toStdString();
            answer("ok");
            continue;
        }
        answer(peer.run(command));
    }
    // Taken off before peer is destroyed at the end of the scope; an armed moment reached while
    // its destructor settles would otherwise block the exit.
    CloudSyncTrace::setHandler({});
    QMRData::setFolderRoots({});
}

// --- The parent ----------------------------------------------------------------------------------

// A running child peer and its folders.
class ChildPeer
{
public:
    ChildPeer(const QString &root, const QString &storeFolder)
        : m_root(root)
        , m_storeFolder(storeFolder)
    {
        // Becomes the child's XDG_DATA_HOME, so it is made before the process starts.
        QDir().mkpath(QDir(root).filePath("data"));
        start();
    }
    ~ChildPeer() { stop(); }

    QString folder() const { return QDir(m_root).filePath("library"); }
    QString path(const QString &relative) const { return QDir(folder()).filePath(relative); }
    // On a freedesktop system the home Trash is the folder "Trash" below XDG_DATA_HOME, which
    // start() points at "data". Files that this peer deletes can therefore be looked for here,
    // apart from the user's own Trash.
    QString trash() const { return QDir(m_root).filePath("data/Trash"); }

    // Sends a command; the answer line without "@" (empty when the child ended).
    QString send(const QString &command)
    {
        // One command is outstanding at a time, so the next "@" line belongs to it. That may be
        // "at <moment>" in place of a result.
        m_process.write((command + "\n").toUtf8());
        const QString reply = nextAnswer();
        if (qEnvironmentVariableIsSet("VELTO_SYNC_TRACE"))
            std::printf("%s: %s -> %s\n", qPrintable(QDir(m_root).dirName()), qPrintable(command), qPrintable(reply));
        return reply;
    }
    // Sends a command that must succeed.
    void must(const QString &command)
    {
        const QString reply = send(command);
        // A prefix test, since answers such as "ok 1" are successes too. It is a non-fatal check,
        // so the caller goes on after a failure.
        EXPECT_TRUE(reply.startsWith("ok")) << command.toStdString() << ": " << reply.toStdString();
    }
    // Kills the child with SIGKILL and starts it again on its folders.
    void killAndRestart()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        // The dead process has to be reaped before the same QProcess can be started again. The
        // crash exit status then confirms that the signal ended it, not an ordinary exit that
        // would have run the destructors.
        EXPECT_TRUE(m_process.waitForFinished(10000));
        EXPECT_EQ(m_process.exitStatus(), QProcess::CrashExit);
        start();
    }
    // May be called again: a child that is not running is left alone, so the test can stop the
    // peers before it compares folders and the destructor repeats the call harmlessly. A child
    // that does not leave within 30 seconds is killed.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    void start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kPeerFolderVariable, m_root);
        environment.insert(kStoreFolderVariable, m_storeFolder);
        environment.insert("XDG_DATA_HOME", QDir(m_root).filePath("data"));
        m_process.setProcessEnvironment(environment);
        // Stderr passes through to the parent's own, while stdout stays a pipe for the answers.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The filter keeps the child to its one test; without it the child would run the tests of
        // the parent as well.
        m_process.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=LibrarySyncPeerChild.Run"});
        ASSERT_TRUE(m_process.waitForStarted());
        // "started" comes once the PeerProcess has been built. Sync becomes available later, so
        // "ready" is asked again for up to 20 seconds before a test may use the peer.
        ASSERT_EQ(nextAnswer(), "started");
        ASSERT_TRUE(waitFor([this] { return send("ready") == "ok 1"; }, std::chrono::seconds(20)));
    }
    // Reads on until a line starts with "@" and drops the test framework's output in between: "@ok
    // 1" returns "ok 1". Lines already buffered are read before the process state is looked at, so
    // the last answer of a child that has just ended is not lost. The 30 seconds apply to each
    // wait for output, not to the whole call.
    QString nextAnswer()
    {
        for (;;) {
            while (!m_process.canReadLine()) {
                if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(30000))
                    return QString(); // the child ended or hangs
            }
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            if (line.startsWith('@'))
                return line.mid(1);
        }
    }

    const QString m_root;
    const QString m_storeFolder;
    QProcess m_process;
};

class LibrarySyncProcesses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsSet("VELTO_SYNC_KEEP")) {
            // Keeps the folders after the run, so that a failure can be examined on disk.
            m_folder.setAutoRemove(false);
            std::printf("peer folders: %s\n", qPrintable(m_folder.path()));
        }
    }
    // Peers get folders of their own, "peer0", "peer1" and so on, but the same "store" folder,
    // through which they sync. The vector holds pointers, so a returned reference stays valid when
    // more peers are added.
    ChildPeer &addPeer()
    {
        const QString root = m_folder.filePath(QStringLiteral("peer%1").arg(m_peers.size()));
        m_peers.push_back(std::make_unique<ChildPeer>(root, m_folder.filePath("store")));
        return *m_peers.back();
    }
    // Rounds on every peer until all are idle twice in a row.
    void syncUntilIdle(int limit = 60)
    {
        const bool idle = syncPeersUntilIdle(
            int(m_peers.size()),
            [this](int p, bool networkTicks) {
                // When network ticks are asked for, they go before the round, so that the round
                // runs after the engine's network failure handling.
                if (networkTicks)
                    m_peers[size_t(p)]->must("ticks");
                m_peers[size_t(p)]->must("round");
            },
            [this](int p) { return m_peers[size_t(p)]->send("idle") == "ok 1"; }, limit);
        EXPECT_TRUE(idle) << "the peers did not become idle";
    }
    void expectConverged()
    {
        QStringList folders;
        for (auto &peer : m_peers)
            folders.append(peer->folder());
        expectLibrariesConverged(folders);
    }
    // Sends commands to `peer` after "stop-at <moment>" until it stops there, then kills it and
    // starts it again. `step` runs the next command (false: nothing more to try).
    void killAt(ChildPeer &peer, const char *moment, const std::function<QString()> &step)
    {
        // Arms the moment once and then repeats the step, since one round need not reach it. The
        // moment has to fall in the command whose reply the step returns: an earlier must() in the
        // step would take "at <moment>" for a failure, and the blocked child would answer nothing
        // more.
        peer.must(QStringLiteral("stop-at %1").arg(QString::fromUtf8(moment)));
        for (int attempt = 0; attempt < 20; ++attempt) {
            const QString reply = step();
            if (reply == QStringLiteral("at %1").arg(QString::fromUtf8(moment))) {
                peer.killAndRestart();
                // Counts kills made at the intended moment; the tests compare it with the number
                // they planned.
                ++m_kills;
                return;
            }
            // An error, or the empty reply of a child that ended or hangs, stops the attempts at
            // once.
            ASSERT_TRUE(reply.startsWith("ok")) << reply.toStdString();
        }
        ADD_FAILURE() << "the peer never reached " << moment;
    }

    // Declared before m_peers and so destroyed after them: the children are stopped before their
    // folders are removed.
    QTemporaryDir m_folder;
    std::vector<std::unique_ptr<ChildPeer>> m_peers;
    int m_kills = 0;
};

QString encoded(const QByteArray &text)
{
    // Makes a text a single word on a single line of the command protocol: "# a\n" becomes
    // "%23%20a%0A".
    return QString::fromUtf8(text.toPercentEncoding());
}

TEST_F(LibrarySyncProcesses, PeersKilledMidSyncConvergeAfterRestartAndLoseNoText)
{
    // The seed is drawn afresh unless the variable gives one. It is printed and put into failure
    // messages, so the random choices of a failed run can be drawn again.
    const quint32 seed = qEnvironmentVariableIsSet("VELTO_SYNC_SEED") ? qEnvironmentVariable("VELTO_SYNC_SEED").toUInt()
                                                                      : QRandomGenerator::global()->generate();
    std::printf("sync processes seed: %u (VELTO_SYNC_SEED)\n", seed);
    SCOPED_TRACE(QStringLiteral("seed %1").arg(seed).toStdString());
    QRandomGenerator random(seed);
    for (int i = 0; i < 3; ++i)
        addPeer();

    // One counter for all peers, so no two of them ever create a document with the same number.
    qint64 nextDocument = 1700000003000;
    // Goes up with each text, so no two texts are equal and the search at the end cannot mistake
    // one save for another. The first text is "# 1700000003000 v1 by 2".
    int version = 0;
    std::map<qint64, int> liveDocuments; // uuid -> the peer that made it (others learn of it by syncing)
    // The newest text per peer and document; an older one by the same peer is replaced and no
    // longer looked for. Entries stay when a document is deleted, so its text must still turn up,
    // for example in the Trash.
    std::map<std::pair<size_t, qint64>, QByteArray> lastSaved;
    auto create = [&](size_t p) {
        const qint64 uuid = nextDocument++;
        const QByteArray text = QStringLiteral("# %1 v%2 by %3\n").arg(uuid).arg(++version).arg(p).toUtf8();
        m_peers[p]->must(QStringLiteral("new %1 %2").arg(uuid).arg(encoded(text)));
        lastSaved[{p, uuid}] = text;
        liveDocuments[uuid] = int(p);
        return uuid;
    };
    auto edit = [&](size_t p, qint64 uuid) {
        const QByteArray text = QStringLiteral("# %1 v%2 by %3\n").arg(uuid).arg(++version).arg(p).toUtf8();
        const QString reply = m_peers[p]->send(QStringLiteral("save %1 %2").arg(uuid).arg(encoded(text)));
        // Only a confirmed save is recorded; a peer that has not received the document answers
        // with an error and has no text to lose.
        if (reply == "ok")
            lastSaved[{p, uuid}] = text;
        return reply;
    };
    // A few seeded edits on random peers, with rounds between.
    auto scramble = [&](int steps) {
        for (int step = 0; step < steps; ++step) {
            const size_t p = random.bounded(quint32(m_peers.size()));
            ChildPeer &peer = *m_peers[p];
            // Draws 0 to 9: 0 and 1 create, 2 and 3 edit, 4 adds media, 5 metadata, 6 a tag. 7
            // deletes one time in three, about 1 step in 30; otherwise it runs a round, as 8 and 9
            // do.
            const int action = int(random.bounded(10));
            qint64 some = 0;
            if (!liveDocuments.empty()) {
                auto it = liveDocuments.begin();
                // The map is ordered by number, so the same draw over the same documents picks the
                // same one.
                std::advance(it, random.bounded(quint32(liveDocuments.size())));
                some = it->first;
            }
            if (action <= 1 || some == 0) {
                create(p);
            } else if (action <= 3) {
                edit(p, some); // "error" when this peer has not got the document yet
            } else if (action == 4) {
                // Sent without must(), because this peer may not have the document. With just two
                // file names, peers often write the same file and so meet in conflicts.
                peer.send(QStringLiteral("media %1 m%2.png %3").arg(some).arg(random.bounded(2)).arg(++version));
            } else if (action == 5) {
                peer.must(QStringLiteral("metadata meta%1.json %2").arg(random.bounded(2)).arg(++version));
            } else if (action == 6) {
                peer.send(QStringLiteral("tag %1 t%2").arg(some).arg(random.bounded(3)));
            } else if (action == 7 && random.bounded(3) == 0) {
                // The document stays a candidate unless the peer confirms the deletion.
                if (peer.send(QStringLiteral("delete %1").arg(some)) == "ok")
                    liveDocuments.erase(some);
            } else {
                peer.must("round");
            }
        }
    };

    // A queue list file written (here the upload list's first), its journal not yet started: the
    // document saved by the command that wrote it must still reach the others.
    killAt(*m_peers[2], CloudSyncTrace::kQueueRewrite, [&] {
        const qint64 uuid = nextDocument++;
        const QByteArray text = QStringLiteral("# %1 v%2 by 2\n").arg(uuid).arg(++version).toUtf8();
        // Recorded before the command is sent, and not through create(): the stop falls inside
        // "new" itself, so no "ok" ever comes, yet the text is on disk and must survive.
        lastSaved[{2, uuid}] = text;
        liveDocuments[uuid] = 2;
        return m_peers[2]->send(QStringLiteral("new %1 %2").arg(uuid).arg(encoded(text)));
    });
    scramble(30);
    syncUntilIdle();

    // An upload's modify saved by the store, its reply never heard.
    killAt(*m_peers[0], CloudSyncTrace::kUploadModify, [&] {
        // A new document in each attempt gives the round something to upload.
        create(0);
        return m_peers[0]->send("round");
    });
    scramble(15);
    // The upload list just taken into flight.
    killAt(*m_peers[1], CloudSyncTrace::kQueueTaken, [&] {
        create(1);
        return m_peers[1]->send("round");
    });
    syncUntilIdle();
    // Texts replaced, their rows not yet written.
    killAt(*m_peers[2], CloudSyncTrace::kTextBeforeRow, [&] {
        // The sync just before has brought this document to every peer. Peer 0 changes it and
        // sends it, so the round of peer 2 has a newer text to put in place of its own.
        const qint64 uuid = liveDocuments.begin()->first;
        edit(0, uuid);
        m_peers[0]->must("round");
        return m_peers[2]->send("round");
    });
    scramble(15);
    // Between batches of a long fetch.
    killAt(*m_peers[1], CloudSyncTrace::kFetchBatch, [&] {
        // 2 * 4 = 8 new documents, twice the batch size, so the fetch by peer 1 has a boundary
        // between batches at which to stop.
        for (int i = 0; i < 2 * kChangesBatchSize; ++i)
            create(2);
        m_peers[2]->must("round");
        return m_peers[1]->send("round");
    });
    // A media comparison about to upload.
    killAt(*m_peers[0], CloudSyncTrace::kMediaComparison, [&] {
        const qint64 uuid = create(0);
        m_peers[0]->must(QStringLiteral("media %1 p.png %2").arg(uuid).arg(++version));
        return m_peers[0]->send("round");
    });
    scramble(20);
    syncUntilIdle();
    // One for each killAt() above.
    EXPECT_EQ(m_kills, 6);

    // Stopped first, so that no process is writing while the folders are compared.
    for (auto &peer : m_peers)
        peer->stop();
    expectConverged();
    for (const auto &[key, text] : lastSaved) {
        // Looked for on the peer that saved it, not anywhere: a text that lost a conflict must
        // still be in that peer's documents, versions or Trash.
        ChildPeer &peer = *m_peers[key.first];
        EXPECT_TRUE(textIsInFolders({peer.path("docs"), peer.path("versions"), peer.trash()}, text))
            << "peer " << key.first << " lost " << text.constData();
    }
}

// A change whose transaction was committed, killed before its records reached the queues, is
// sent after the restart; a deletion killed before its commit is not (it never happened here and
// must not delete the other machine's copy).
TEST_F(LibrarySyncProcesses, AChangeKilledBetweenItsCommitAndItsQueueingIsSentAfterTheRestart)
{
    ChildPeer &writer = addPeer();
    ChildPeer &reader = addPeer();
    // The cases below share these five documents: the first is deleted, the second saved and
    // copied, the third tagged, and the last two meet the changes cut off before their commit.
    // Numbers from first + 10 on are free for new documents.
    const qint64 first = 1700000007000;
    for (qint64 uuid = first; uuid < first + 5; ++uuid)
        writer.must(QStringLiteral("new %1 %2").arg(uuid).arg(encoded(QStringLiteral("# %1\n").arg(uuid).toUtf8())));
    // The source of the copies below, with an image.
    writer.must(QStringLiteral("media %1 c.png %2").arg(first + 1).arg(encoded("an image")));
    syncUntilIdle();

    // Reads the peer's database file directly while the child runs; the result is 1 if the row
    // exists and 0 if not.
    auto rowOf = [](ChildPeer &peer, qint64 uuid) {
        return queryColumn(QMRLibraryHelper::mainLibraryDBFileURL(peer.folder()),
                           QStringLiteral("SELECT uuid FROM article WHERE uuid=%1").arg(uuid))
            .size();
    };
    auto tagsOf = [](ChildPeer &peer, qint64 uuid) {
        return queryColumn(QMRLibraryHelper::mainLibraryDBFileURL(peer.folder()),
                           QStringLiteral("SELECT tag.name FROM tag_article JOIN tag ON tag.uuid = tag_article.rid "
                                          "WHERE tag_article.aid=%1")
                               .arg(uuid));
    };
    // The document whose text is `text` on `peer` (0: none).
    auto documentWithText = [](ChildPeer &peer, const QByteArray &text) {
        // A copy gets its number from the library and not from the command, so it is found by its
        // full text, and the file name gives the number.
        const QDir docs(peer.path("docs"));
        for (const QString &name : docs.entryList({"*.md"}, QDir::Files))
            if (readFile(docs.filePath(name)) == text)
                return QFileInfo(name).completeBaseName().toLongLong();
        return qint64(0);
    };
    // A copy with the text `text` reached the reader, with its image.
    auto expectCopyArrived = [&](const QByteArray &text) {
        const qint64 copy = documentWithText(writer, text);
        // Also catches the 0 that stands for no document found.
        ASSERT_GT(copy, first + 1) << "no copy on the writer";
        EXPECT_EQ(rowOf(writer, copy), 1) << "the copy's text was not registered";
        EXPECT_EQ(readFile(reader.path(QStringLiteral("docs/%1.md").arg(copy))), text);
        // The image is expected in the folder of the copy's own number, so media of the source
        // that arrived earlier do not satisfy this.
        EXPECT_EQ(readFile(reader.path(QStringLiteral("docs/media/%1/c.png").arg(copy))), QByteArray("an image"))
            << "the copy's media were never sent";
    };
    const QByteArray savedText = "# saved just before the kill\n";
    const QByteArray newText = "# made just before the kill\n";
    struct Case
    {
        const char *what;
        const char *moment;
        QString command;
        // Runs after the restart and the sync that follows it, so it sees what recovery made of
        // the cut-off command.
        std::function<void()> expect;
    };
    // The cases run in order on the same two peers, and later ones build on earlier ones: the
    // document at first + 1 is saved twice before it is copied. A copy's text is given in its
    // command, so it does not depend on those saves.
    const Case cases[] = {
        {"a deletion, committed", CloudSyncTrace::kChangeCommitted, QStringLiteral("delete %1").arg(first),
         [&] {
             EXPECT_EQ(rowOf(writer, first), 0);
             EXPECT_EQ(rowOf(reader, first), 0) << "the deletion was never sent";
             EXPECT_FALSE(QFile::exists(reader.path(QStringLiteral("docs/%1.md").arg(first))));
         }},
        {"a save, committed", CloudSyncTrace::kChangeCommitted,
         QStringLiteral("save %1 %2").arg(first + 1).arg(encoded(savedText)),
         [&] { EXPECT_EQ(readFile(reader.path(QStringLiteral("docs/%1.md").arg(first + 1))), savedText); }},
        {"a new document, committed", CloudSyncTrace::kChangeCommitted,
         QStringLiteral("new %1 %2").arg(first + 10).arg(encoded(newText)),
         [&] { EXPECT_EQ(readFile(reader.path(QStringLiteral("docs/%1.md").arg(first + 10))), newText); }},
        {"a tag, committed", CloudSyncTrace::kChangeCommitted, QStringLiteral("tag %1 kept").arg(first + 2),
         [&] { EXPECT_EQ(tagsOf(reader, first + 2), QStringList{"kept"}); }},
        {"a new document, killed between its text and its row", CloudSyncTrace::kTextWritten,
         QStringLiteral("new %1 %2").arg(first + 11).arg(encoded(newText)),
         [&] {
             // The kill came before the row was written, so a row here shows that the restarted
             // peer registered the file it found.
             EXPECT_EQ(rowOf(writer, first + 11), 1) << "the text file was not registered";
             EXPECT_EQ(readFile(reader.path(QStringLiteral("docs/%1.md").arg(first + 11))), newText);
         }},
        {"a save, killed between its text and its row", CloudSyncTrace::kTextWritten,
         QStringLiteral("save %1 %2").arg(first + 1).arg(encoded(QByteArray("# written, row not saved\n"))),
         [&] {
             EXPECT_EQ(readFile(reader.path(QStringLiteral("docs/%1.md").arg(first + 1))),
                       QByteArray("# written, row not saved\n"));
         }},
        {"a quick note, killed between its text and its row", CloudSyncTrace::kTextWritten,
         QStringLiteral("quick-note %1").arg(first + 12),
         [&] {
             // The library writes the note's text itself, so there is no known text to expect; the
             // two peers are compared with each other. That alone would not show that the file
             // arrived, hence the separate existence check.
             const QString file = QStringLiteral("docs/%1.md").arg(first + 12);
             EXPECT_EQ(rowOf(writer, first + 12), 1) << "the quick note's file was not registered";
             EXPECT_TRUE(QFile::exists(reader.path(file)));
             EXPECT_EQ(readFile(reader.path(file)), readFile(writer.path(file)));
         }},
        {"a copy, killed between its text and its row", CloudSyncTrace::kTextWritten,
         QStringLiteral("copy %1 %2").arg(first + 1).arg(encoded("# copied, row not saved\n")),
         [&] { expectCopyArrived("# copied, row not saved\n"); }},
        {"a copy, committed", CloudSyncTrace::kChangeCommitted,
         QStringLiteral("copy %1 %2").arg(first + 1).arg(encoded("# copied and committed\n")),
         [&] { expectCopyArrived("# copied and committed\n"); }},
        {"a deletion cut off before its commit", CloudSyncTrace::kChangeHeld, QStringLiteral("delete %1").arg(first + 3),
         [&] {
             // Both rows have to be there: the writer's because the deletion was never committed,
             // the reader's because none may have been sent.
             EXPECT_EQ(rowOf(writer, first + 3), 1);
             EXPECT_EQ(rowOf(reader, first + 3), 1) << "a deletion that never happened was sent";
         }},
        {"a save cut off before its commit", CloudSyncTrace::kChangeHeld,
         QStringLiteral("save %1 %2").arg(first + 4).arg(encoded(savedText)),
         [&] {
             // Asks for agreement and not for a particular text: whether the writer ends with the
             // old text or the new one, the reader must hold the same.
             const QString file = QStringLiteral("docs/%1.md").arg(first + 4);
             EXPECT_EQ(readFile(reader.path(file)), readFile(writer.path(file)));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        killAt(writer, c.moment, [&] { return writer.send(c.command); });
        syncUntilIdle();
        c.expect();
        // Beyond the case's own check, the synced tables of both peers must match row for row,
        // which catches side effects on other documents. Joined into one string, a failure shows
        // the differing rows.
        EXPECT_EQ(syncedTableRows(QMRLibraryHelper::mainLibraryDBFileURL(writer.folder())).join('\n').toStdString(),
                  syncedTableRows(QMRLibraryHelper::mainLibraryDBFileURL(reader.folder())).join('\n').toStdString());
    }
    // A case that never reached its moment would leave the count short.
    EXPECT_EQ(m_kills, int(std::size(cases)));
}

} // namespace
