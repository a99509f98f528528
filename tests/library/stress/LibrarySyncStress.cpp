// Libraries as the application runs them (real timers, change-feed pushes), each in a process of
// its own, on one CouchDB-protocol server started here, reached through a proxy that can delay
// and drop connections. Every library edits shared documents on its own every 250 ms (texts,
// deletes, tags, category moves, images) while the test kills libraries with SIGKILL, restarts
// the server and makes the link slow and lossy; then the edits stop, the faults end, and the
// libraries must settle by themselves into the same documents, texts, categories, tags and images
// as the server, without a deleted document coming back that nobody edited later, and without
// losing a text.

#include "library/sync/LibrarySyncTestSupport.h"

#include "common/TestSupport.h"
#include "foundation/data/QMRData.h"
#include "foundation/settings/MyPreferences.h"
#include "library/LibraryDocumentFiles.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBCat.h"
#include "library/sync/CloudSyncTrace.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/TimerDriver.h"
#include "platform/UserDefaults.h"
#include "platform/cloud/CouchCloudStore.h"
#include "platform/cloud/CouchPeerSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace velto::test;
using velto::platform::Dispatch;
using velto::platform::Files;
using velto::test::cloud::CouchPeer;

const char *const kRootVariable = "VELTO_STRESS_ROOT";
const char *const kServerVariable = "VELTO_STRESS_SERVER";
const char *const kUserVariable = "VELTO_STRESS_USER";
const char *const kPeerVariable = "VELTO_STRESS_PEER";
const char *const kSeedVariable = "VELTO_STRESS_SEED";
constexpr int kEditIntervalMs = 250;
// The documents every library edits: made by library 0 at the start; more come as the run goes.
constexpr qint64 kFirstShared = 1700000900000;
constexpr int kShared = 6;
const QList<qint64> kCategories{901, 902, 903};

// Answers go to stdout as lines starting with "@", apart from the test framework's own output.
void answer(const QString &line)
{
    std::printf("@%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// --- The child: one machine ----------------------------------------------------------------------

// A library wired as the application wires it, on folders below `root` that outlive the process.
// It writes a journal of its edits: "intent" before an edit, "saved" after, so the parent can tell
// what it meant and what it did, even across a SIGKILL.
class StressMachine
{
public:
    StressMachine(const QString &root, const CouchAccount &account, int peer, quint32 seed)
        : m_root(root)
        , m_peer(peer)
        , m_random(seed)
        , m_journal(QDir(root).filePath("journal.txt"))
    {
        m_reachability.updateReachability(QNetworkInformation::Reachability::Online);
        m_prfs.setIsLibraryStoreIniCloud(true);
        QDir().mkpath(library());
        if (!QMRLibraryHelper::checkDBIsOKWithLibraryURL(library()))
            QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(library());
        m_journal.open(QIODevice::Append | QIODevice::WriteOnly);
        CouchCloudStoreOptions options;
        options.requestTimeout = std::chrono::milliseconds(8000);
        options.longPollTimeout = std::chrono::milliseconds(10000);
        m_store = std::make_unique<CouchCloudStore>(account, &m_databaseCenter, options);
        m_queues = std::make_unique<QMRWaitForSyncData>(QDir(m_root).filePath("queues"));
        m_helper = std::make_unique<QMRLibraryHelper>(m_prfs);
        m_helper->setMainLibraryURL(QUrl::fromLocalFile(library()));
        m_helper->setupCloudSync(CloudSyncServices{*m_helper, *m_store, *m_queues, m_prfs, m_defaults, m_center,
                                                   velto::platform::TimerDriver::mainLoop(), m_reachability});
        // As the application: a push fetches the zone's changes; at start, what is owed goes first.
        m_pushObserver = wirePushesAsTheApplication(m_databaseCenter, *m_helper);
        m_helper->cloudKitAddNowSyncAndErrorSyncToWaitForSyncQueue();
        m_helper->cloudKitSyncZoneChangedWithCompletion({});
        QObject::connect(&m_editTimer, &QTimer::timeout, [this] { editOnce(); });
    }
    ~StressMachine()
    {
        m_editTimer.stop();
        m_helper->cloudSync()->stopTimers();
        m_store->waitForOperations();
        QCoreApplication::sendPostedEvents();
        m_helper.reset();
        m_store.reset();
    }

    void setEditing(bool on)
    {
        if (on)
            m_editTimer.start(kEditIntervalMs);
        else
            m_editTimer.stop();
    }
    bool isIdle()
    {
        return m_queues->syncDataArr().isEmpty() && m_queues->nowSyncingDataArr().isEmpty() &&
               m_queues->waitForDeleteDataArr().isEmpty() && m_queues->syncErrorDataArr().isEmpty() &&
               !m_helper->cloudSync()->cloudKitIsSyncingNow() && m_helper->cloudSync()->state().isCloudKitSyncAvailable;
    }
    // The engine's state and queues, for a failure's message.
    QString describe() { return describeSyncState(*m_helper, *m_queues); }
    // What converged libraries hold alike, in one line.
    QString digest()
    {
        const QString database = QMRLibraryHelper::mainLibraryDBFileURL(library());
        const QByteArray all = (syncedTableRows(database) + filesWithDigests(QDir(library()).filePath("docs"))).join('\n').toUtf8();
        return QString::fromLatin1(QCryptographicHash::hash(all, QCryptographicHash::Sha1).toHex());
    }

private:
    QString library() const { return QDir(m_root).filePath("library"); }
    QString path(const QString &relative) const { return QDir(library()).filePath(relative); }
    void journal(const QString &line)
    {
        m_journal.write((line + '\n').toUtf8());
        m_journal.flush();
    }
    qint64 nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

    void saveText(QMRDBManager &db, qint64 uuid, bool isNew)
    {
        const QByteArray text =
            QStringLiteral("# %1 v%2 by %3 at %4\n").arg(uuid).arg(++m_version).arg(m_peer).arg(nowMs()).toUtf8();
        QMRDBArticle article;
        if (!isNew) {
            // Deleted by an incoming change since the document was picked.
            const auto stored = db.itemDBArticleWithUUID(uuid);
            if (!stored)
                return;
            article = *stored;
        }
        journal(QStringLiteral("intent %1 %2 %3").arg(uuid).arg(nowMs()).arg(QString::fromLatin1(text.toPercentEncoding())));
        // As the editor and the new-document command save: the library holds the text write's
        // intent until the row is saved, so a stop in between still registers and sends the text.
        // The text replaces the file in one rename, as the editor writes it: a kill during an
        // in-place write would leave an empty file where the last saved text was.
        const QString file = path(QStringLiteral("docs/%1.md").arg(uuid));
        if (!velto::library::writeDocumentText(db, uuid, file, isNew, [&] { return Files::writeAtomically(file, text); }))
            return;
        article.uuid = uuid;
        article.state = 1;
        article.dateModif = QDateTime::currentSecsSinceEpoch();
        if (isNew)
            article.dateAdd = article.dateModif;
        // As the editor saves: a document deleted meanwhile takes the text just written along to
        // the Trash.
        const bool ok = isNew ? db.insertItemDBArticle(article)
                              : velto::library::saveDocumentRowAfterText(db, QDir(path("docs")), article, text) ==
                                    velto::library::DocumentRowSave::Saved;
        if (!ok)
            db.dropDocumentTextWrite(uuid);
        if (ok)
            journal(QStringLiteral("saved %1 %2 %3").arg(uuid).arg(nowMs()).arg(QString::fromLatin1(text.toPercentEncoding())));
    }

    void editOnce()
    {
        const auto manager = m_helper->mainLibraryDBManager();
        if (!manager)
            return;
        QMRDBManager &db = *manager;
        // The shared documents are made once per run, not again after a restart (a document
        // deleted since stays deleted).
        const QString sharedMade = QDir(m_root).filePath("shared-made");
        if (m_peer == 0 && !QFile::exists(sharedMade)) {
            writeFile(sharedMade, "1");
            for (qint64 cat : kCategories) {
                if (db.itemDBCatWithUUID(cat))
                    continue;
                QMRDBCat made;
                made.uuid = cat;
                made.name = QStringLiteral("Category %1").arg(cat);
                db.insertItemDBCat(made);
            }
            for (int i = 0; i < kShared; ++i)
                if (!db.itemDBArticleWithUUID(kFirstShared + i))
                    saveText(db, kFirstShared + i, true);
            return;
        }
        QList<qint64> documents;
        for (const QString &uuid : queryColumn(QMRLibraryHelper::mainLibraryDBFileURL(library()), "SELECT uuid FROM article"))
            documents.append(uuid.toLongLong());
        const int action = int(m_random.bounded(20));
        const qint64 some = documents.isEmpty() ? 0 : documents.at(m_random.bounded(int(documents.size())));
        if (action < 2 || some == 0) {
            // New: unique across machines and restarts.
            const qint64 uuid = 1700001000000 + qint64(m_peer) * 100000000 + (nowMs() % 100000000);
            if (!db.itemDBArticleWithUUID(uuid))
                saveText(db, uuid, true);
        } else if (action < 11) {
            saveText(db, some, false);
        } else if (action == 11 && documents.size() > 4) {
            // As the document list deletes: the files go to the Trash first, the row only then.
            const qint64 at = nowMs();
            if (m_helper->deleteLibraryDocumentAndMediaByUUID(some).isEmpty() && db.deleteDBArticle(some))
                journal(QStringLiteral("delete %1 %2").arg(some).arg(at));
        } else if (action < 14) {
            const QString tag = QStringLiteral("t%1").arg(m_random.bounded(4));
            qCDebug(lcCloudSync) << "edit: document" << some << "tagged" << tag;
            db.updateDBArticleWithTagNames(some, {tag});
        } else if (action < 16) {
            const qint64 cat = kCategories.at(m_random.bounded(int(kCategories.size())));
            qCDebug(lcCloudSync) << "edit: document" << some << "moved to" << cat;
            if (db.itemDBCatWithUUID(cat))
                db.updateDBArticleWithCatIIDS(some, {cat});
        } else if (action < 18) {
            // Unique content, also across restarts (the version count starts again): two files of
            // one content in one document share one cloud record, which names only one of them.
            const QString name = QStringLiteral("i%1.png").arg(m_random.bounded(2));
            if (writeFile(path(QStringLiteral("docs/media/%1/%2").arg(some).arg(name)),
                          QStringLiteral("image %1 v%2 by %3 at %4").arg(some).arg(++m_version).arg(m_peer).arg(nowMs()).toUtf8()))
                m_center.post(kQMRLibrarySyncItemAddNotification, nullptr,
                              {{"type", "media"}, {"op", "changed"}, {"data", QVariantMap{{"aid", some}}}});
        }
        // Otherwise nothing this time.
    }

    const QString m_root;
    const int m_peer;
    QRandomGenerator m_random;
    QFile m_journal;
    int m_version = 0;
    velto::platform::UserDefaults m_defaults{QDir(m_root).filePath("defaults.json")};
    velto::platform::NotificationCenter m_center;
    velto::platform::NotificationCenter m_databaseCenter;
    MyPreferences m_prfs{m_defaults, QStringLiteral("4.0.0"), m_center};
    velto::platform::NetworkReachability m_reachability;
    std::unique_ptr<CouchCloudStore> m_store;
    std::unique_ptr<QMRWaitForSyncData> m_queues;
    std::unique_ptr<QMRLibraryHelper> m_helper;
    velto::platform::ScopedObserver m_pushObserver;
    QTimer m_editTimer;
};

// The machine's sync log ("sync.log" in its folder, appended across restarts): what sync decided,
// record by record, with the edits of links made here, each line with the time in ms.
QFile *syncLogFile = nullptr;

void writeSyncLog(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    static std::mutex mutex;
    const QByteArray line = QStringLiteral("%1 %2 %3\n")
                                .arg(QDateTime::currentMSecsSinceEpoch())
                                .arg(QString::fromLatin1(context.category ? context.category : "-"), message)
                                .toUtf8();
    std::lock_guard lock(mutex);
    if (syncLogFile) {
        syncLogFile->write(line);
        syncLogFile->flush();
    }
}

// The child: commands on stdin ("edit 1|0", "idle", "state", "digest", "quit"), answered on stdout.
TEST(LibrarySyncStressChild, Run)
{
    const QString root = qEnvironmentVariable(kRootVariable);
    if (root.isEmpty())
        GTEST_SKIP() << "run by the stress test";
    QFile log(QDir(root).filePath("sync.log"));
    if (log.open(QIODevice::Append | QIODevice::WriteOnly)) {
        syncLogFile = &log;
        qInstallMessageHandler(writeSyncLog);
        QLoggingCategory::setFilterRules(QStringLiteral("velto.sync*.debug=true"));
        qCDebug(lcCloudSync) << "started";
    }
    QMRData::setFolderRoots({QDir(root).filePath("support"), QDir(root).filePath("caches"),
                             QDir(root).filePath("documents"), {}});
    const QStringList server = qEnvironmentVariable(kServerVariable).split(' ');
    const CouchAccount account{QUrl(server.value(0)), qEnvironmentVariable(kUserVariable), server.value(1)};
    const int peer = qEnvironmentVariableIntValue(kPeerVariable);
    const quint32 seed = qEnvironmentVariable(kSeedVariable).toUInt() + quint32(QDateTime::currentMSecsSinceEpoch() % 1000);
    auto machine = std::make_unique<StressMachine>(root, account, peer, seed);
    // Standard input is read on a thread of its own; each line is handled on the main thread.
    std::thread reader([raw = machine.get()] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString command = QString::fromStdString(line);
            Dispatch::mainAsync([raw, command] {
                if (command == "edit 1" || command == "edit 0") {
                    raw->setEditing(command.endsWith('1'));
                    answer("ok");
                } else if (command == "idle") {
                    answer(raw->isIdle() ? "ok 1" : "ok 0");
                } else if (command == "state") {
                    answer("ok " + raw->describe());
                } else if (command == "digest") {
                    answer("ok " + raw->digest());
                } else if (command == "quit") {
                    QCoreApplication::exit(0);
                } else {
                    answer("error unknown command");
                }
            });
            if (command == "quit")
                return;
        }
        Dispatch::mainAsync([] { QCoreApplication::exit(0); });
    });
    answer("started");
    QCoreApplication::exec();
    reader.join();
    machine.reset();
    QMRData::setFolderRoots({});
    qInstallMessageHandler(nullptr);
    syncLogFile = nullptr;
}

// --- The parent ----------------------------------------------------------------------------------

// A running child machine and its folders.
class ChildMachine
{
public:
    ChildMachine(const QString &root, int peer, const QStringList &environment)
        : m_root(root), m_peer(peer), m_environment(environment)
    {
        QDir().mkpath(QDir(root).filePath("data"));
        launch();
    }
    ~ChildMachine() { stop(); }

    QString folder() const { return QDir(m_root).filePath("library"); }
    QString path(const QString &relative) const { return QDir(folder()).filePath(relative); }
    QString trash() const { return QDir(m_root).filePath("data/Trash"); }
    QString journal() const { return QDir(m_root).filePath("journal.txt"); }

    QString send(const QString &command)
    {
        m_process.write((command + "\n").toUtf8());
        return nextAnswer();
    }
    void kill()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(10000);
    }
    void start()
    {
        launch();
        awaitStarted();
    }
    // The machines of a run start side by side: launched first, then each awaited.
    void launch()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &pair : m_environment)
            environment.insert(pair.section('=', 0, 0), pair.section('=', 1));
        environment.insert(kRootVariable, m_root);
        environment.insert(kPeerVariable, QString::number(m_peer));
        environment.insert("XDG_DATA_HOME", QDir(m_root).filePath("data"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=LibrarySyncStressChild.Run"});
    }
    void awaitStarted()
    {
        ASSERT_TRUE(m_process.waitForStarted());
        ASSERT_EQ(nextAnswer(), "started");
    }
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
    QString nextAnswer()
    {
        for (;;) {
            while (!m_process.canReadLine()) {
                if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(30000))
                    return QString();
            }
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            if (line.startsWith('@'))
                return line.mid(1);
        }
    }

    const QString m_root;
    const int m_peer;
    const QStringList m_environment;
    QProcess m_process;
};

// The proxy between the machines and the server.
class FaultyProxy
{
public:
    // Started before the server is: a loaded machine can take many seconds to start the
    // interpreter, and as long again to start the server. It forwards once told the server's port.
    explicit FaultyProxy(quint32 seed)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"), {QStringLiteral(VELTO_STRESS_PROXY), QStringLiteral("0"), QString::number(seed)});
    }
    // Waits for the proxy's port, then points it at the server's.
    void forwardTo(quint16 target)
    {
        QElapsedTimer waited;
        waited.start();
        if (!m_process.waitForStarted(60000))
            return;
        while (!m_process.canReadLine() && waited.elapsed() < 60000 && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(1000);
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (line.startsWith("PORT ")) {
            m_port = quint16(line.mid(5).toUInt());
            command(QStringLiteral("target %1").arg(target));
        }
    }
    ~FaultyProxy()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    quint16 port() const { return m_port; }
    void command(const QString &line)
    {
        m_process.write((line + "\n").toUtf8());
        QElapsedTimer waited;
        waited.start();
        while (!m_process.canReadLine() && waited.elapsed() < 30000 && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(1000);
        m_process.readLine();
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

struct JournalEntry
{
    QString kind; // intent, saved, delete
    qint64 uuid = 0;
    qint64 ms = 0;
    QByteArray text;
};

QList<JournalEntry> readJournal(const QString &path)
{
    QList<JournalEntry> entries;
    for (const QByteArray &line : readFile(path).split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() < 3)
            continue;
        entries.append({QString::fromLatin1(words.at(0)), words.at(1).toLongLong(), words.at(2).toLongLong(),
                        words.size() > 3 ? QByteArray::fromPercentEncoding(words.at(3)) : QByteArray()});
    }
    return entries;
}

TEST(LibrarySyncStress, ThreeMachinesUnderFaultsSettleIntoTheSameLibraryAndLoseNothing)
{
    QElapsedTimer whole;
    whole.start();
    const quint32 seed = qEnvironmentVariableIsSet("VELTO_SYNC_SEED") ? qEnvironmentVariable("VELTO_SYNC_SEED").toUInt()
                                                                      : QRandomGenerator::global()->generate();
    std::printf("sync stress seed: %u (VELTO_SYNC_SEED)\n", seed);
    QRandomGenerator random(seed);
    FaultyProxy proxy(seed);
    CouchPeer server(CouchPeer::Storage::Disk);
    if (!server.isRunning())
        GTEST_SKIP() << server.startError().toStdString();
    const qint64 serverMs = whole.elapsed();
    const QString user = QStringLiteral("stress");
    const QString secret = QStringLiteral("stress-secret");
    ASSERT_TRUE(server.addAdministrator(user, secret));
    proxy.forwardTo(quint16(server.baseUrl().port()));
    ASSERT_NE(proxy.port(), 0) << "the proxy did not start";
    const qint64 proxyMs = whole.elapsed();
    QTemporaryDir folder;
    if (qEnvironmentVariableIsSet("VELTO_SYNC_KEEP")) {
        folder.setAutoRemove(false);
        std::printf("machine folders: %s\n", qPrintable(folder.path()));
    }
    const QStringList environment{
        QStringLiteral("%1=http://127.0.0.1:%2 %3").arg(kServerVariable).arg(proxy.port()).arg(secret),
        QStringLiteral("%1=%2").arg(kUserVariable, user), QStringLiteral("%1=%2").arg(kSeedVariable).arg(seed)};
    std::vector<std::unique_ptr<ChildMachine>> machines;
    for (int i = 0; i < 3; ++i)
        machines.push_back(std::make_unique<ChildMachine>(folder.filePath(QStringLiteral("machine%1").arg(i)), i, environment));
    for (auto &machine : machines)
        machine->awaitStarted();
    auto editing = [&](bool on) {
        for (auto &machine : machines)
            EXPECT_EQ(machine->send(on ? "edit 1" : "edit 0"), "ok");
    };
    auto wait = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    auto killAndRestart = [&](ChildMachine &machine) {
        machine.kill();
        wait(500 + int(random.bounded(2500)));
        machine.start();
        EXPECT_EQ(machine.send("edit 1"), "ok");
    };

    const qint64 startedMs = whole.elapsed();
    QElapsedTimer run;
    run.start();
    editing(true);
    wait(10000);
    // Kills at random moments.
    for (int i = 0; i < 3; ++i) {
        killAndRestart(*machines[random.bounded(3)]);
        wait(2000 + int(random.bounded(3000)));
    }
    // The server dies and comes back.
    server.killHard();
    wait(4000);
    ASSERT_TRUE(server.restart());
    wait(6000);
    // A slow, lossy link.
    proxy.command("faults 800 10");
    wait(12000);
    killAndRestart(*machines[random.bounded(3)]);
    wait(4000);
    proxy.command("clear");
    wait(3000);
    editing(false);
    const qint64 editedMs = run.elapsed();

    // Settling, without any action: the machines' own timers and pushes.
    QElapsedTimer settling;
    settling.start();
    bool settled = false;
    int quiet = 0;
    // Each round: when it ended, which machines were idle, how many different libraries.
    QStringList rounds;
    // At most 90 s, and never past the point where the checks below could not finish within the
    // test's time limit (180 s): a run that does not settle says why instead of being cut off.
    const qint64 settlingLimitMs = std::min<qint64>(90000, 165000 - whole.elapsed());
    while (!settled && settling.elapsed() < settlingLimitMs) {
        wait(1000);
        bool idle = true;
        QString idleMachines;
        QSet<QString> digests;
        for (auto &machine : machines) {
            const bool machineIdle = machine->send("idle") == "ok 1";
            idleMachines += machineIdle ? '1' : '0';
            idle = machineIdle && idle;
            digests.insert(machine->send("digest"));
        }
        rounds.append(QStringLiteral("%1 s %2 %3").arg(settling.elapsed() / 1000.0, 0, 'f', 1).arg(idleMachines).arg(digests.size()));
        quiet = idle && digests.size() == 1 ? quiet + 1 : 0;
        settled = quiet >= 3;
    }
    std::printf("settling rounds (time, idle machines, libraries): %s\n", qPrintable(rounds.join(QStringLiteral("; "))));
    std::printf("edited for %.1f s, settled after %.1f s\n", editedMs / 1000.0, settling.elapsed() / 1000.0);
    if (!settled) {
        std::string states;
        for (size_t m = 0; m < machines.size(); ++m)
            states += "\nmachine " + std::to_string(m) + ": " + machines[m]->send("state").toStdString() + ", " +
                      machines[m]->send("digest").toStdString();
        ADD_FAILURE() << "the machines did not settle into one library" << states;
    }
    QElapsedTimer stopping;
    stopping.start();
    for (auto &machine : machines)
        machine->stop();
    std::printf("server, proxy and machines started in %.1f s (server after %.1f s, proxy after %.1f s), machines "
                "stopped in %.1f s\n",
                startedMs / 1000.0, serverMs / 1000.0, proxyMs / 1000.0, stopping.elapsed() / 1000.0);

    QStringList folders;
    for (auto &machine : machines)
        folders.append(machine->folder());
    expectLibrariesConverged(folders);

    // The server holds what the libraries hold.
    velto::platform::NotificationCenter center;
    CouchCloudStore store(CouchAccount{server.baseUrl(), user, secret}, &center);
    const QHash<QString, CloudRecordSnapshot> records = cloudRecords(store);
    store.waitForOperations();
    const QString database = QMRLibraryHelper::mainLibraryDBFileURL(folders.first());
    QStringList libraryNames;
    for (const QString &uuid : queryColumn(database, "SELECT uuid FROM article"))
        libraryNames.append("article-" + uuid);
    for (const QString &uuid : queryColumn(database, "SELECT uuid FROM tag"))
        libraryNames.append("tag-" + uuid);
    for (const QString &pair : queryColumn(database, "SELECT rid || '-' || aid FROM tag_article"))
        libraryNames.append("tag_art-" + pair);
    for (const QString &pair : queryColumn(database, "SELECT rid || '-' || aid FROM cat_article"))
        libraryNames.append("cat_art-" + pair);
    QStringList serverNames;
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        if (it->recordType == CloudRecordType::kDocs || it->recordType == CloudRecordType::kTags ||
            it->recordType == CloudRecordType::kTagsDocs || it->recordType == CloudRecordType::kCatsDocs)
            serverNames.append(it.key());
    libraryNames.sort();
    serverNames.sort();
    EXPECT_EQ(libraryNames.join('\n').toStdString(), serverNames.join('\n').toStdString());
    // Every document's text on the server is the libraries' text.
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        if (it->recordType != CloudRecordType::kDocs)
            continue;
        const QString file = QDir(folders.first()).filePath("docs/" + it.key().mid(8) + ".md");
        EXPECT_EQ(it->assetDigests.value(CloudRecordField::kDocAsset), Files::sha1Hex(file).value_or(QString()))
            << it.key().toStdString();
    }
    // Same-named tags are one tag.
    const QStringList tagNames = queryColumn(database, "SELECT lower(name) FROM tag");
    EXPECT_EQ(QSet<QString>(tagNames.cbegin(), tagNames.cend()).size(), tagNames.size()) << tagNames.join(',').toStdString();

    // No edit lost: each machine's last saved text of each document is in a library, its versions
    // or a Trash. No deleted document came back unless someone edited it after the deletion.
    QStringList places;
    for (auto &machine : machines)
        places << machine->path("docs") << machine->path("versions") << machine->trash();
    // A machine killed between writing a text and saving its row leaves an intent with no save
    // after it: that text, written over the last saved one, is the one to find.
    std::map<std::pair<int, qint64>, QByteArray> lastSaved;
    std::map<std::pair<int, qint64>, QByteArray> unfinished;
    std::map<qint64, qint64> lastIntent;
    std::map<qint64, qint64> deletedAt;
    int edits = 0;
    for (size_t m = 0; m < machines.size(); ++m) {
        for (const JournalEntry &entry : readJournal(machines[m]->journal())) {
            if (entry.kind == "saved") {
                lastSaved[{int(m), entry.uuid}] = entry.text;
                unfinished.erase({int(m), entry.uuid});
                ++edits;
            } else if (entry.kind == "intent") {
                lastIntent[entry.uuid] = std::max(lastIntent[entry.uuid], entry.ms);
                unfinished[{int(m), entry.uuid}] = entry.text;
            } else if (entry.kind == "delete") {
                deletedAt[entry.uuid] = std::max(deletedAt[entry.uuid], entry.ms);
            }
        }
    }
    std::printf("%d texts saved, %zu documents deleted\n", edits, deletedAt.size());
    // Every file's content in those places, read once for all the texts looked for.
    QSet<QByteArray> contents;
    for (const QString &place : std::as_const(places)) {
        QDirIterator it(place, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            contents.insert(readFile(it.next()));
    }
    for (const auto &[key, text] : lastSaved) {
        const auto later = unfinished.find(key);
        EXPECT_TRUE(contents.contains(text) || (later != unfinished.end() && contents.contains(later->second)))
            << "machine " << key.first << " lost " << text.constData();
    }
    const QStringList live = queryColumn(database, "SELECT uuid FROM article");
    for (const auto &[uuid, ms] : deletedAt) {
        if (!live.contains(QString::number(uuid)))
            continue;
        EXPECT_GT(lastIntent[uuid], ms) << "document " << uuid << " came back after its deletion without a later edit";
    }
}

} // namespace
