// Merging a local library into the synchronised store, and the repair actions: re-download,
// re-upload and the sync-state check.

#include "LibrarySyncTestSupport.h"

#include "common/TestSupport.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBCat.h"
#include "library/sync/CloudIncomingSync.h"
#include "platform/Files.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using namespace velto::test;
using velto::platform::Files;

// Runs the incoming side of library sync against a fake cloud and compares what ends up in the
// library database, the store folder and the upload queue. A test seeds rows, files or cloud
// records, starts a check, a repair action or a merge, then reads those places back. The set-up
// readies the engine and attaches the incoming sync before a test body runs. Cloud records come
// from the row helpers, and check() turns the callback-based sync check into a plain call with a
// return value.
class LibrarySyncRepair : public SyncEngineTest
{
protected:
    void SetUp() override
    {
        SyncEngineTest::SetUp();
        startReadyEngine();
        m_helper->cloudIncoming()->attach();
    }

    CloudIncomingSync &incoming() { return *m_helper->cloudIncoming(); }
    CloudRecordID id(const QString &name) const { return {name, CloudSyncEngine::fetchDefaultRecordZoneID()}; }
    QString db() const { return QMRLibraryHelper::mainLibraryDBFileURL(storeFolder()); }
    CloudRecord row(const QString &type, const QString &name, const QVariantMap &values)
    {
        CloudRecord record(type, id(name));
        for (auto value = values.cbegin(); value != values.cend(); ++value)
            record.setValue(value.key(), value.value());
        return record;
    }
    // A missing text leaves docAsset unset, so the record describes a document whose text the
    // cloud lacks. An empty byte array is different: it still gets an asset, one that points to an
    // empty file.
    CloudRecord documentRecord(qint64 uuid, const std::optional<QByteArray> &text)
    {
        CloudRecord record = row(CloudRecordType::kDocs, QStringLiteral("article-%1").arg(uuid),
                                 {{"uuid", uuid}, {"state", 1}, {"dateModif", 1700000000}});
        if (text) {
            // The asset is built from a path, so the file must exist when the record is saved.
            // Files are named by uuid, so a second record with the same uuid in one test would
            // overwrite the first one's text.
            const QString file = m_assets.filePath(QString::number(uuid));
            EXPECT_TRUE(writeFile(file, *text));
            record.setValue("docAsset", QVariant::fromValue(CloudAsset{file}));
        }
        return record;
    }
    // Runs the check to its end; its answer.
    std::pair<bool, std::optional<CloudSyncError>> check()
    {
        // Stays unset until the callback runs, which tells "no answer yet" from an answer of
        // false.
        std::optional<std::pair<bool, std::optional<CloudSyncError>>> result;
        incoming().cloudKitCheckSyncStateWithCompletion(
            [&result](bool ok, const std::optional<CloudSyncError> &error) { result = {ok, error}; });
        // Waits for the answer and for an idle engine, because work may go on after the callback.
        // The callback also writes to a local by reference, so returning before it has run would
        // leave it with a dangling target.
        EXPECT_TRUE(waitFor([&] {
            settle();
            return result.has_value() && !engine().cloudKitIsSyncingNow();
        }));
        settle();
        // If the wait gives up, the expectation above has already failed the test but execution
        // goes on; false without an error then stands in for the answer.
        return result.value_or(std::pair(false, std::nullopt));
    }
    void emptyQueues()
    {
        m_queues->fetchObjectsForSync(100000);
        m_queues->finishSyncJobForNowSyncingObjects(m_queues->nowSyncingDataArr());
    }

    // Removed with the fixture object, so the asset files outlast every save and download in a
    // test. Googletest makes a new fixture per test, so names can't clash between tests.
    QTemporaryDir m_assets;
};

TEST_F(LibrarySyncRepair, TheCheckMakesTheLibraryAndTheCloudHoldTheSame)
{
    // Rows on one side only.
    ASSERT_TRUE(runSql(db(), "INSERT INTO cat (uuid, name) VALUES (901, 'local');"
                             "INSERT INTO article (uuid, state) VALUES (1700000000901, 1), (1700000000902, 1);"));
    // Both texts equal those in the cloud records below, so these two documents match on both
    // sides and neither article name may show up in the queue.
    ASSERT_TRUE(writeFile(docsPath("1700000000901.md"), "one"));
    ASSERT_TRUE(writeFile(docsPath("1700000000902.md"), "two"));
    // Media here only: one marker per document; a folder named below 10000 is no document.
    ASSERT_TRUE(writeFile(docsPath("media/1700000000901/a.png"), "a"));
    ASSERT_TRUE(writeFile(docsPath("media/1700000000901/b.png"), "b"));
    ASSERT_TRUE(writeFile(QDir(storeFolder()).filePath("metadata/here.json"), "{}"));
    ASSERT_TRUE(saveCloudRecords(
        *m_fake, {row(CloudRecordType::kCats, "cat-902", {{"uuid", 902}, {"name", "cloud"}}),
                  documentRecord(1700000000901, QByteArray("one")),
                  documentRecord(1700000000902, QByteArray("two")),
                  // Missing here: with its text it is written, without it deleted in the cloud.
                  documentRecord(1700000000903, QByteArray("three")), documentRecord(1700000000904, std::nullopt)}));

    const auto [ok, error] = check();
    EXPECT_TRUE(ok);
    EXPECT_FALSE(error);
    EXPECT_FALSE(state().isCloudKitTryFixSyncSyncing);
    EXPECT_EQ(queryColumn(db(), "SELECT name FROM cat ORDER BY uuid"), (QStringList{"local", "cloud"}));
    EXPECT_EQ(readFile(docsPath("1700000000903.md")), "three");
    EXPECT_FALSE(Files::exists(docsPath("1700000000904.md")));
    const auto records = cloudRecords(*m_fake);
    EXPECT_FALSE(records.contains("article-1700000000904"));
    EXPECT_TRUE(records.contains("article-1700000000903"));
    // Sorted so that the comparison depends on content alone. Row 902 came from the cloud and must
    // not be queued to go back there.
    QStringList queued = recordNames(m_queues->syncDataArr());
    queued.sort();
    EXPECT_EQ(queued, (QStringList{"cat-901", "docs_media_need_sync-1700000000901", "metadata-here.json"}));
}

TEST_F(LibrarySyncRepair, TheCheckRefusesOrReturnsEarly)
{
    // A second check while one runs answers at once and starts nothing.
    state().isCloudKitTryFixSyncSyncing = true;
    // Read straight after the call without settling, so the early return has to call back
    // synchronously.
    std::optional<bool> answer;
    incoming().cloudKitCheckSyncStateWithCompletion([&answer](bool ok, const auto &) { answer = ok; });
    EXPECT_EQ(answer, true);
    // Left set, the flag would make the next check return early with true, and the refusal below
    // would never be reached.
    state().isCloudKitTryFixSyncSyncing = false;

    // No network: refused with the account check's error, the database untouched.
    const QByteArray before = readFile(db());
    ASSERT_TRUE(writeFile(db(), before)); // same bytes, known date
    m_reachability.updateReachability(QNetworkInformation::Reachability::Disconnected);
    settle();
    // Counted after settling, so queries caused by the reachability change itself are not blamed
    // on the check.
    const int queries = m_cloud->count("query");
    const auto [ok, error] = check();
    EXPECT_FALSE(ok);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, CloudSyncError::kNetworkUnavailable);
    EXPECT_FALSE(state().isCloudKitTryFixSyncSyncing);
    EXPECT_EQ(m_cloud->count("query"), queries);
    EXPECT_EQ(readFile(db()), before);
}

TEST_F(LibrarySyncRepair, TheCheckRebuildsAnInvalidDatabase)
{
    ASSERT_TRUE(saveCloudRecords(*m_fake, {row(CloudRecordType::kCats, "cat-905", {{"uuid", 905}, {"name", "cloud"}})}));
    m_helper->setMainLibraryURL(m_helper->mainLibraryURL()); // lets go of the file
    // Overwrites the database with bytes that are not SQLite. The cloud row saved beforehand is
    // then the only source for the row expected at the end.
    ASSERT_TRUE(writeFile(db(), "no database"));
    EXPECT_TRUE(check().first);
    EXPECT_TRUE(QMRLibraryHelper::checkDBIsOKWithLibraryURL(storeFolder()));
    EXPECT_EQ(queryColumn(db(), "SELECT name FROM cat"), QStringList{"cloud"});
}

TEST_F(LibrarySyncRepair, ReDownloadFetchesTheWholeZoneIntoAWorkingDatabase)
{
    ASSERT_TRUE(saveCloudRecords(*m_fake, {documentRecord(1700000000911, QByteArray("cloud"))}));
    // A change token marks how far a client has already fetched. The document must arrive although
    // one is stored, so the action can't just ask for changes since that token.
    engine().settings().setCkPreviousDefautZoneChangeToken(CloudChangeToken(m_fake->clientID(), kLibraryZoneName, 999));
    // This row exists only here, so it would be lost if the action replaced a working database.
    ASSERT_TRUE(runSql(db(), "INSERT INTO cat (uuid, name) VALUES (912, 'kept');"));
    incoming().cloudKitFixDownloadAllContentFromICloud();
    settle();
    EXPECT_EQ(readFile(docsPath("1700000000911.md")), "cloud");
    EXPECT_EQ(queryColumn(db(), "SELECT name FROM cat"), QStringList{"kept"}) << "a working database stays";

    // A missing database is made first.
    m_helper->setMainLibraryURL(m_helper->mainLibraryURL());
    // The first run already fetched the document. Its row can only return if the second run
    // fetches it again into the new database.
    ASSERT_TRUE(QFile::remove(db()));
    incoming().cloudKitFixDownloadAllContentFromICloud();
    settle();
    EXPECT_EQ(queryColumn(db(), "SELECT uuid FROM article"), QStringList{"1700000000911"});
}

TEST_F(LibrarySyncRepair, ReUploadQueuesEverything)
{
    ASSERT_TRUE(runSql(db(), "INSERT INTO cat (uuid, name) VALUES (921, 'c');"
                             "INSERT INTO tag (uuid, name) VALUES (922, 't');"
                             "INSERT INTO article (uuid, state) VALUES (1700000000923, 1);"
                             "INSERT INTO cat_article (rid, aid) VALUES (921, 1700000000923);"
                             "INSERT INTO tag_article (rid, aid) VALUES (922, 1700000000923);"));
    ASSERT_TRUE(writeFile(QDir(storeFolder()).filePath("metadata/m.json"), "{}"));
    // Puts sync into a stopped state, since the action has to make it available again before
    // queueing.
    state().setStoppingError(CloudSyncError{4, "offline"});
    state().isCloudKitSyncAvailable = false;
    incoming().cloudKitFixUploadAllContentToICloud();
    EXPECT_TRUE(state().isCloudKitSyncAvailable);
    // Compared unsorted, so the order counts too: categories, tags, their links, articles, media
    // markers, metadata. Link names join rid and aid, as in cat_art-921-1700000000923. The article
    // gets a media marker although this test writes no media for it.
    EXPECT_EQ(recordNames(m_queues->syncDataArr()),
              (QStringList{"cat-921", "tag-922", "cat_art-921-1700000000923", "tag_art-922-1700000000923",
                           "article-1700000000923", "docs_media_need_sync-1700000000923", "metadata-m.json"}));
}

TEST_F(LibrarySyncRepair, MergeCopiesWhatTheStoreLacksAndQueuesTheLocalLibrary)
{
    TemporaryLibrary local;
    // The merge call takes no path; this preference tells it which library is the local one.
    m_prfs.setMainLibraryV4Path(local.folder());
    ASSERT_TRUE(runSql(local.databasePath(), "INSERT INTO cat (uuid, name) VALUES (931, 'local cat');"
                                              "INSERT INTO article (uuid, state) VALUES (1700000000931, 1);"
                                              "INSERT INTO cat_article (rid, aid) VALUES (931, 1700000000931);"));
    ASSERT_TRUE(writeFile(local.path("docs/1700000000931.md"), "local only"));
    ASSERT_TRUE(writeFile(local.path("docs/1700000000932.md"), "local version"));
    // The same document with two different texts makes a conflict: the store's text has to stay in
    // place and the local one has to survive as a version.
    ASSERT_TRUE(writeFile(docsPath("1700000000932.md"), "store version"));
    ASSERT_TRUE(writeFile(local.path("docs/media/1700000000931/p.png"), "p"));
    ASSERT_TRUE(writeFile(local.path("metadata/site.json"), "{}"));
    // SQLite takes a journal or WAL file beside a database as belonging to it, so stray ones must
    // not be carried into the store folder.
    ASSERT_TRUE(writeFile(local.path("mainlib.db-journal"), "stray journal"));
    ASSERT_TRUE(writeFile(local.path("mainlib.db-wal"), "stray wal"));
    const QByteArray storeDatabase = readFile(db());

    std::optional<bool> merged;
    incoming().cloudKitMergeLocalDBToCloudWithCompletion([&merged](bool ok, const auto &) { merged = ok; });
    ASSERT_EQ(merged, true);
    EXPECT_EQ(readFile(docsPath("1700000000931.md")), "local only");
    EXPECT_EQ(readFile(docsPath("1700000000932.md")), "store version");
    const QString versions = QDir(storeFolder()).filePath("versions/1700000000932.md");
    // The path named after the document is a folder of versions. The names inside are not fixed
    // here, so the single entry is listed and read; asserting the count first keeps first() off an
    // empty list.
    ASSERT_EQ(QDir(versions).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(readFile(QDir(versions).filePath(QDir(versions).entryList(QDir::Files).first())), "local version");
    EXPECT_EQ(readFile(docsPath("media/1700000000931/p.png")), "p");
    EXPECT_EQ(readFile(QDir(storeFolder()).filePath("metadata/site.json")), "{}");
    EXPECT_FALSE(Files::exists(QDir(storeFolder()).filePath("mainlib.db-journal")));
    EXPECT_FALSE(Files::exists(QDir(storeFolder()).filePath("mainlib.db-wal")));
    EXPECT_EQ(queryColumn(db(), "SELECT name FROM cat"), QStringList{"local cat"});
    EXPECT_EQ(queryColumn(db(), "SELECT rid FROM cat_article"), QStringList{"931"});
    // Document 1700000000932 is absent because it has files but no article row; only 1700000000931
    // has a row to queue.
    EXPECT_EQ(recordNames(m_queues->syncDataArr()),
              (QStringList{"cat-931", "cat_art-931-1700000000931", "article-1700000000931",
                           "docs_media_need_sync-1700000000931", "metadata-site.json"}));
}

} // namespace
