// Libraries that synchronise through one cloud store, each with its own settings, folders, queues,
// timers and engine, as separate machines would. The store is an embedded store in a temporary
// folder, or a CouchDB-protocol server on 127.0.0.1.

#include "LibrarySyncTestSupport.h"

#include "common/TestSupport.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBCat.h"
#include "library/sync/CloudIncomingSync.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/cloud/CouchCloudStore.h"
#include "platform/cloud/EmbeddedCloudStore.h"
#include "platform/cloud/CouchPeerSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QRandomGenerator>

#include <map>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace velto::test;
using velto::platform::Files;
using velto::test::cloud::CouchPeer;

// A cloud database that hands every request to the store, except that a seeded share of record
// modifications fails with 4 (network) or 14 (changed on the server) before reaching the store,
// or reaches it and loses its reply.
class FlakyCloudDatabase : public CountingCloudDatabase
{
public:
    FlakyCloudDatabase(CloudDatabase &inner, std::function<void()> waitForInner, quint32 seed)
        : CountingCloudDatabase(inner, std::move(waitForInner)), m_random(seed)
    {
    }

    void setFailureShare(double share) { m_share = share; }
    void modifyRecords(ModifyRecordsRequest request) override
    {
        const double draw = m_random.generateDouble();
        if (draw < m_share / 3) {
            failNow(std::move(request), CloudErrorCode::NetworkFailure);
        } else if (draw < 2 * m_share / 3) {
            failNow(std::move(request), CloudErrorCode::ServerRecordChanged);
        } else if (draw < m_share) {
            loseNextModifyReply(CloudError(CloudErrorCode::NetworkFailure));
            CountingCloudDatabase::modifyRecords(std::move(request));
        } else {
            CountingCloudDatabase::modifyRecords(std::move(request));
        }
    }

private:
    void failNow(ModifyRecordsRequest request, CloudErrorCode code)
    {
        // Reported from another thread, as the store would.
        std::thread([request = std::move(request), code] {
            QHash<QString, CloudError> items;
            if (code == CloudErrorCode::ServerRecordChanged)
                for (const CloudRecord &record : request.recordsToSave)
                    items.insert(record.recordID().key(), CloudError(code));
            const CloudError error = items.isEmpty() ? CloudError(code) : CloudError::partial(items);
            if (request.perRecordSaved)
                for (const CloudRecord &record : request.recordsToSave)
                    request.perRecordSaved(record.recordID(), std::nullopt, items.value(record.recordID().key(), error));
            if (request.completion)
                request.completion({}, {}, error);
        }).join();
    }

    QRandomGenerator m_random;
    double m_share = 0;
};

enum class StoreKind { Embedded, Server };

// The store the libraries share: a folder, or an account on the server.
struct SharedStore
{
    StoreKind kind = StoreKind::Embedded;
    QString folder;
    CouchAccount account;
};

// One machine: a synchronised library on the shared store.
class SyncPeer
{
public:
    explicit SyncPeer(const SharedStore &shared, quint32 seed = 1, CouchCloudStoreOptions serverOptions = {})
    {
        if (shared.kind == StoreKind::Embedded) {
            auto store = std::make_unique<EmbeddedCloudStore>(shared.folder, &m_databaseCenter);
            m_waitForStore = [raw = store.get()] { raw->waitForOperations(); };
            m_store = std::move(store);
        } else {
            auto store = std::make_unique<CouchCloudStore>(shared.account, &m_databaseCenter, serverOptions);
            m_waitForStore = [raw = store.get()] { raw->waitForOperations(); };
            m_store = std::move(store);
        }
        m_reachability.updateReachability(QNetworkInformation::Reachability::Online);
        m_prfs.setIsLibraryStoreIniCloud(true);
        EXPECT_TRUE(QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(m_library.path()));
        m_flaky = std::make_unique<FlakyCloudDatabase>(*m_store, m_waitForStore, seed);
        m_queues = std::make_unique<QMRWaitForSyncData>(m_queueFolder.path());
        startLibrary();
    }
    // The application quits and starts again: the library, its queues and its sync engine are
    // made anew on the same folders (the new queues while the old still exist, so that nothing
    // kept by the address of the old ones can pass for the new ones').
    void restart()
    {
        settle();
        auto queues = std::make_unique<QMRWaitForSyncData>(m_queueFolder.path());
        m_helper.reset();
        m_queues = std::move(queues);
        startLibrary();
    }
    FlakyCloudDatabase &cloud() { return *m_flaky; }
    void setOnline(bool online)
    {
        m_reachability.updateReachability(online ? QNetworkInformation::Reachability::Online
                                                 : QNetworkInformation::Reachability::Disconnected);
        settle();
    }
    // The 180-second tick, which puts failed records back and lifts a stopping error.
    void networkTicks(int times)
    {
        for (int i = 0; i < times; ++i)
            engine().cloudKitNetworkFailureHandler();
        settle();
    }
    ~SyncPeer()
    {
        settle();
        m_helper.reset();
        m_flaky.reset();
        m_store.reset();
    }

    CloudSyncEngine &engine() { return *m_helper->cloudSync(); }
    QMRDBManager &manager() { return *m_helper->mainLibraryDBManager(); }
    QMRLibraryHelper &helper() { return *m_helper; }
    QMRWaitForSyncData &queues() { return *m_queues; }
    velto::platform::NotificationCenter &center() { return m_center; }
    QString folder() const { return m_library.path(); }
    QString path(const QString &relative) const { return QDir(m_library.path()).filePath(relative); }
    QString database() const { return QMRLibraryHelper::mainLibraryDBFileURL(m_library.path()); }

    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            m_waitForStore();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    // A sync tick, then what a push would start.
    void round()
    {
        m_driver.advance(CloudSyncEngine::kSyncTickMs);
        settle();
        engine().cloudKitSyncZoneChangedWithCompletion({});
        settle();
    }
    bool isIdle()
    {
        return m_queues->syncDataArr().isEmpty() && m_queues->nowSyncingDataArr().isEmpty() &&
               m_queues->waitForDeleteDataArr().isEmpty() && m_queues->syncErrorDataArr().isEmpty() &&
               !engine().cloudKitIsSyncingNow();
    }
    // Its own rounds alone (the others neither send nor fetch meanwhile).
    bool roundsUntilIdle()
    {
        for (int i = 0; i < 5 && !isIdle(); ++i)
            round();
        return isIdle();
    }
    bool isReady()
    {
        settle();
        return engine().state().isCloudKitSyncAvailable && engine().state().isCloudKitRecordZoneAvailable;
    }

    // A user's edits.
    void saveDocument(qint64 uuid, const QByteArray &text, bool isNew)
    {
        ASSERT_TRUE(writeFile(path(QStringLiteral("docs/%1.md").arg(uuid)), text));
        QMRDBArticle article;
        if (!isNew)
            article = *manager().itemDBArticleWithUUID(uuid);
        article.uuid = uuid;
        article.state = 1;
        article.dateModif = QDateTime::currentSecsSinceEpoch() + m_clockOffsetSecs;
        if (isNew)
            article.dateAdd = article.dateModif;
        ASSERT_TRUE(isNew ? manager().insertItemDBArticle(article) : manager().saveItemDBArticle(article));
    }
    // The offset of this machine's clock, in the dates its edits write into rows.
    void setClockOffset(qint64 seconds) { m_clockOffsetSecs = seconds; }
    // "Sync now" for one document: whether the cloud's text was the later one.
    bool syncDocumentNow(qint64 uuid)
    {
        std::optional<bool> replaced;
        m_helper->cloudIncoming()->cloudKitSyncDocByUUID(uuid, [&replaced](bool, bool text) { replaced = text; });
        EXPECT_TRUE(velto::test::waitFor([&] {
            settle();
            return replaced.has_value();
        }));
        return replaced.value_or(false);
    }
    void addMedia(qint64 uuid, const QString &name, const QByteArray &bytes)
    {
        ASSERT_TRUE(writeFile(path(QStringLiteral("docs/media/%1/%2").arg(uuid).arg(name)), bytes));
        m_center.post(kQMRLibrarySyncItemAddNotification, nullptr,
                      {{"type", "media"}, {"op", "changed"}, {"data", QVariantMap{{"aid", uuid}}}});
    }
    void saveMetadata(const QString &name, const QByteArray &bytes)
    {
        ASSERT_TRUE(writeFile(path("metadata/" + name), bytes));
        m_center.post(kQMRLibrarySyncItemAddNotification, nullptr,
                      {{"type", "metadata"}, {"op", "save"}, {"data", QVariantMap{{"fileName", name}}}});
    }
    void deleteDocument(qint64 uuid)
    {
        ASSERT_TRUE(m_helper->deleteLibraryDocumentAndMediaByUUID(uuid).isEmpty());
        ASSERT_TRUE(manager().deleteDBArticle(uuid));
    }

private:
    void startLibrary()
    {
        m_helper = std::make_unique<QMRLibraryHelper>(m_prfs);
        m_helper->setMainLibraryURL(QUrl::fromLocalFile(m_library.path()));
        m_helper->setupCloudSync(CloudSyncServices{*m_helper, *m_flaky, *m_queues, m_prfs, *m_defaults, m_center,
                                                   m_driver, m_reachability});
    }

    QTemporaryDir m_library;
    QTemporaryDir m_queueFolder;
    std::unique_ptr<velto::platform::UserDefaults> m_defaults = velto::platform::UserDefaults::createTemporary();
    velto::platform::NotificationCenter m_center;
    velto::platform::NotificationCenter m_databaseCenter;
    MyPreferences m_prfs{*m_defaults, QStringLiteral("4.0.0"), m_center};
    velto::platform::ManualTimerDriver m_driver;
    velto::platform::NetworkReachability m_reachability;
    std::unique_ptr<CloudDatabase> m_store;
    std::function<void()> m_waitForStore;
    std::unique_ptr<FlakyCloudDatabase> m_flaky;
    std::unique_ptr<QMRWaitForSyncData> m_queues;
    std::unique_ptr<QMRLibraryHelper> m_helper;
    qint64 m_clockOffsetSecs = 0;
};

class LibrarySyncPeers : public LibraryRootsTest, public ::testing::WithParamInterface<StoreKind>
{
protected:
    void SetUp() override
    {
        LibraryRootsTest::SetUp();
        m_shared.kind = GetParam();
        m_shared.folder = m_storeFolder.path();
        if (m_shared.kind == StoreKind::Server) {
            CouchPeer &server = CouchPeer::shared();
            if (!server.isRunning())
                GTEST_SKIP() << server.startError().toStdString();
            static int accounts = 0;
            m_shared.account = CouchAccount{server.baseUrl(), QStringLiteral("library-%1").arg(++accounts),
                                            QStringLiteral("library-secret")};
            ASSERT_TRUE(server.addAdministrator(m_shared.account.userName, m_shared.account.secret));
        }
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_trashHome.path().toUtf8());
    }
    void TearDown() override
    {
        m_peers.clear();
        if (m_oldDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_oldDataHome);
        LibraryRootsTest::TearDown();
    }

    SyncPeer &addPeer(quint32 seed = 1, CouchCloudStoreOptions serverOptions = {})
    {
        m_peers.push_back(std::make_unique<SyncPeer>(m_shared, seed, std::move(serverOptions)));
        SyncPeer &peer = *m_peers.back();
        EXPECT_TRUE(velto::test::waitFor([&peer] { return peer.isReady(); }));
        return peer;
    }
    // A machine whose clock is five minutes behind: in its records' dates and its rows'.
    SyncPeer &addPeerFiveMinutesBehind()
    {
        CouchCloudStoreOptions behind;
        behind.wallClockMs = [] { return QDateTime::currentMSecsSinceEpoch() - 5 * 60 * 1000; };
        SyncPeer &late = addPeer(2, behind);
        late.setClockOffset(-5 * 60);
        return late;
    }
    // Rounds on every peer until all are idle twice in a row.
    void syncUntilIdle(int limit = 60)
    {
        const bool idle = syncPeersUntilIdle(
            int(m_peers.size()),
            [this](int p, bool networkTicks) {
                if (networkTicks)
                    m_peers[size_t(p)]->networkTicks(13);
                m_peers[size_t(p)]->round();
            },
            [this](int p) { return m_peers[size_t(p)]->isIdle(); }, limit);
        EXPECT_TRUE(idle) << "the peers did not become idle";
    }
    void expectConverged()
    {
        QStringList folders;
        for (auto &peer : m_peers)
            folders.append(peer->folder());
        expectLibrariesConverged(folders);
    }
    // Whether a text survives somewhere on the peer: its docs, its versions or the Trash.
    bool survives(SyncPeer &peer, const QByteArray &text)
    {
        return textIsInFolders({peer.path("docs"), peer.path("versions"), m_trashHome.filePath("Trash")}, text);
    }

    QTemporaryDir m_storeFolder;
    SharedStore m_shared;
    QTemporaryDir m_trashHome;
    QByteArray m_oldDataHome;
    std::vector<std::unique_ptr<SyncPeer>> m_peers;
};

TEST_P(LibrarySyncPeers, EditsOnTwoThenThreeLibrariesConvergeAndLoseNoText)
{
    SyncPeer &a = addPeer();
    SyncPeer &b = addPeer();
    constexpr qint64 kShared = 1700000001001;
    constexpr qint64 kGone = 1700000001002;
    constexpr qint64 kLater = 1700000001003;

    QMRDBCat cat;
    cat.uuid = 1001;
    cat.name = QStringLiteral("Notes");
    ASSERT_TRUE(a.manager().insertItemDBCat(cat));
    a.saveDocument(kShared, "# shared\n", true);
    a.saveDocument(kGone, "# to delete\n", true);
    ASSERT_TRUE(a.manager().updateDBArticleWithCatIIDS(kShared, {1001}));
    ASSERT_TRUE(a.manager().updateDBArticleWithTagNames(kShared, {QStringLiteral("red")}));
    a.addMedia(kShared, "pic.png", "picture");
    a.saveMetadata("site.json", "{\"v\":1}");
    syncUntilIdle();
    expectConverged();
    ASSERT_EQ(readFile(b.path(QStringLiteral("docs/%1.md").arg(kShared))), "# shared\n");

    // Both edit the shared document; B renames the category, deletes a document, adds media; A
    // changes the metadata file and the tags.
    a.saveDocument(kShared, "# shared, edited by A\n", false);
    b.saveDocument(kShared, "# shared, edited by B\n", false);
    QMRDBCat renamed = *b.manager().itemDBCatWithUUID(1001);
    renamed.name = QStringLiteral("Renamed");
    ASSERT_TRUE(b.manager().saveItemDBCat(renamed));
    b.deleteDocument(kGone);
    b.addMedia(kShared, "second.png", "second picture");
    a.saveMetadata("site.json", "{\"v\":2}");
    ASSERT_TRUE(a.manager().updateDBArticleWithTagNames(kShared, {QStringLiteral("red"), QStringLiteral("blue")}));
    syncUntilIdle();
    expectConverged();
    EXPECT_TRUE(survives(a, "# shared, edited by A\n"));
    EXPECT_TRUE(survives(b, "# shared, edited by B\n"));
    EXPECT_FALSE(Files::exists(a.path(QStringLiteral("docs/%1.md").arg(kGone))));
    EXPECT_EQ(queryColumn(a.database(), "SELECT name FROM cat"), QStringList{"Renamed"});

    // A third library joins and takes everything; its own document reaches the others.
    SyncPeer &c = addPeer();
    c.saveDocument(kLater, "# from C\n", true);
    syncUntilIdle();
    expectConverged();
    EXPECT_EQ(readFile(a.path(QStringLiteral("docs/%1.md").arg(kLater))), "# from C\n");
    EXPECT_EQ(readFile(c.path(QStringLiteral("docs/media/%1/second.png").arg(kShared))), "second picture");
}

TEST_P(LibrarySyncPeers, AMachineWhoseClockIsFiveMinutesBehindSendsAndReceivesEveryEdit)
{
    if (GetParam() != StoreKind::Server)
        GTEST_SKIP() << "the clocks of the server's clients";
    SyncPeer &onTime = addPeer();
    SyncPeer &late = addPeerFiveMinutesBehind();
    constexpr qint64 kShared = 1700000001101;
    constexpr qint64 kFromLate = 1700000001102;
    const QString shared = QStringLiteral("docs/%1.md").arg(kShared);

    onTime.saveDocument(kShared, "# on time\n", true);
    syncUntilIdle();
    ASSERT_EQ(readFile(late.path(shared)), "# on time\n");

    // Edited on the machine that is behind: its record's date is minutes before the other's file.
    late.saveDocument(kShared, "# edited where the clock is behind\n", false);
    late.saveDocument(kFromLate, "# new where the clock is behind\n", true);
    syncUntilIdle();
    EXPECT_EQ(readFile(onTime.path(shared)), "# edited where the clock is behind\n");
    EXPECT_EQ(readFile(onTime.path(QStringLiteral("docs/%1.md").arg(kFromLate))), "# new where the clock is behind\n");

    // And back.
    onTime.saveDocument(kShared, "# edited on time again\n", false);
    syncUntilIdle();
    EXPECT_EQ(readFile(late.path(shared)), "# edited on time again\n");
    late.saveDocument(kFromLate, "# edited behind again\n", false);
    syncUntilIdle();
    EXPECT_EQ(readFile(onTime.path(QStringLiteral("docs/%1.md").arg(kFromLate))), "# edited behind again\n");
    expectConverged();
}

TEST_P(LibrarySyncPeers, SyncNowForOneDocumentFollowsTheServerNotTheClocks)
{
    if (GetParam() != StoreKind::Server)
        GTEST_SKIP() << "the clocks of the server's clients";
    SyncPeer &onTime = addPeer();
    SyncPeer &late = addPeerFiveMinutesBehind();
    constexpr qint64 kShared = 1700000001201;
    const QString shared = QStringLiteral("docs/%1.md").arg(kShared);
    onTime.saveDocument(kShared, "# first\n", true);
    syncUntilIdle();
    ASSERT_EQ(readFile(late.path(shared)), "# first\n");

    // The machine that is behind edits and uploads; the other, before any fetch, syncs the
    // document: the server's copy is the later one though its row is dated minutes earlier.
    late.saveDocument(kShared, "# edited where the clock is behind\n", false);
    ASSERT_TRUE(late.roundsUntilIdle());
    EXPECT_TRUE(onTime.syncDocumentNow(kShared));
    EXPECT_EQ(readFile(onTime.path(shared)), "# edited where the clock is behind\n");
    EXPECT_TRUE(onTime.queues().syncDataArr().isEmpty()) << "the older text must not go back up";
    EXPECT_TRUE(survives(onTime, "# first\n"));

    // The other way: the machine behind has an edit waiting for upload, dated before the cloud's
    // newer row; syncing the document keeps it, and it reaches the other machine.
    onTime.saveDocument(kShared, "# edited on time\n", false);
    ASSERT_TRUE(onTime.roundsUntilIdle());
    late.saveDocument(kShared, "# edited behind, not sent yet\n", false);
    EXPECT_FALSE(late.syncDocumentNow(kShared));
    EXPECT_EQ(readFile(late.path(shared)), "# edited behind, not sent yet\n");
    syncUntilIdle();
    expectConverged();
    EXPECT_EQ(readFile(onTime.path(shared)), "# edited behind, not sent yet\n");
    EXPECT_TRUE(survives(onTime, "# edited on time\n"));
}

// The categories of a document in one library, in uuid order.
QStringList categoriesOf(SyncPeer &peer, qint64 document)
{
    QStringList cats = queryColumn(peer.database(), QStringLiteral("SELECT rid FROM cat_article WHERE aid=%1").arg(document));
    std::sort(cats.begin(), cats.end());
    return cats;
}

// Three categories and documents in them, the same on every peer.
void addCategoriesAndDocuments(SyncPeer &peer, const QMap<qint64, QList<qint64>> &documents)
{
    for (qint64 uuid : {1001, 1002, 1003}) {
        QMRDBCat cat;
        cat.uuid = uuid;
        cat.name = QStringLiteral("Category %1").arg(uuid);
        ASSERT_TRUE(peer.manager().insertItemDBCat(cat));
    }
    for (auto document = documents.cbegin(); document != documents.cend(); ++document) {
        peer.saveDocument(document.key(), QByteArray("# document\n"), true);
        ASSERT_TRUE(peer.manager().updateDBArticleWithCatIIDS(document.key(), document.value()));
    }
}

TEST_P(LibrarySyncPeers, ADocumentMovedOnTwoMachinesAtOnceEndsInOneCategory)
{
    SyncPeer &a = addPeer();
    SyncPeer &b = addPeer();
    constexpr qint64 kMoved = 1700000001301;
    constexpr qint64 kMovedToo = 1700000001302;
    constexpr qint64 kInSeveral = 1700000001303;
    addCategoriesAndDocuments(a, {{kMoved, {1001}}, {kMovedToo, {1001}}, {kInSeveral, {1001, 1002}}});
    syncUntilIdle();
    ASSERT_EQ(categoriesOf(b, kMoved), QStringList{"1001"});

    // Each machine moves the two documents to different categories before it hears of the other's
    // moves; B's moves reach the server last and win. A document in several categories on purpose
    // keeps them, also when one machine adds another category meanwhile.
    ASSERT_TRUE(a.manager().updateDBArticleWithCatIIDS(kMoved, {1002}));
    ASSERT_TRUE(a.manager().updateDBArticleWithCatIIDS(kMovedToo, {1003}));
    ASSERT_TRUE(b.manager().updateDBArticleWithCatIIDS(kMoved, {1003}));
    ASSERT_TRUE(b.manager().updateDBArticleWithCatIIDS(kMovedToo, {1002}));
    ASSERT_TRUE(b.manager().updateDBArticleWithCatIIDS(kInSeveral, {1001, 1002, 1003}));
    a.round();
    b.round();
    syncUntilIdle();
    expectConverged();
    for (SyncPeer *peer : {&a, &b}) {
        EXPECT_EQ(categoriesOf(*peer, kMoved), QStringList{"1003"});
        EXPECT_EQ(categoriesOf(*peer, kMovedToo), QStringList{"1002"});
        EXPECT_EQ(categoriesOf(*peer, kInSeveral), (QStringList{"1001", "1002", "1003"}));
    }

    // Moved one after the other (B has A's move when it moves): an ordinary move.
    ASSERT_TRUE(a.manager().updateDBArticleWithCatIIDS(kMoved, {1001}));
    syncUntilIdle();
    ASSERT_TRUE(b.manager().updateDBArticleWithCatIIDS(kMoved, {1001, 1002}));
    syncUntilIdle();
    expectConverged();
    EXPECT_EQ(categoriesOf(a, kMoved), (QStringList{"1001", "1002"}));
}

// A takes a document out of its category and sends that, quits and starts again, and then places
// it in another category; B meanwhile moved it elsewhere without having heard of A's removal. A's
// placement is still a move, compared with B's: the document ends in one category.
TEST_P(LibrarySyncPeers, AMoveSplitAcrossARestartIsSettledWithAConcurrentMove)
{
    SyncPeer &a = addPeer();
    SyncPeer &b = addPeer();
    constexpr qint64 kMoved = 1700000001501;
    addCategoriesAndDocuments(a, {{kMoved, {1001}}});
    syncUntilIdle();
    ASSERT_EQ(categoriesOf(b, kMoved), QStringList{"1001"});

    ASSERT_TRUE(a.manager().updateDBArticleWithCatIIDS(kMoved, {}));
    a.round();
    ASSERT_TRUE(b.manager().updateDBArticleWithCatIIDS(kMoved, {1003}));
    b.round();
    a.restart();
    ASSERT_TRUE(velto::test::waitFor([&a] { return a.isReady(); }));
    ASSERT_TRUE(a.manager().updateDBArticleWithCatIIDS(kMoved, {1002}));
    a.round();
    syncUntilIdle();
    expectConverged();
    for (SyncPeer *peer : {&a, &b})
        EXPECT_EQ(categoriesOf(*peer, kMoved), QStringList{"1002"});
}

TEST_P(LibrarySyncPeers, AMoveFromAMachineWhoseClockIsBehindLosesToTheOthersConcurrentMove)
{
    if (GetParam() != StoreKind::Server)
        GTEST_SKIP() << "the clocks of the server's clients";
    SyncPeer &onTime = addPeer();
    SyncPeer &late = addPeerFiveMinutesBehind();
    constexpr qint64 kMoved = 1700000001401;
    addCategoriesAndDocuments(onTime, {{kMoved, {1001}}});
    syncUntilIdle();
    ASSERT_EQ(categoriesOf(late, kMoved), QStringList{"1001"});

    // The late machine's move reaches the server second, but without having seen the other one,
    // and its records are dated minutes earlier: the two placements compete by their dates, and the
    // late machine withdraws its own.
    ASSERT_TRUE(onTime.manager().updateDBArticleWithCatIIDS(kMoved, {1002}));
    ASSERT_TRUE(late.manager().updateDBArticleWithCatIIDS(kMoved, {1003}));
    onTime.round();
    late.round();
    syncUntilIdle();
    expectConverged();
    EXPECT_EQ(categoriesOf(late, kMoved), QStringList{"1002"});
    EXPECT_EQ(categoriesOf(onTime, kMoved), QStringList{"1002"});
}

TEST_P(LibrarySyncPeers, ASeededScriptOfEditsConverges)
{
    const quint32 seed = qEnvironmentVariableIsSet("VELTO_SYNC_SEED")
                             ? qEnvironmentVariable("VELTO_SYNC_SEED").toUInt()
                             : QRandomGenerator::global()->generate();
    const int steps = qEnvironmentVariableIsSet("VELTO_SYNC_STEPS") ? qEnvironmentVariableIntValue("VELTO_SYNC_STEPS") : 250;
    // Media edits are in unless left out (VELTO_SYNC_NO_MEDIA), to look at the rest alone.
    const bool withMedia = !qEnvironmentVariableIsSet("VELTO_SYNC_NO_MEDIA");
    std::printf("sync script seed: %u (VELTO_SYNC_SEED), steps: %d\n", seed, steps);
    SCOPED_TRACE(QStringLiteral("seed %1").arg(seed).toStdString());
    QRandomGenerator random(seed);
    for (int i = 0; i < 3; ++i)
        addPeer(seed + quint32(i));
    for (auto &peer : m_peers)
        peer->cloud().setFailureShare(qEnvironmentVariableIsSet("VELTO_SYNC_FAIL") ? qEnvironmentVariable("VELTO_SYNC_FAIL").toDouble() : 0.15);

    qint64 nextDocument = 1700000002000;
    qint64 nextCat = 2000;
    int version = 0;
    // The last text each peer saved of each document.
    std::map<std::pair<int, qint64>, QByteArray> lastSaved;
    auto liveDocuments = [](SyncPeer &peer) {
        QList<qint64> uuids;
        for (const QString &uuid : queryColumn(peer.database(), "SELECT uuid FROM article"))
            uuids.append(uuid.toLongLong());
        return uuids;
    };
    for (int step = 0; step < steps; ++step) {
        const int p = int(random.bounded(int(m_peers.size())));
        SyncPeer &peer = *m_peers[size_t(p)];
        const QList<qint64> documents = liveDocuments(peer);
        const qint64 some = documents.isEmpty() ? 0 : documents.at(random.bounded(int(documents.size())));
        const QStringList cats = queryColumn(peer.database(), "SELECT uuid FROM cat");
        const int action = int(random.bounded(16));
        if (qEnvironmentVariableIsSet("VELTO_SYNC_TRACE"))
            std::printf("step %d: peer %d action %d document %lld\n", step, p, action, some);
        if (action <= 1 || (some == 0 && action < 9)) {
            const qint64 uuid = nextDocument++;
            const QByteArray text = QStringLiteral("# %1 v%2 by %3\n").arg(uuid).arg(++version).arg(p).toUtf8();
            peer.saveDocument(uuid, text, true);
            lastSaved[{p, uuid}] = text;
        } else if (action <= 4) {
            const QByteArray text = QStringLiteral("# %1 v%2 by %3\n").arg(some).arg(++version).arg(p).toUtf8();
            peer.saveDocument(some, text, false);
            lastSaved[{p, some}] = text;
        } else if (action == 5) {
            ASSERT_TRUE(peer.manager().updateDBArticleWithState(some, random.bounded(2)));
        } else if (action == 6) {
            peer.deleteDocument(some);
        } else if (action == 7) {
            peer.manager().updateDBArticleWithTagNames(some, {QStringLiteral("t%1").arg(random.bounded(4))});
        } else if (action == 8 && !cats.isEmpty()) {
            peer.manager().updateDBArticleWithCatIIDS(some, {cats.at(random.bounded(int(cats.size()))).toLongLong()});
        } else if (action == 9) {
            QMRDBCat cat;
            cat.uuid = nextCat++;
            cat.name = QStringLiteral("Category %1").arg(cat.uuid);
            ASSERT_TRUE(peer.manager().insertItemDBCat(cat));
        } else if (action == 10 && !cats.isEmpty()) {
            auto cat = peer.manager().itemDBCatWithUUID(cats.at(random.bounded(int(cats.size()))).toLongLong());
            if (cat) {
                auto renamed = cat->copied();
                renamed->name = QStringLiteral("Renamed %1").arg(++version);
                peer.manager().saveItemDBCat(*renamed);
            }
        } else if (action == 11 && some != 0 && withMedia) {
            peer.addMedia(some, QStringLiteral("m%1.png").arg(random.bounded(3)),
                          QStringLiteral("media %1").arg(++version).toUtf8());
        } else if (action == 12) {
            peer.saveMetadata(QStringLiteral("meta%1.json").arg(random.bounded(3)),
                              QStringLiteral("{\"v\":%1}").arg(++version).toUtf8());
        } else if (action == 13) {
            peer.setOnline(random.bounded(3) != 0);
        } else {
            peer.round();
        }
    }

    for (auto &peer : m_peers) {
        peer->cloud().setFailureShare(0);
        peer->setOnline(true);
        peer->networkTicks(13);
    }
    syncUntilIdle(200);
    expectConverged();
    for (const auto &[key, text] : lastSaved)
        EXPECT_TRUE(survives(*m_peers[size_t(key.first)], text)) << "peer " << key.first << " lost " << text.constData();
}

INSTANTIATE_TEST_SUITE_P(Stores, LibrarySyncPeers, ::testing::Values(StoreKind::Embedded, StoreKind::Server),
                         [](const ::testing::TestParamInfo<StoreKind> &info) {
                             return info.param == StoreKind::Embedded ? "Embedded" : "Server";
                         });

} // namespace
