// A library uploaded to an embedded cloud store in a temporary folder.

#include "LibrarySyncTestSupport.h"

#include "library/QMRDBCat.h"
#include "platform/Files.h"
#include "platform/cloud/EmbeddedCloudStore.h"

#include <gtest/gtest.h>

namespace {

using namespace velto::test;
using velto::platform::Files;

// Runs the engine against a store that keeps its records in a folder. The tests upload a library
// made through the manager, then compare the cloud's record names and file digests with what the
// database and the docs folder hold.
class LibrarySyncEmbeddedStore : public SyncEngineTest
{
protected:
    void SetUp() override
    {
        SyncEngineTest::SetUp();
        // The engine receives a plain pointer, so ownership stays with this fixture.
        m_embedded = std::make_unique<EmbeddedCloudStore>(m_storeFolder.path(), &m_databaseCenter);
        startReadyEngine(m_embedded.get());
    }
    void TearDown() override
    {
        // The base tear-down comes first because the engine was given a pointer to the store;
        // resetting the store earlier could leave that pointer dangling while it is still in use.
        SyncEngineTest::TearDown();
        m_embedded.reset();
    }

    // Ticks until nothing is queued or in flight (at most `limit` ticks).
    void syncUntilIdle(int limit = 30)
    {
        for (int i = 0; i < limit; ++i) {
            tick();
            // An empty waiting queue is not enough, as a pass may have moved its objects to the
            // in-flight list. The test comes after the tick, so at least one tick runs even when
            // nothing waits.
            if (m_queues->syncDataArr().isEmpty() && m_queues->nowSyncingDataArr().isEmpty() &&
                m_queues->waitForDeleteDataArr().isEmpty() && !engine().cloudKitIsSyncingNow())
                return;
        }
        ADD_FAILURE() << "the queues did not empty";
    }

    QStringList expectedRecordNames()
    {
        // The names are read straight from the tables, so the manager has no part in the expected
        // result. A link row with rid 500 and aid 1700000000001 gives cat_art-500-1700000000001.
        const QString db = QMRLibraryHelper::mainLibraryDBFileURL(storeFolder());
        QStringList names;
        for (const QString &uuid : queryColumn(db, "SELECT uuid FROM article"))
            names.append("article-" + uuid);
        for (const QString &uuid : queryColumn(db, "SELECT uuid FROM cat"))
            names.append("cat-" + uuid);
        for (const QString &uuid : queryColumn(db, "SELECT uuid FROM tag"))
            names.append("tag-" + uuid);
        for (const QString &pair : queryColumn(db, "SELECT rid || '-' || aid FROM cat_article"))
            names.append("cat_art-" + pair);
        for (const QString &pair : queryColumn(db, "SELECT rid || '-' || aid FROM tag_article"))
            names.append("tag_art-" + pair);
        // Sorted because the test compares two lists, and the cloud's names are sorted in the same
        // way.
        names.sort();
        return names;
    }

    QTemporaryDir m_storeFolder;
    std::unique_ptr<EmbeddedCloudStore> m_embedded;
};

TEST_F(LibrarySyncEmbeddedStore, TheCloudHoldsExactlyTheLibrary)
{
    QMRDBCat cat;
    cat.uuid = 500;
    cat.name = QStringLiteral("Notes");
    ASSERT_TRUE(manager().insertItemDBCat(cat));
    for (qint64 uuid : {1700000000001, 1700000000002, 1700000000003}) {
        addDocument(uuid, QByteArray("# Document ") + QByteArray::number(uuid));
        ASSERT_TRUE(manager().updateDBArticleWithCatIIDS(uuid, {500}));
        // Each document gets one tag in common and one of its own, so the three documents name
        // four different tags through six links.
        ASSERT_TRUE(manager().updateDBArticleWithTagNames(uuid, {QStringLiteral("shared"), QString::number(uuid)}));
    }
    const qint64 withMedia = 1700000000001;
    const QString mediaPath = docsPath(QStringLiteral("media/%1/pic.png").arg(withMedia));
    ASSERT_TRUE(writeFile(mediaPath, "picture bytes"));
    // The picture was written directly to disk, past the manager, so this notification is what
    // announces the change.
    m_center.post(kQMRLibrarySyncItemAddNotification, nullptr,
                  {{"type", "media"}, {"op", "changed"}, {"data", QVariantMap{{"aid", withMedia}}}});
    // A document deleted before sync: nothing of it reaches the cloud.
    addDocument(1700000000009, "gone");
    ASSERT_TRUE(manager().updateDBArticleWithCatIIDS(1700000000009, {500}));
    ASSERT_TRUE(manager().deleteDBArticle(1700000000009));

    syncUntilIdle();

    const auto records = cloudRecords(*m_embedded);
    QStringList rowRecords;
    QStringList mediaRecords;
    // Media records are set apart because no table lists them: their names end in a digest of the
    // file and are checked separately below.
    for (auto record = records.cbegin(); record != records.cend(); ++record)
        (record.value().recordType == CloudRecordType::kDocsMedia ? mediaRecords : rowRecords).append(record.key());
    rowRecords.sort();
    EXPECT_EQ(rowRecords, expectedRecordNames());
    for (qint64 uuid : {1700000000001, 1700000000002, 1700000000003}) {
        const CloudRecordSnapshot doc = records.value(QStringLiteral("article-%1").arg(uuid));
        // The digest of the stored asset must equal the SHA-1 of the local file, which compares
        // the uploaded text without reading it back.
        EXPECT_EQ(doc.assetDigests.value(CloudRecordField::kDocAsset),
                  Files::sha1Hex(docsPath(QStringLiteral("%1.md").arg(uuid))).value());
        EXPECT_EQ(doc.values.value("state").toLongLong(), 1);
    }
    const QString digest = Files::sha1Hex(mediaPath).value();
    // One picture gives exactly one record, named from the document's uuid and the SHA-1 of the
    // bytes, not from pic.png.
    EXPECT_EQ(mediaRecords, QStringList{QStringLiteral("media-%1-").arg(withMedia) + digest});
    EXPECT_EQ(records.value(mediaRecords.value(0)).assetDigests.value("file"), digest);

    // A change afterwards reaches the cloud as an update of the stored record.
    ASSERT_TRUE(manager().updateDBArticleWithState(1700000000002, 0));
    syncUntilIdle();
    EXPECT_EQ(cloudRecords(*m_embedded).value("article-1700000000002").values.value("state").toLongLong(), 0);
}

} // namespace
