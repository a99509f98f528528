// Upload passes on the fake cloud database: batches, server copies, failures and re-queueing,
// deletions, documents without files, metadata files, and a reply lost after the server saved.

#include "LibrarySyncTestSupport.h"

#include "common/TestSupport.h"
#include "library/QMRDBCatArticle.h"
#include "library/QMRDBDeleteCKRecordID.h"
#include "library/QMRDBMetaData.h"
#include "library/QMRDBTag.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

namespace {

using namespace velto::test;

// Places the name in the zone the engine uses, so that planted records and planted failures hit
// the records a pass sends.
CloudRecordID recordID(const QString &name)
{
    return CloudRecordID{name, CloudSyncEngine::fetchDefaultRecordZoneID()};
}

// Each test starts with a ready engine and an empty zone, so the first tick() after queueing is an
// upload pass. The cloud is read through the fake and not the counting wrapper, so these reads
// leave the request counts alone.
class LibrarySyncUpload : public SyncEngineTest
{
protected:
    void SetUp() override
    {
        SyncEngineTest::SetUp();
        startReadyEngine();
    }

    QString libraryDB() const { return QMRLibraryHelper::mainLibraryDBFileURL(storeFolder()); }
    QStringList cloudNames() { return sortedNames(cloudRecords(*m_fake).keys()); }
    // The names come from a hash without a fixed order. Sorting is by text, which puts tag-10
    // before tag-6, so expected lists built by number have to go through here too.
    static QStringList sortedNames(QStringList names)
    {
        names.sort();
        return names;
    }
    // A missing record gives an empty string, so comparing with a real name also proves that the
    // record exists.
    QString cloudTagName(qint64 uuid)
    {
        return cloudRecords(*m_fake).value(QStringLiteral("tag-%1").arg(uuid)).values.value("name").toString();
    }
};

// The last 40 of 45 queued tags, 6 to 45, go in the first pass and leave 1 to 5 queued. The second
// pass brings the cloud to 45 with one more modify.
TEST_F(LibrarySyncUpload, APassSendsTheFortyNewestRecordsAndTheNextTheRest)
{
    for (int uuid = 1; uuid <= 45; ++uuid)
        addTag(uuid, QStringLiteral("t%1").arg(uuid));
    tick();
    QStringList newest;
    for (int uuid = 6; uuid <= 45; ++uuid)
        newest.append(QStringLiteral("tag-%1").arg(uuid));
    EXPECT_EQ(cloudNames(), sortedNames(newest));
    EXPECT_EQ(m_queues->syncDataArr().size(), 5);
    EXPECT_TRUE(m_queues->nowSyncingDataArr().isEmpty()) << "saved records are confirmed";
    tick();
    EXPECT_EQ(cloudNames().size(), 45);
    EXPECT_TRUE(m_queues->syncDataArr().isEmpty());
    EXPECT_EQ(m_cloud->count(QStringLiteral("modifyRecords")), 2);
}

// Three different names are in play: the server's, the queued copy's and the stored row's. The one
// that ends up in the cloud tells which source the pass used.
TEST_F(LibrarySyncUpload, APassSendsRowsAsStoredAndTheLocalSideWins)
{
    // Another machine changed the record since; the local value overwrites it.
    CloudRecord elsewhere(CloudRecordType::kTags, recordID(QStringLiteral("tag-1")));
    elsewhere.setValue(QStringLiteral("uuid"), 1);
    elsewhere.setValue(QStringLiteral("name"), QStringLiteral("from elsewhere"));
    ASSERT_TRUE(saveCloudRecords(*m_fake, {elsewhere}));
    addTag(1, QStringLiteral("mine"));
    // The row changed after it was queued: the stored name goes, not the queued copy.
    ASSERT_TRUE(runSql(libraryDB(), QStringLiteral("UPDATE tag SET name='mine, renamed' WHERE uuid=1;")));
    tick();
    EXPECT_EQ(cloudTagName(1), QStringLiteral("mine, renamed"));
    EXPECT_TRUE(m_queues->nowSyncingDataArr().isEmpty());
}

// A refused record is listed as failed, stays out of the next three ticks and goes again with the
// fourth. The second half checks that the wait doubles with each further failure.
TEST_F(LibrarySyncUpload, ARecordThatFailsGoesAgainAfterAFewSeconds)
{
    // The planted failure lasts until clearFailures(), so it also meets repeated attempts.
    m_fake->failRecord(recordID(QStringLiteral("tag-3")), CloudError(CloudErrorCode::ServerRecordChanged));
    addTag(3, QStringLiteral("three"));
    tick();
    EXPECT_EQ(recordNames(m_queues->syncErrorDataArr()), QStringList{"tag-3"});
    EXPECT_TRUE(state().isCloudKitSyncAvailable) << "14 does not stop sync";
    EXPECT_EQ(recordNames(m_queues->nowSyncingDataArr()), QStringList{"tag-3"}) << "also stranded in flight";
    m_fake->clearFailures();
    tick(3);
    EXPECT_FALSE(cloudRecords(*m_fake).contains("tag-3")) << "not at once";
    tick(); // 4 ticks (2.8 s) after it failed
    EXPECT_EQ(cloudTagName(3), QStringLiteral("three"));
    EXPECT_TRUE(m_queues->syncErrorDataArr().isEmpty());
    EXPECT_TRUE(m_queues->nowSyncingDataArr().isEmpty());

    // While it keeps failing, it waits longer each time: 4, 8, 16 … ticks.
    m_fake->failRecord(recordID(QStringLiteral("tag-4")), CloudError(CloudErrorCode::ServerRecordChanged));
    addTag(4, QStringLiteral("four"));
    tick();
    int attempts = 0;
    // After the first failure, retries fall on ticks 4, 12 and 28, which makes three within these
    // 28 ticks. A constant wait of 4 ticks would give seven.
    for (int i = 0; i < 4 + 8 + 16; ++i) {
        const int before = m_cloud->count(QStringLiteral("modifyRecords"));
        tick();
        attempts += m_cloud->count(QStringLiteral("modifyRecords")) - before;
    }
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(recordNames(m_queues->syncErrorDataArr()), QStringList{"tag-4"});
}

// One bad record makes the server refuse the whole batch. Just that record may be held back as
// failed; the other saves and the deletion have to go with the very next tick.
TEST_F(LibrarySyncUpload, RecordsRefusedOnlyForAnotherOfTheirBatchGoWithTheNextPass)
{
    m_fake->failRecord(recordID(QStringLiteral("tag-3")), CloudError(CloudErrorCode::ServerRecordChanged));
    addTag(1, QStringLiteral("one"));
    addTag(2, QStringLiteral("two"));
    addTag(3, QStringLiteral("three"));
    // Plain SQL queues no save for this tag, so the pass carries its deletion alone.
    ASSERT_TRUE(runSql(libraryDB(), "INSERT INTO tag (uuid, name) VALUES (4, 'four');"));
    ASSERT_TRUE(manager().deleteDBTag(4));
    tick();
    EXPECT_TRUE(cloudNames().isEmpty()) << "the batch is all or nothing";
    EXPECT_EQ(recordNames(m_queues->syncErrorDataArr()), QStringList{"tag-3"});
    // This pass succeeds although the planted failure still stands, because tag-3 is waiting out
    // its delay and is not in the batch.
    tick();
    EXPECT_EQ(cloudNames(), (QStringList{"tag-1", "tag-2"}));
    EXPECT_TRUE(m_queues->waitForDeleteDataArr().isEmpty()) << "the deletion went too";
    EXPECT_EQ(recordNames(m_queues->syncErrorDataArr()), QStringList{"tag-3"});
}

TEST_F(LibrarySyncUpload, AFailedSaveOfARowDeletedSinceIsNotSentAgain)
{
    m_fake->failRecord(recordID(QStringLiteral("tag-4")), CloudError(CloudErrorCode::ServerRecordChanged));
    addTag(4, QStringLiteral("four"));
    tick();
    // With the failure lifted, a wrongly repeated save would now succeed and show up in the cloud.
    m_fake->clearFailures();
    ASSERT_TRUE(manager().deleteDBTag(4));
    // The network ticks put failed records back in the queue, which is where a record whose row is
    // gone has to be dropped.
    networkTicks(5);
    tick(2);
    EXPECT_FALSE(cloudRecords(*m_fake).contains("tag-4"));
    EXPECT_TRUE(m_queues->syncDataArr().isEmpty());
    EXPECT_TRUE(m_queues->nowSyncingDataArr().isEmpty());
    EXPECT_TRUE(m_queues->syncErrorDataArr().isEmpty());
}

// When a save and a deletion of one record meet in a pass, the later change decides. Sending both
// would leave the result to the order in which the server handles them.
TEST_F(LibrarySyncUpload, DeletionsAndSavesOfOneRecordInOnePass)
{
    // Both records are in the cloud first.
    addTag(5, QStringLiteral("five"));
    addDocument(20);
    // The call sets the document's full list of categories, so {9} adds the link and {} later
    // removes it. The link's record is named after the category and then the document:
    // cat_art-9-20.
    ASSERT_TRUE(manager().updateDBArticleWithCatIIDS(20, {9}));
    tick(2);
    ASSERT_TRUE(cloudRecords(*m_fake).contains("tag-5"));
    ASSERT_TRUE(cloudRecords(*m_fake).contains("cat_art-9-20"));

    // A tag saved, then deleted before the pass: only the deletion goes.
    ASSERT_TRUE(manager().saveItemDBTag(QMRDBTag(5, QStringLiteral("renamed"))));
    ASSERT_TRUE(manager().deleteDBTag(5));
    // A link removed and added again: only the save goes.
    ASSERT_TRUE(manager().updateDBArticleWithCatIIDS(20, {}));
    ASSERT_TRUE(manager().updateDBArticleWithCatIIDS(20, {9}));
    tick();
    const auto records = cloudRecords(*m_fake);
    EXPECT_FALSE(records.contains("tag-5"));
    EXPECT_TRUE(records.contains("cat_art-9-20"));
    EXPECT_TRUE(m_queues->nowSyncingDataArr().isEmpty());
    EXPECT_TRUE(m_queues->waitForDeleteDataArr().isEmpty());
}

// Covers the gap between reading the rows to save and sending them. The hook deletes in that gap,
// on the thread that runs the pass, so the timing is the same in each run.
TEST_F(LibrarySyncUpload, ARowDeletedWhileThePassAsksForTheServersCopyIsDeletedNotSaved)
{
    addTag(6, QStringLiteral("six"));
    addDocument(21, "# twenty-one\n");
    tick(2);
    ASSERT_TRUE(cloudRecords(*m_fake).contains("tag-6"));
    ASSERT_TRUE(cloudRecords(*m_fake).contains("article-21"));

    // Changed here; deleted while the pass that sends the change fetches the server's copies.
    ASSERT_TRUE(manager().saveItemDBTag(QMRDBTag(6, QStringLiteral("renamed"))));
    ASSERT_TRUE(manager().updateDBArticleWithCatIIDS(21, {9}));
    bool deleted = false;
    m_cloud->setBeforeFetchRecords([&] {
        // Only the first fetch deletes; a later one would delete the same rows again.
        if (std::exchange(deleted, true))
            return;
        EXPECT_TRUE(manager().deleteDBTag(6));
        EXPECT_TRUE(manager().deleteDBArticle(21));
    });
    tick();
    // Had the pass asked for no server copies, nothing would have been deleted and the checks
    // below would test something else.
    ASSERT_TRUE(deleted);
    // An empty cloud also means that the link to category 9, queued together with the document,
    // was not left behind.
    EXPECT_EQ(cloudNames(), QStringList{}) << "the deletions win over the saves read before them";
    EXPECT_TRUE(m_queues->syncDataArr().isEmpty());
    EXPECT_TRUE(m_queues->nowSyncingDataArr().isEmpty());
    EXPECT_TRUE(m_queues->syncErrorDataArr().isEmpty());
    EXPECT_TRUE(m_queues->waitForDeleteDataArr().isEmpty());
}

TEST_F(LibrarySyncUpload, ADocumentWithoutItsFileKeepsTheServersText)
{
    addDocument(30);
    tick();
    const auto fresh = cloudRecords(*m_fake);
    ASSERT_TRUE(fresh.contains("article-30"));
    EXPECT_FALSE(fresh.value("article-30").values.contains(CloudRecordField::kDocAsset)) << "no asset on a new record";

    addDocument(31, "the text");
    tick();
    // The digest is taken now because the file is removed below, and it is later compared with
    // what the server kept.
    const QString digest = velto::platform::Files::sha1Hex(docsPath("31.md")).value();
    EXPECT_EQ(cloudRecords(*m_fake).value("article-31").assetDigests.value(CloudRecordField::kDocAsset), digest);

    // The file goes missing here; a later save of the row leaves the server's text alone.
    ASSERT_TRUE(QFile::remove(docsPath("31.md")));
    ASSERT_TRUE(runSql(libraryDB(), QStringLiteral("UPDATE article SET sort=99 WHERE uuid=31;")));
    // The SQL update bypasses the manager, so the row is read again and queued by hand.
    m_queues->addSyncObjects({manager().itemDBArticleWithUUID(31)});
    tick();
    const auto kept = cloudRecords(*m_fake).value("article-31");
    // The new sort value proves that the record was saved again; otherwise an unchanged digest
    // would say nothing.
    EXPECT_EQ(kept.values.value("sort").toLongLong(), 99);
    EXPECT_EQ(kept.assetDigests.value(CloudRecordField::kDocAsset), digest);
}

// A missing file and a name leading out of metadata/ must neither reach the cloud nor hold up the
// batch. Both also have to leave the in-flight and failed lists, or they would be tried again and
// again.
TEST_F(LibrarySyncUpload, AMetadataFileThatIsMissingIsFinishedUnsent)
{
    ASSERT_TRUE(writeFile(QDir(storeFolder()).filePath("metadata/present.json"), "{}"));
    addTag(6, QStringLiteral("six"));
    m_queues->addSyncObjects({std::make_shared<QMRDBMetaData>(QStringLiteral("present.json")),
                              std::make_shared<QMRDBMetaData>(QStringLiteral("missing.json")),
                              std::make_shared<QMRDBMetaData>(QStringLiteral("../mainlib.db"))});
    tick();
    const auto records = cloudRecords(*m_fake);
    EXPECT_TRUE(records.contains("tag-6")) << "the rest of the batch is saved";
    EXPECT_TRUE(records.contains("metadata-present.json"));
    EXPECT_EQ(records.value("metadata-present.json").values.value("fileName").toString(), "present.json");
    EXPECT_FALSE(records.contains("metadata-missing.json"));
    EXPECT_FALSE(records.contains("metadata-../mainlib.db"));
    EXPECT_TRUE(m_queues->nowSyncingDataArr().isEmpty());
    EXPECT_TRUE(m_queues->syncErrorDataArr().isEmpty());
}

// Here the operation fails as a whole, with no result for single records. The deletion is listed
// as failed while the save stays in flight, and both must arrive once sync runs again.
TEST_F(LibrarySyncUpload, AFailedModifyPutsItsDeletionsBack)
{
    addTag(7, QStringLiteral("seven"));
    tick();
    ASSERT_TRUE(manager().deleteDBTag(7));
    addTag(8, QStringLiteral("eight"));
    m_fake->failNextOperations(CloudOperation::ModifyRecords, CloudError(CloudErrorCode::NetworkFailure));
    tick();
    EXPECT_FALSE(state().isCloudKitSyncAvailable) << "4 stops sync";
    EXPECT_FALSE(state().isCloudKitNowSyncing);
    EXPECT_EQ(recordNames(m_queues->syncErrorDataArr()), QStringList{"tag-7"});
    // The name alone does not tell a failed save from a failed deletion, so the type is checked.
    // On an empty list value(0) gives a null pointer, and the check fails without a crash.
    EXPECT_TRUE(dynamic_cast<QMRDBDeleteCKRecordID *>(m_queues->syncErrorDataArr().value(0).get()));
    EXPECT_EQ(recordNames(m_queues->nowSyncingDataArr()), QStringList{"tag-8"}) << "no result came for it";

    // The error has stopped sync, so it is reset first; the network ticks then put the records
    // back, and the following ticks send them.
    engine().cloudKitResetErrorMessage();
    networkTicks(5);
    tick(2);
    const auto records = cloudRecords(*m_fake);
    EXPECT_FALSE(records.contains("tag-7"));
    EXPECT_TRUE(records.contains("tag-8"));
}

// The engine sees a network failure although the save and the deletion were done, so it repeats
// work that is already complete. The repeat must change nothing in the cloud and leave the queues
// empty.
TEST_F(LibrarySyncUpload, AReplyLostAfterTheServerSavedDoublesNothing)
{
    addTag(10, QStringLiteral("ten"));
    addTag(11, QStringLiteral("eleven"));
    tick();
    ASSERT_TRUE(manager().deleteDBTag(11));
    addTag(12, QStringLiteral("twelve"));
    // Set on the wrapper and not on the fake, because a failure planted in the fake would keep the
    // work itself from being done.
    m_cloud->loseNextModifyReply(CloudError(CloudErrorCode::NetworkFailure));
    tick();
    EXPECT_FALSE(state().isCloudKitSyncAvailable);
    EXPECT_EQ(cloudNames(), (QStringList{"tag-10", "tag-12"})) << "the server did the work";

    // Sent again once sync runs: the server's copies are updated, the deletion finds nothing.
    engine().cloudKitResetErrorMessage();
    networkTicks(5);
    tick(2);
    EXPECT_EQ(cloudNames(), (QStringList{"tag-10", "tag-12"}));
    EXPECT_EQ(cloudTagName(12), QStringLiteral("twelve"));
    EXPECT_TRUE(m_queues->syncDataArr().isEmpty());
    EXPECT_TRUE(m_queues->nowSyncingDataArr().isEmpty());
    EXPECT_TRUE(m_queues->syncErrorDataArr().isEmpty());
    EXPECT_TRUE(m_queues->waitForDeleteDataArr().isEmpty());
}

TEST_F(LibrarySyncUpload, APassCountsAsRunningUntilItsModifyCompletes)
{
    // The start value of -1 sets "no modify ran" apart from 0, "ran while the pass no longer
    // counted as running". It is atomic because the hook runs on whichever thread calls the
    // modify.
    std::atomic<int> busyAtModify = -1;
    m_cloud->setBeforeModify([&] { busyAtModify = state().isCloudKitNowSyncing ? 1 : 0; });
    for (int uuid = 1; uuid <= 3; ++uuid)
        addTag(uuid, QStringLiteral("t"));
    tick();
    // The fetch of the server's copies has ended when the modify starts; a tick then must not
    // start a second pass that could overtake this one.
    EXPECT_EQ(busyAtModify, 1);
    EXPECT_FALSE(state().isCloudKitNowSyncing);
    // One fetch serves all three tags, and a second would point to another pass started in
    // between.
    EXPECT_EQ(m_cloud->count(QStringLiteral("fetchRecords")), 1);
}

} // namespace
