// When the zone's changes are fetched, checkpoints between batches, and what a failed batch or a
// dropped token leads to.

#include "LibrarySyncTestSupport.h"

#include "common/TestSupport.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBCat.h"
#include "library/sync/CloudIncomingSync.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace velto::test;

// A fake whose zone fetches can end with an injected error, and which records whether the saved
// token had reached each token update once the update returned.
class CheckpointingCloud : public FakeCloudDatabase
{
public:
    CheckpointingCloud(velto::platform::NotificationCenter *center, Options options)
        : FakeCloudDatabase(center, options)
    {
    }
    void fetchZoneChanges(ZoneChangesRequest request) override
    {
        auto tokenUpdated = request.tokenUpdated;
        request.tokenUpdated = [this, tokenUpdated](const CloudZoneID &zone, const CloudChangeToken &token) {
            tokenUpdated(zone, token);
            std::lock_guard lock(m_mutex);
            m_checkpoints.append(settings && settings->ckPreviousDefautZoneChangeToken() == token);
            m_lastUpdate = token;
        };
        auto zoneCompleted = request.zoneCompleted;
        request.zoneCompleted = [this, zoneCompleted](const CloudZoneID &zone, const std::optional<CloudChangeToken> &token,
                                                      bool more, const CloudError &error) {
            std::lock_guard lock(m_mutex);
            if (zoneCompleted)
                zoneCompleted(zone, token, more, finalError ? *finalError : error);
        };
        FakeCloudDatabase::fetchZoneChanges(std::move(request));
    }
    QList<bool> checkpoints()
    {
        std::lock_guard lock(m_mutex);
        return m_checkpoints;
    }
    std::optional<CloudChangeToken> lastUpdate()
    {
        std::lock_guard lock(m_mutex);
        return m_lastUpdate;
    }

    CloudSyncSettings *settings = nullptr;
    std::optional<CloudError> finalError;

private:
    std::recursive_mutex m_mutex;
    QList<bool> m_checkpoints;
    std::optional<CloudChangeToken> m_lastUpdate;
};

class LibrarySyncFetch : public SyncEngineTest
{
protected:
    void SetUp() override
    {
        SyncEngineTest::SetUp();
        CloudStoreOptions options;
        options.changesBatchSize = 1;
        m_checkpointing = std::make_unique<CheckpointingCloud>(&m_databaseCenter, options);
        startReadyEngine(m_checkpointing.get());
        m_checkpointing->settings = &engine().settings();
        m_helper->cloudIncoming()->attach();
    }
    void TearDown() override
    {
        SyncEngineTest::TearDown();
        m_checkpointing.reset();
    }

    // Starts a fetch and lets it end; the completion's answer, or none when it was not called.
    std::optional<bool> fetch()
    {
        std::optional<bool> answer;
        engine().cloudKitSyncZoneChangedWithCompletion([&answer](bool ok) { answer = ok; });
        settle();
        return answer;
    }
    static CloudRecord catRecord(qint64 uuid, const QString &name)
    {
        CloudRecord record(CloudRecordType::kCats,
                           CloudRecordID{QStringLiteral("cat-%1").arg(uuid), CloudSyncEngine::fetchDefaultRecordZoneID()});
        record.setValue("uuid", uuid);
        record.setValue("name", name);
        return record;
    }
    QString db() const { return QMRLibraryHelper::mainLibraryDBFileURL(storeFolder()); }
    int fetches() const { return m_cloud->count("fetchZoneChanges"); }

    std::unique_ptr<CheckpointingCloud> m_checkpointing;
};

TEST_F(LibrarySyncFetch, AFetchRunsOnlyWhenItMay)
{
    // Local changes wait: nothing is fetched, the fetch is due after them.
    addTag(401, "waiting");
    EXPECT_EQ(fetch(), true);
    EXPECT_EQ(fetches(), 0);
    EXPECT_FALSE(state().isCloudKitSyncChangedFromServer);
    m_queues->fetchObjectsForSync(100);
    m_queues->finishSyncJobForNowSyncingObjects(m_queues->nowSyncingDataArr());

    // A pass (or another fetch) runs: one operation at a time, the fetch runs after it.
    state().isCloudKitSyncChangedFromServer = true;
    state().isCloudKitNowSyncing = true;
    EXPECT_EQ(fetch(), true);
    EXPECT_EQ(fetches(), 0);
    EXPECT_FALSE(state().isCloudKitSyncChangedFromServer);
    state().isCloudKitNowSyncing = false;
    tick();
    EXPECT_EQ(fetches(), 1);
    EXPECT_FALSE(state().isCloudKitNowSyncing);

    // Sync off: refused.
    state().isCloudKitSyncAvailable = false;
    EXPECT_EQ(fetch(), false);
    state().isCloudKitSyncAvailable = true;

    // The zone not ready: it is set up, the fetch refused.
    state().isCloudKitRecordZoneAvailable = false;
    EXPECT_EQ(fetch(), false);
    EXPECT_TRUE(state().isCloudKitRecordZoneAvailable) << "the zone set-up ran";
    EXPECT_EQ(fetches(), 1);
}

TEST_F(LibrarySyncFetch, EachBatchIsCheckpointedAndAFinalErrorKeepsTheLast)
{
    ASSERT_TRUE(saveCloudRecords(*m_checkpointing, {catRecord(501, "a")}));
    ASSERT_TRUE(saveCloudRecords(*m_checkpointing, {catRecord(502, "b")}));
    ASSERT_TRUE(saveCloudRecords(*m_checkpointing, {catRecord(503, "c")}));
    m_checkpointing->finalError = CloudError(CloudErrorCode::InternalError);
    EXPECT_EQ(fetch(), false);
    EXPECT_GE(m_checkpointing->checkpoints().size(), 2);
    EXPECT_FALSE(m_checkpointing->checkpoints().contains(false));
    EXPECT_EQ(engine().settings().ckPreviousDefautZoneChangeToken(), m_checkpointing->lastUpdate());
    EXPECT_EQ(queryColumn(db(), "SELECT COUNT(*) FROM cat"), QStringList{QString::number(m_checkpointing->checkpoints().size())});
}

TEST_F(LibrarySyncFetch, AFailedRowWriteKeepsTheToken)
{
    ASSERT_TRUE(saveCloudRecords(*m_checkpointing, {catRecord(601, "first")}));
    ASSERT_EQ(fetch(), true);
    const auto token = engine().settings().ckPreviousDefautZoneChangeToken();
    ASSERT_TRUE(token);
    EXPECT_EQ(queryColumn(db(), "SELECT name FROM cat"), QStringList{"first"});

    ASSERT_TRUE(saveCloudRecords(*m_checkpointing, {catRecord(602, "second")}));
    ASSERT_TRUE(runSql(db(), "ALTER TABLE cat RENAME TO cat_away;"));
    state().isCloudKitSyncChangedFromServer = true;
    EXPECT_EQ(fetch(), false);
    EXPECT_EQ(engine().settings().ckPreviousDefautZoneChangeToken(), token);
    EXPECT_FALSE(state().isCloudKitSyncChangedFromServer) << "the fetch is due again";
    EXPECT_TRUE(state().isCloudKitSyncAvailable) << "sync goes on";

    // Once the rows can be written, the next fetch repeats from the checkpoint.
    ASSERT_TRUE(runSql(db(), "ALTER TABLE cat_away RENAME TO cat;"));
    manager().refetchAllCacheData();
    EXPECT_EQ(fetch(), true);
    EXPECT_EQ(queryColumn(db(), "SELECT name FROM cat ORDER BY uuid"), (QStringList{"first", "second"}));
}

TEST_F(LibrarySyncFetch, AnExpiredTokenFetchesTheWholeZoneAndSendsWhatOnlyThisLibraryHas)
{
    ASSERT_TRUE(saveCloudRecords(*m_checkpointing, {catRecord(701, "cloud")}));
    // A row only this library holds and owes nothing for (its queue was lost).
    ASSERT_TRUE(runSql(db(), "INSERT INTO cat (uuid, name) VALUES (702, 'local');"));
    engine().settings().setCkPreviousDefautZoneChangeToken(CloudChangeToken("another store", kLibraryZoneName, 9));
    EXPECT_EQ(fetch(), false); // 21: the token is dropped
    EXPECT_FALSE(engine().settings().ckPreviousDefautZoneChangeToken());
    EXPECT_EQ(fetch(), true);
    settle();
    EXPECT_EQ(queryColumn(db(), "SELECT name FROM cat ORDER BY uuid"), (QStringList{"cloud", "local"}));
    EXPECT_TRUE(recordNames(m_queues->syncDataArr()).contains("cat-702"));
    EXPECT_FALSE(recordNames(m_queues->syncDataArr()).contains("cat-701"));
    EXPECT_FALSE(engine().cloudKitIsSyncingNow());
}

TEST_F(LibrarySyncFetch, ThisLibrarysOwnSaveComingBackLeavesATextSavedSinceAlone)
{
    constexpr qint64 kDoc = 1700000000811;
    const QString text = docsPath(QStringLiteral("%1.md").arg(kDoc));
    addDocument(kDoc, "sent");
    tick();
    ASSERT_TRUE(cloudRecords(*m_checkpointing).contains(QStringLiteral("article-%1").arg(kDoc)));
    // The editor has written the next text and not yet saved the row when the fetch (the first,
    // of the whole zone) brings the upload back; later fetches follow the zone's changes.
    ASSERT_TRUE(writeFile(text, "saved since"));
    EXPECT_EQ(fetch(), true);
    EXPECT_EQ(readFile(text), "saved since");
    ASSERT_TRUE(manager().saveItemDBArticle(*manager().itemDBArticleWithUUID(kDoc)));
    tick();
    EXPECT_EQ(fetch(), true);
    EXPECT_EQ(readFile(text), "saved since");
    EXPECT_TRUE(m_queues->syncDataArr().isEmpty());
}

TEST_F(LibrarySyncFetch, AChangeRefusedAsDeletedOnTheServerFetchesTheDeletionBeforeWaitingChangesGo)
{
    constexpr qint64 kDoc = 1700000000801;
    const CloudRecordID document{QStringLiteral("article-%1").arg(kDoc), CloudSyncEngine::fetchDefaultRecordZoneID()};
    addDocument(kDoc, "text");
    tick();
    ASSERT_EQ(fetch(), true);
    // Another machine deletes the document; this one edits it meanwhile, and the server refuses
    // the edit as deleted there.
    ModifyRecordsRequest removal;
    removal.recordIDsToDelete = {document};
    removal.completion = [](const QList<CloudRecord> &, const QList<CloudRecordID> &, const CloudError &) {};
    m_checkpointing->modifyRecords(std::move(removal));
    settle();
    ASSERT_TRUE(writeFile(docsPath(QStringLiteral("%1.md").arg(kDoc)), "edited here"));
    ASSERT_TRUE(manager().saveItemDBArticle(*manager().itemDBArticleWithUUID(kDoc)));
    m_checkpointing->failRecord(document, CloudError(CloudErrorCode::UnknownItem));
    tick();
    ASSERT_EQ(recordNames(m_queues->syncErrorDataArr()), QStringList{document.recordName});

    // More changes wait (the user goes on): the deletion is fetched first all the same, rather
    // than every pass failing on the edit of a document that is gone.
    addTag(802, "waiting");
    const int before = fetches();
    tick();
    EXPECT_EQ(fetches(), before + 1);
    EXPECT_TRUE(queryColumn(db(), QStringLiteral("SELECT uuid FROM article WHERE uuid=%1").arg(kDoc)).isEmpty());
    EXPECT_TRUE(textIsInFolders({m_trashHome.path()}, "edited here"));
    m_checkpointing->clearFailures();
    tick(6);
    EXPECT_TRUE(cloudRecords(*m_checkpointing).contains("tag-802"));
    EXPECT_FALSE(cloudRecords(*m_checkpointing).contains(document.recordName));
    EXPECT_TRUE(m_queues->syncDataArr().isEmpty());
    EXPECT_TRUE(m_queues->nowSyncingDataArr().isEmpty());
    EXPECT_TRUE(m_queues->syncErrorDataArr().isEmpty());
}

TEST_F(LibrarySyncFetch, ADocumentRefusedAsDeletedIsLookedUpWhenNoFetchBringsItsDeletion)
{
    // The server refuses both saves as deleted, but no fetch reports a deletion of either (one
    // is gone on the server without a trace, the other only looked so).
    constexpr qint64 kGone = 1700000000811;
    constexpr qint64 kThere = 1700000000812;
    auto id = [](qint64 uuid) {
        return CloudRecordID{QStringLiteral("article-%1").arg(uuid), CloudSyncEngine::fetchDefaultRecordZoneID()};
    };
    CloudRecord there(CloudRecordType::kDocs, id(kThere));
    there.setValue("uuid", kThere);
    ASSERT_TRUE(saveCloudRecords(*m_checkpointing, {there}));
    addDocument(kGone, "edited here");
    addDocument(kThere, "edited here too");
    m_checkpointing->failRecord(id(kGone), CloudError(CloudErrorCode::UnknownItem));
    m_checkpointing->failRecord(id(kThere), CloudError(CloudErrorCode::UnknownItem));
    ASSERT_TRUE(engine().settings().ckPreviousDefautZoneChangeToken());
    tick();
    m_checkpointing->clearFailures();
    tick(); // the fetch, then the look-up
    settle();
    EXPECT_TRUE(queryColumn(db(), QStringLiteral("SELECT uuid FROM article WHERE uuid=%1").arg(kGone)).isEmpty());
    EXPECT_TRUE(textIsInFolders({m_trashHome.path()}, "edited here"));
    EXPECT_EQ(queryColumn(db(), QStringLiteral("SELECT uuid FROM article WHERE uuid=%1").arg(kThere)),
              QStringList{QString::number(kThere)});
    // The failed save of the one still there goes again and is saved; nothing stays owed.
    tick(8);
    EXPECT_TRUE(cloudRecords(*m_checkpointing).contains(id(kThere).recordName));
    EXPECT_FALSE(cloudRecords(*m_checkpointing).contains(id(kGone).recordName));
    EXPECT_TRUE(m_queues->syncErrorDataArr().isEmpty());
    EXPECT_TRUE(m_queues->nowSyncingDataArr().isEmpty());
}

} // namespace
