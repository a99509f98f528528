// The media comparison and the library sync-item notification.

#include "LibrarySyncTestSupport.h"

#include "library/QMRDBArticleMedia.h"
#include "library/QMRDBArticleMediaNeedSync.h"
#include "library/QMRDBMetaData.h"
#include "platform/Files.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

using namespace velto::test;
using velto::platform::Files;

// The comparison tests write files, queue a marker for their document and tick the engine, then
// read the fake cloud's records and the queues. The notification test looks at the queues alone
// and never ticks.
class LibrarySyncMedia : public SyncEngineTest
{
protected:
    void SetUp() override
    {
        SyncEngineTest::SetUp();
        startReadyEngine();
    }

    QString mediaFile(qint64 aid, const QString &name) const
    {
        return docsPath(QStringLiteral("media/%1/%2").arg(aid).arg(name));
    }
    // The name a media record is expected to have: the document and the hash of the file's bytes,
    // not its file name. The file must therefore exist, with its final bytes, when this is called;
    // one that cannot be hashed gives only the prefix, such as "media-51-".
    QString mediaName(qint64 aid, const QString &name) const
    {
        return QStringLiteral("media-%1-").arg(aid) + Files::sha1Hex(mediaFile(aid, name)).value_or(QString());
    }
    // The marker carries only the document's uuid; which files to send is worked out from the
    // media folder when the engine handles it.
    void queueMarker(qint64 aid) { m_queues->addSyncObjects({std::make_shared<QMRDBArticleMediaNeedSync>(aid)}); }
    // Tells the comparison's look-ups from other fetches by the two fields they ask for.
    int mediaFetches() const { return m_cloud->fetchCount({QStringLiteral("aid"), QStringLiteral("path")}); }
};

TEST_F(LibrarySyncMedia, NewFilesAreUploadedOncePerContent)
{
    ASSERT_TRUE(writeFile(mediaFile(51, "a.png"), "same bytes"));
    // Equal bytes in one document give equal record names, so these three files make two records.
    ASSERT_TRUE(writeFile(mediaFile(51, "copy of a.png"), "same bytes"));
    ASSERT_TRUE(writeFile(mediaFile(51, ".hidden"), "other bytes"));
    queueMarker(51);
    tick();
    const auto records = cloudRecords(*m_fake);
    ASSERT_EQ(records.size(), 2);
    const CloudRecordSnapshot a = records.value(mediaName(51, "a.png"));
    EXPECT_EQ(a.recordType, CloudRecordType::kDocsMedia);
    EXPECT_EQ(a.values.value("aid").toLongLong(), 51);
    // Only the folder is checked, as either of the two equal files may have supplied the path.
    EXPECT_TRUE(a.values.value("path").toString().startsWith("media/51/"));
    EXPECT_EQ(a.assetDigests.value("file"), Files::sha1Hex(mediaFile(51, "a.png")).value());
    const CloudReference doc = a.values.value("doc").value<CloudReference>();
    // The reference is built from the document's uuid alone: no article-51 record was saved in
    // this test. With DeleteSelf, deleting the article's record takes its media records along.
    EXPECT_EQ(doc.recordID.recordName, QStringLiteral("article-51"));
    EXPECT_EQ(doc.action, CloudReferenceAction::DeleteSelf);
    // A name with a leading dot counts like any other, so the folder listing has to include hidden
    // entries.
    EXPECT_TRUE(records.contains(mediaName(51, ".hidden")));
    EXPECT_TRUE(m_queues->nowSyncingDataArr().isEmpty()) << "the marker is finished";
    EXPECT_FALSE(state().isCloudKitDocsMediaNowSyncing);
}

TEST_F(LibrarySyncMedia, ContentAlreadyInTheCloudSendsNothing)
{
    ASSERT_TRUE(writeFile(mediaFile(52, "b.png"), "known bytes"));
    CloudRecord known(CloudRecordType::kDocsMedia,
                      CloudRecordID{mediaName(52, "b.png"), CloudSyncEngine::fetchDefaultRecordZoneID()});
    known.setValue("aid", 52);
    known.setValue("path", QStringLiteral("media/52/b.png"));
    // Saved straight into the fake, which m_cloud does not count: the zero below speaks of the
    // engine's own requests. The record has no file, so it is recognised by its name.
    ASSERT_TRUE(saveCloudRecords(*m_fake, {known}));
    queueMarker(52);
    tick();
    EXPECT_EQ(m_cloud->count(QStringLiteral("modifyRecords")), 0);
    EXPECT_EQ(mediaFetches(), 1);
    EXPECT_TRUE(m_queues->nowSyncingDataArr().isEmpty());
    EXPECT_TRUE(m_queues->syncDataArr().isEmpty());
}

TEST_F(LibrarySyncMedia, AServerRecordWithoutItsDocumentGetsItWithoutTheFileBeingSent)
{
    const qint64 aid = 1234567;
    ASSERT_TRUE(writeFile(mediaFile(aid, "c.png"), "older bytes"));
    // This record has a path but neither aid nor doc, and no file either, so a "file" value found
    // afterwards could only come from the engine.
    CloudRecord older(CloudRecordType::kDocsMedia,
                      CloudRecordID{mediaName(aid, "c.png"), CloudSyncEngine::fetchDefaultRecordZoneID()});
    older.setValue("path", QStringLiteral("media/1234567/c.png"));
    ASSERT_TRUE(saveCloudRecords(*m_fake, {older}));
    queueMarker(aid);
    tick();
    const CloudRecordSnapshot saved = cloudRecords(*m_fake).value(mediaName(aid, "c.png"));
    EXPECT_EQ(saved.values.value("aid").toLongLong(), aid);
    EXPECT_FALSE(saved.values.contains("file")) << "the file is not sent again";
    EXPECT_TRUE(m_queues->nowSyncingDataArr().isEmpty());
}

TEST_F(LibrarySyncMedia, ManyFilesAreComparedInChunksOfThreeHundred)
{
    // Each file holds its own number, so all 650 hashes differ; equal contents would share a
    // record and lower the count.
    for (int i = 0; i < 650; ++i)
        ASSERT_TRUE(writeFile(mediaFile(53, QStringLiteral("%1.png").arg(i)), QByteArray::number(i)));
    queueMarker(53);
    tick();
    // 650 names go out as 300, 300 and 50.
    EXPECT_EQ(mediaFetches(), 3);
    EXPECT_EQ(cloudRecords(*m_fake).size(), 650);
    EXPECT_TRUE(m_queues->nowSyncingDataArr().isEmpty());
}

// A failed upload keeps its marker in flight and puts it on the failed list, which is retried
// within seconds (or when the server answers again): never only at the 180-second network tick,
// which these runs do not reach.
TEST_F(LibrarySyncMedia, AFailedUploadIsRetriedWithTheFailedList)
{
    const struct Case
    {
        CloudErrorCode code;
        // Whether the error also switches sync off for a while, beyond failing this one upload.
        bool stopsSync;
    } cases[] = {
        {CloudErrorCode::ServiceUnavailable, true}, // the server away for a moment
        {CloudErrorCode::ServerRecordChanged, false},
    };
    qint64 aid = 540;
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.code));
        // The cases share one engine and cloud, so each takes a new document (541, then 542) and
        // new bytes; a record from the first cannot satisfy the second.
        ++aid;
        ASSERT_TRUE(writeFile(mediaFile(aid, "d.png"), QByteArray::number(aid)));
        queueMarker(aid);
        // Only the modification fails: the comparison before it still gets its answer, and the
        // marker is already in flight when the error arrives.
        m_fake->failNextOperations(CloudOperation::ModifyRecords, CloudError(c.code));
        tick();
        const QStringList marker{QStringLiteral("docs_media_need_sync-%1").arg(aid)};
        // The marker is on both lists at once: still in flight, so not lost, and on the failed
        // list, so due for a retry.
        EXPECT_EQ(recordNames(m_queues->nowSyncingDataArr()), marker);
        EXPECT_EQ(recordNames(m_queues->syncErrorDataArr()), marker);
        EXPECT_EQ(state().isCloudKitSyncAvailable, !c.stopsSync);
        tick(20);
        EXPECT_TRUE(cloudRecords(*m_fake).contains(mediaName(aid, "d.png")));
        EXPECT_TRUE(m_queues->nowSyncingDataArr().isEmpty());
        EXPECT_TRUE(m_queues->syncErrorDataArr().isEmpty());
        // Nothing in the test switches sync on again, so after ServiceUnavailable the engine must
        // have done it by itself. The next case relies on it too.
        EXPECT_TRUE(state().isCloudKitSyncAvailable);
    }
}

TEST_F(LibrarySyncMedia, TheSyncItemNotificationQueuesWhatItNames)
{
    // The file has to exist even for the deletion case, since the record to delete is named by the
    // hash of its content.
    ASSERT_TRUE(writeFile(mediaFile(55, "e.png"), "e"));
    const QUrl url = QUrl::fromLocalFile(mediaFile(55, "e.png"));
    struct Case
    {
        const char *name;
        QVariantMap userInfo;
        QStringList upload;
        QStringList deletions;
    };
    // Builds the nested form the handler reads: type and op at the top, and the details under
    // "data".
    auto info = [](const char *type, const char *op, const QVariantMap &data) {
        return QVariantMap{{"type", type}, {"op", op}, {"data", data}};
    };
    const std::vector<Case> cases = {
        {"a deleted media file", info("media", "del", {{"aid", 55}, {"url", url}}), {}, {mediaName(55, "e.png")}},
        {"del for document 0", info("media", "del", {{"aid", 0}, {"url", url}}), {}, {}},
        {"del without a URL", info("media", "del", {{"aid", 55}}), {}, {}},
        {"a changed media folder", info("media", "changed", {{"aid", 55}}), {"docs_media_need_sync-55"}, {}},
        {"changed for a negative document", info("media", "changed", {{"aid", -3}}), {}, {}},
        {"a saved metadata file", info("metadata", "save", {{"fileName", "x.json"}}), {"metadata-x.json"}, {}},
        {"metadata without a name", info("metadata", "save", {}), {}, {}},
        {"an unknown type", info("image", "changed", {{"aid", 55}}), {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_center.post(kQMRLibrarySyncItemAddNotification, nullptr, c.userInfo);
        // Read straight after the post with no tick between, so the handler must have filled the
        // queues before post returns.
        EXPECT_EQ(recordNames(m_queues->syncDataArr()), c.upload);
        EXPECT_EQ(recordNames(m_queues->waitForDeleteDataArr()), c.deletions);
        // Empties both queues for the next case: uploads move into flight and are finished there,
        // and the waiting deletions are fetched off their list. Otherwise an ignored notification
        // would show the names left by the case before it.
        m_queues->fetchObjectsForSync(100);
        m_queues->finishSyncJobForNowSyncingObjects(m_queues->nowSyncingDataArr());
        m_queues->fetchWaitForDeleteObjects();
    }
}

} // namespace
