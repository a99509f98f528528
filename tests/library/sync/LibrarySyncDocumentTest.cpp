// Bringing one document up to date from the cloud: its media, the media of documents it uses, and
// its text.

#include "LibrarySyncTestSupport.h"

#include "common/TestSupport.h"
#include "library/QMRDBArticle.h"
#include "library/sync/CloudIncomingSync.h"
#include "platform/Files.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using namespace velto::test;
using velto::platform::Files;

// This uuid ties together the local row, the text file, the media folder and the cloud record
// names that the tests compare.
constexpr qint64 kDoc = 1700000000801;

class LibrarySyncDocument : public SyncEngineTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the engine start and the helper used next
        // belong to that fixture.
        SyncEngineTest::SetUp();
        startReadyEngine();
        m_helper->cloudIncoming()->attach();
    }

    CloudRecordID id(const QString &name) const { return {name, CloudSyncEngine::fetchDefaultRecordZoneID()}; }
    // A media record saved by another machine.
    CloudRecord media(qint64 aid, const QString &name, const QByteArray &bytes)
    {
        // The aid is part of the file name because the assets share one flat folder: pictures with
        // the same name from two documents, such as 7-y.png and 123456-y.png, must not overwrite
        // each other.
        const QString file = m_assets.filePath(QStringLiteral("%1-%2").arg(aid).arg(name));
        EXPECT_TRUE(writeFile(file, bytes));
        CloudRecord record(CloudRecordType::kDocsMedia, id(QStringLiteral("media-%1-%2").arg(aid).arg(name)));
        record.setValue("aid", aid);
        // The path is relative to the docs folder. A record with aid 7 and name y.png carries
        // media/7/y.png, and the tests look for the downloaded file at that same path under
        // docsPath().
        record.setValue("path", QStringLiteral("media/%1/%2").arg(aid).arg(name));
        record.setValue("file", QVariant::fromValue(CloudAsset{file}));
        return record;
    }
    // Without a text the record gets no docAsset at all, which stands for a row whose text has not
    // reached the cloud. An empty byte array is a different case: it still writes a file and sets
    // the asset.
    CloudRecord document(qint64 uuid, qint64 dateModif, const std::optional<QByteArray> &text)
    {
        CloudRecord record(CloudRecordType::kDocs, id(QStringLiteral("article-%1").arg(uuid)));
        record.setValue("uuid", uuid);
        record.setValue("state", 1);
        record.setValue("dateModif", dateModif);
        if (text) {
            const QString file = m_assets.filePath(QStringLiteral("doc-%1").arg(uuid));
            EXPECT_TRUE(writeFile(file, *text));
            record.setValue("docAsset", QVariant::fromValue(CloudAsset{file}));
        }
        return record;
    }
    // The cloud's copy of the local row and text, as this library sent them.
    CloudRecord sameAsLocal(qint64 uuid)
    {
        // The local row must exist already, since the lookup below is dereferenced unchecked. The
        // 0 passed as date is only a start value: the loop then writes the local row's fields over
        // the record, so a key present in both ends with the local value.
        CloudRecord record = document(uuid, 0, readFile(docsPath(QStringLiteral("%1.md").arg(uuid))));
        const QVariantMap fields = manager().itemDBArticleWithUUID(uuid)->ckConverToDictionaryData();
        for (auto field = fields.cbegin(); field != fields.cend(); ++field)
            record.setValue(field.key(), field.value());
        return record;
    }
    // Leaves one local document with nothing waiting for upload. A failed ASSERT in here returns
    // from this helper only, and the calling test goes on.
    void addLocalDocument(const QStringList &otherMedia = {}, qint64 dateModif = 1700000000)
    {
        addDocument(kDoc, "local text");
        auto article = manager().itemDBArticleWithUUID(kDoc);
        ASSERT_TRUE(article);
        auto changed = article->copied();
        changed->otherMedia = QMRDBArticle::encodeOtherMediaArr(otherMedia);
        changed->dateModif = dateModif;
        ASSERT_TRUE(manager().saveItemDBArticle(*changed, false));
        // Takes up to 1000 waiting objects and reports them finished, so that later checks of
        // syncDataArr show what the document's sync queued and not what this set-up left behind.
        m_queues->fetchObjectsForSync(1000);
        m_queues->finishSyncJobForNowSyncingObjects(m_queues->nowSyncingDataArr());
    }
    // Runs one document's sync to its answer. The first value tells whether media arrived. The
    // second tells whether the cloud's text differs, which can be true even when the file was
    // kept.
    std::pair<bool, bool> syncDocument(qint64 uuid = kDoc)
    {
        std::optional<std::pair<bool, bool>> result;
        // The callback writes to a local variable by reference, so this function has to stay until
        // the answer comes. The wait below does that, and if it runs out the test fails and the
        // pair falls back to false, false.
        m_helper->cloudIncoming()->cloudKitSyncDocByUUID(uuid, [&result](bool m, bool d) { result = {m, d}; });
        EXPECT_TRUE(waitFor([&] {
            settle();
            return result.has_value();
        }));
        EXPECT_FALSE(state().isCloudKitSyncDocNowSyncing);
        return result.value_or(std::pair(false, false));
    }

    QTemporaryDir m_assets;
};

TEST_F(LibrarySyncDocument, MediaOfTheDocumentAndOfTheDocumentsItUsesArrive)
{
    // The list names three folders: 123456, whose picture is expected to arrive; 7, which must be
    // left out although the cloud holds its y.png; and the document's own folder, whose a.png
    // comes from the cloud while self.png has no record there.
    addLocalDocument({"media/123456/x.png", "media/7/y.png", QStringLiteral("media/%1/self.png").arg(kDoc)});
    // The cloud's row and text equal the local ones, so the text side finds nothing to replace and
    // the answer reflects the media alone.
    ASSERT_TRUE(saveCloudRecords(*m_fake, {media(kDoc, "a.png", "a"), media(123456, "x.png", "x"), media(7, "y.png", "y"),
                                           sameAsLocal(kDoc)}));
    const auto [mediaArrived, textReplaced] = syncDocument();
    EXPECT_TRUE(mediaArrived);
    EXPECT_FALSE(textReplaced);
    EXPECT_EQ(readFile(docsPath(QStringLiteral("media/%1/a.png").arg(kDoc))), "a");
    EXPECT_EQ(readFile(docsPath("media/123456/x.png")), "x");
    EXPECT_FALSE(Files::exists(docsPath("media/7"))) << "7 names no document";
    // Downloaded files must not come back as local changes waiting to be uploaded.
    EXPECT_TRUE(m_queues->syncDataArr().isEmpty());
}

TEST_F(LibrarySyncDocument, LocalFilesStayAndLocalOnlyFilesQueueAComparison)
{
    addLocalDocument();
    // The same path exists on both sides with different bytes, "mine" here and "theirs" in the
    // cloud. An existing local file wins, so nothing is downloaded and the first answer is false.
    ASSERT_TRUE(writeFile(docsPath(QStringLiteral("media/%1/same.png").arg(kDoc)), "mine"));
    ASSERT_TRUE(writeFile(docsPath(QStringLiteral("media/%1/only-here.png").arg(kDoc)), "only here"));
    ASSERT_TRUE(saveCloudRecords(*m_fake, {media(kDoc, "same.png", "theirs")}));
    const auto [mediaArrived, textReplaced] = syncDocument();
    EXPECT_FALSE(mediaArrived) << "nothing was to be downloaded";
    EXPECT_EQ(readFile(docsPath(QStringLiteral("media/%1/same.png").arg(kDoc))), "mine");
    // Only one entry is expected: the file missing from the cloud queues a comparison for the
    // whole document, not an upload of that file.
    EXPECT_EQ(recordNames(m_queues->syncDataArr()), QStringList{QStringLiteral("docs_media_need_sync-%1").arg(kDoc)});
}

TEST_F(LibrarySyncDocument, AllMediaOfADocumentArriveOverSeveralPages)
{
    addLocalDocument();
    QList<CloudRecord> records;
    // The names run from 0.png to 149.png without a repeat, so 150 files in the folder mean that
    // each record was downloaded. A fetch that stopped after its first page would leave fewer.
    for (int i = 0; i < 150; ++i)
        records.append(media(kDoc, QStringLiteral("%1.png").arg(i), QByteArray::number(i)));
    ASSERT_TRUE(saveCloudRecords(*m_fake, records));
    EXPECT_TRUE(syncDocument().first);
    EXPECT_EQ(QDir(docsPath(QStringLiteral("media/%1").arg(kDoc))).entryList(QDir::Files).size(), 150);
}

TEST_F(LibrarySyncDocument, AFailedMediaFetchReportsNoMedia)
{
    addLocalDocument();
    ASSERT_TRUE(saveCloudRecords(*m_fake, {media(kDoc, "a.png", "a")}));
    // The failure is set after the record has been saved, so it meets the fetch made by the sync
    // itself. The record is in the cloud, and only the failed fetch can explain the missing file.
    m_fake->failNextOperations(CloudOperation::FetchRecords, CloudError(CloudErrorCode::ServerRejectedRequest));
    EXPECT_FALSE(syncDocument().first);
    EXPECT_FALSE(Files::exists(docsPath(QStringLiteral("media/%1/a.png").arg(kDoc))));
}

TEST_F(LibrarySyncDocument, TheTextFollowsTheServersOrderNotTheRowsDates)
{
    // A differing cloud row without its text, though dated before the local row: another
    // machine's later write (nothing of it waits here). Reported, the file kept.
    addLocalDocument({}, 1700000900);
    ASSERT_TRUE(saveCloudRecords(*m_fake, {document(kDoc, 1700000100, std::nullopt)}));
    EXPECT_EQ(syncDocument(), std::pair(false, true));
    EXPECT_EQ(readFile(docsPath(QStringLiteral("%1.md").arg(kDoc))), "local text");

    // With its text, dated minutes before the local row (a clock behind): replaced, the previous
    // text kept as a version.
    bool deleted = false;
    // The record saved above is deleted first, so the next save under the same name puts a new
    // record in place, this time with a text.
    ModifyRecordsRequest removal;
    removal.recordIDsToDelete = {id(QStringLiteral("article-%1").arg(kDoc))};
    removal.completion = [&deleted](const QList<CloudRecord> &, const QList<CloudRecordID> &, const CloudError &error) {
        deleted = !error;
    };
    m_fake->modifyRecords(std::move(removal));
    // The completion sets a local flag, so the operations must have finished before the flag is
    // read.
    m_fake->waitForOperations();
    ASSERT_TRUE(deleted);
    ASSERT_TRUE(saveCloudRecords(*m_fake, {document(kDoc, 1700000200, QByteArray("cloud text"))}));
    EXPECT_EQ(syncDocument(), std::pair(false, true));
    EXPECT_EQ(readFile(docsPath(QStringLiteral("%1.md").arg(kDoc))), "cloud text");
    const QString versions = QDir(storeFolder()).filePath(QStringLiteral("versions/%1.md").arg(kDoc));
    const QStringList kept = QDir(versions).entryList(QDir::Files);
    // One version after two syncs: the first sync, which only reported a difference, made none,
    // and the second kept the text it replaced.
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(QDir(versions).filePath(kept.first())), "local text");
    EXPECT_TRUE(m_queues->syncDataArr().isEmpty());

    // The same copy again: nothing differs, nothing is replaced or queued.
    QMRDBArticle same; // the cloud row's values
    same.uuid = kDoc;
    same.state = 1;
    same.dateModif = 1700000200;
    // The row now has the uuid, state 1 and date 1700000200 that document() gave the cloud's
    // record, and the text file already holds "cloud text", so both sides agree.
    ASSERT_TRUE(manager().saveItemDBArticle(same, false));
    EXPECT_EQ(syncDocument(), std::pair(false, false));
    EXPECT_EQ(QDir(versions).entryList(QDir::Files).size(), 1);

    // A local change waiting for upload, dated before the cloud's row: it is the later write,
    // queued again, and the cloud's text does not replace it.
    ASSERT_TRUE(writeFile(docsPath(QStringLiteral("%1.md").arg(kDoc)), "edited here"));
    auto local = manager().itemDBArticleWithUUID(kDoc)->copied();
    local->dateModif = 1700000000;
    // Unlike the save above, this one does not pass false, so that the edit counts as a local
    // change to be sent.
    ASSERT_TRUE(manager().saveItemDBArticle(*local));
    // The row leaves the waiting queue here, so the article entry found there at the end was put
    // back by the document's sync.
    m_queues->fetchObjectsForSync(1000); // taken by a pass that has not ended
    EXPECT_EQ(syncDocument(), std::pair(false, false));
    EXPECT_EQ(readFile(docsPath(QStringLiteral("%1.md").arg(kDoc))), "edited here");
    EXPECT_EQ(recordNames(m_queues->syncDataArr()), QStringList{QStringLiteral("article-%1").arg(kDoc)});
}

TEST_F(LibrarySyncDocument, AnUnknownDocumentAnswersAtOnce)
{
    std::optional<std::pair<bool, bool>> result;
    m_helper->cloudIncoming()->cloudKitSyncDocByUUID(42, [&result](bool m, bool d) { result = {m, d}; });
    // There is no wait before this check: for a uuid without a local row the callback must run
    // before the call returns. An answer that came later would leave the optional empty and fail
    // here.
    EXPECT_EQ(result, std::pair(false, false));
}

} // namespace
