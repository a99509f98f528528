// Applying the cloud's changes to a real library: documents, rows, media, metadata, deletions and
// hostile paths.

#include "LibrarySyncTestSupport.h"

#include "common/TestSupport.h"

#include "library/QMRDBArticle.h"
#include "library/QMRDBArticleMediaNeedSync.h"
#include "library/QMRDBDeleteCKRecordID.h"
#include "library/QMRDBMetaData.h"
#include "library/QMRDBTag.h"
#include "library/sync/CloudChangesApplier.h"
#include "library/sync/CloudIncomingSync.h"
#include "library/sync/CloudSyncTrace.h"
#include "platform/Files.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using namespace velto::test;
using velto::platform::Files;

const QDateTime kRecordDate = QDateTime::fromSecsSinceEpoch(1750000000);

class LibrarySyncApply : public SyncEngineTest
{
protected:
    void SetUp() override
    {
        SyncEngineTest::SetUp();
        startReadyEngine();
        incoming().attach();
    }

    CloudIncomingSync &incoming() { return *m_helper->cloudIncoming(); }
    QString libraryPath(const QString &relative) const { return QDir(storeFolder()).filePath(relative); }

    // A file the cloud handed over as an asset.
    CloudAsset asset(const QByteArray &bytes)
    {
        const QString path = m_assets.filePath(QStringLiteral("asset-%1").arg(++m_assetCount));
        EXPECT_TRUE(writeFile(path, bytes));
        return CloudAsset{path};
    }
    static CloudRecord record(const QString &type, const QString &name, const QVariantMap &values,
                              const QDateTime &date = kRecordDate)
    {
        return CloudRecord::fromServer(type, CloudRecordID{name, CloudSyncEngine::fetchDefaultRecordZoneID()}, values,
                                       QStringLiteral("tag"), date);
    }
    CloudRecord docRecord(qint64 uuid, const std::optional<QByteArray> &text, qint64 dateModif = 1750000000)
    {
        QVariantMap values{{"uuid", uuid}, {"state", qint64(1)}, {"dateModif", dateModif}, {"dateAdd", qint64(5)}};
        if (text)
            values.insert(CloudRecordField::kDocAsset, QVariant::fromValue(asset(*text)));
        return record(CloudRecordType::kDocs, QStringLiteral("article-%1").arg(uuid), values);
    }
    CloudRecord mediaRecord(qint64 aid, const QString &path, const QByteArray &bytes)
    {
        return record(CloudRecordType::kDocsMedia, QStringLiteral("media-%1-x").arg(aid),
                      {{"aid", aid}, {"path", path}, {"file", QVariant::fromValue(asset(bytes))}});
    }
    CloudRecord metadataRecord(const QString &fileName, const QByteArray &bytes)
    {
        return record(CloudRecordType::kMetaData, "metadata-" + fileName,
                      {{"fileName", fileName}, {"file", QVariant::fromValue(asset(bytes))}});
    }
    bool apply(const QList<CloudRecord> &changed, const QStringList &deleted = {})
    {
        QList<CloudRecordID> ids;
        for (const QString &name : deleted)
            ids.append(CloudRecordID{name, CloudSyncEngine::fetchDefaultRecordZoneID()});
        const bool ok = incoming().cloudKitSaveChangedRecords(changed, ids);
        settle();
        return ok;
    }
    QStringList versionsOf(qint64 uuid) const
    {
        return QDir(libraryPath(QStringLiteral("versions/%1.md").arg(uuid))).entryList(QDir::Files);
    }
    QString db() const { return QMRLibraryHelper::mainLibraryDBFileURL(storeFolder()); }
    static QDateTime modified(const QString &path) { return QFileInfo(path).lastModified(); }
    // Every file below a folder, relative to it.
    static QStringList filesBelow(const QString &folder)
    {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(folder).relativeFilePath(it.next()));
        files.sort();
        return files;
    }

    QTemporaryDir m_assets;
    int m_assetCount = 0;
};

TEST_F(LibrarySyncApply, DocumentTextsFollowTheirContentAndDate)
{
    const QString path = docsPath("1700000000101.md");
    // No file here: written, dated as the record.
    ASSERT_TRUE(apply({docRecord(1700000000101, QByteArray("first"))}));
    EXPECT_EQ(readFile(path), "first");
    EXPECT_EQ(modified(path), kRecordDate);
    EXPECT_TRUE(versionsOf(1700000000101).isEmpty());
    EXPECT_EQ(queryColumn(db(), "SELECT dateModif FROM article WHERE uuid=1700000000101"), QStringList{"1750000000"});

    // The same text again: only the row changes.
    ASSERT_TRUE(apply({docRecord(1700000000101, QByteArray("first"), 1750000001)}));
    EXPECT_TRUE(versionsOf(1700000000101).isEmpty());
    EXPECT_EQ(queryColumn(db(), "SELECT dateModif FROM article WHERE uuid=1700000000101"), QStringList{"1750000001"});

    // An older, different local text is replaced; the previous text stays as a version.
    ASSERT_TRUE(apply({docRecord(1700000000101, QByteArray("second"))}));
    EXPECT_EQ(readFile(path), "second");
    ASSERT_EQ(versionsOf(1700000000101).size(), 1);
    EXPECT_EQ(readFile(libraryPath("versions/1700000000101.md/") + versionsOf(1700000000101).first()), "first");

    // A file changed here later than the record's date by this machine's clock, with no change
    // of it owed to the cloud: the record is the later write by the server's order (another
    // machine's clock may be behind); the local text stays as a version.
    ASSERT_TRUE(writeFile(path, "edited here"));
    ASSERT_TRUE(CloudChangesApplier::setFileModified(path, kRecordDate.addSecs(3600)));
    ASSERT_TRUE(apply({docRecord(1700000000101, QByteArray("third"), 1750000002)}));
    EXPECT_EQ(readFile(path), "third");
    EXPECT_TRUE(textIsInFolders({libraryPath("versions")}, "edited here"));
    EXPECT_EQ(queryColumn(db(), "SELECT dateModif FROM article WHERE uuid=1700000000101"), QStringList{"1750000002"});

    // No text in the record: the row only.
    ASSERT_TRUE(apply({docRecord(1700000000101, std::nullopt, 1750000003)}));
    EXPECT_EQ(readFile(path), "third");
    EXPECT_EQ(queryColumn(db(), "SELECT dateModif FROM article WHERE uuid=1700000000101"), QStringList{"1750000003"});
}

TEST_F(LibrarySyncApply, ChangesMadeHereWhileABatchIsAppliedAreKept)
{
    // Each change lands after the batch was judged (nothing was owed yet), while its texts wait
    // to replace theirs.
    auto whileStaged = [](std::function<void()> change) {
        CloudSyncTrace::setHandler([change](const char *moment) {
            if (QByteArray(moment) == CloudSyncTrace::kTextsStaged)
                change();
        });
    };
    auto documentRow = [this](qint64 uuid) {
        return queryColumn(db(), QStringLiteral("SELECT uuid FROM article WHERE uuid=%1").arg(uuid));
    };

    // A save: the cloud's text takes the place, the saved one is a version (its upload, queued
    // by the save, then brings the two sides together).
    const QString saved = docsPath("1700000000121.md");
    ASSERT_TRUE(apply({docRecord(1700000000121, QByteArray("first"))}));
    whileStaged([&saved] { EXPECT_TRUE(writeFile(saved, "saved here meanwhile")); });
    EXPECT_TRUE(apply({docRecord(1700000000121, QByteArray("from the cloud"))}));
    EXPECT_EQ(readFile(saved), "from the cloud");
    EXPECT_TRUE(textIsInFolders({libraryPath("versions")}, "saved here meanwhile"));

    // A deletion: neither the text nor the row comes back, and the deletion still waits to be sent.
    constexpr qint64 kDeleted = 1700000000122;
    ASSERT_TRUE(apply({docRecord(kDeleted, QByteArray("first"))}));
    whileStaged([this] {
        EXPECT_TRUE(m_helper->deleteLibraryDocumentAndMediaByUUID(kDeleted).isEmpty());
        EXPECT_TRUE(manager().deleteDBArticle(kDeleted));
    });
    EXPECT_TRUE(apply({docRecord(kDeleted, QByteArray("from the cloud"))}));
    EXPECT_TRUE(documentRow(kDeleted).isEmpty());
    EXPECT_FALSE(Files::exists(docsPath(QStringLiteral("%1.md").arg(kDeleted))));
    EXPECT_TRUE(recordNames(m_queues->waitForDeleteDataArr()).contains(QStringLiteral("article-%1").arg(kDeleted)));

    // A save of a document the batch deletes: the text follows its document to the Trash.
    constexpr qint64 kGone = 1700000000123;
    const QString gone = docsPath(QStringLiteral("%1.md").arg(kGone));
    ASSERT_TRUE(apply({docRecord(kGone, QByteArray("first"))}));
    whileStaged([&gone] { EXPECT_TRUE(writeFile(gone, "saved as it went")); });
    EXPECT_TRUE(apply({docRecord(1700000000121, QByteArray("another text"))}, {QStringLiteral("article-%1").arg(kGone)}));
    CloudSyncTrace::setHandler({});
    EXPECT_TRUE(documentRow(kGone).isEmpty());
    EXPECT_FALSE(Files::exists(gone));
    EXPECT_TRUE(textIsInFolders({m_trashHome.path()}, "saved as it went"));
}

TEST_F(LibrarySyncApply, EachRecordTypeReachesItsTable)
{
    ASSERT_TRUE(apply({
        record(CloudRecordType::kCats, "cat-300", {{"uuid", qint64(300)}, {"name", "Notes"}, {"pid", qint64(0)}}),
        record(CloudRecordType::kTags, "tag-400", {{"uuid", qint64(400)}, {"name", "red"}}),
        record(CloudRecordType::kCatsDocs, "cat_art-300-77", {{"rid", qint64(300)}, {"aid", qint64(77)}}),
        record(CloudRecordType::kTagsDocs, "tag_art-400-77", {{"rid", qint64(400)}, {"aid", qint64(77)}}),
        // Malformed or unknown: skipped without failing the batch.
        record(CloudRecordType::kCats, "cat-0", {{"name", "no identifier"}}),
        record(QStringLiteral("v9Unknown"), "x-1", {{"uuid", qint64(1)}}),
    }));
    EXPECT_EQ(queryColumn(db(), "SELECT name FROM cat"), QStringList{"Notes"});
    EXPECT_EQ(queryColumn(db(), "SELECT name FROM tag WHERE uuid=400"), QStringList{"red"});
    EXPECT_EQ(queryColumn(db(), "SELECT rid || '-' || aid FROM cat_article"), QStringList{"300-77"});
    EXPECT_EQ(queryColumn(db(), "SELECT rid || '-' || aid FROM tag_article"), QStringList{"400-77"});
    EXPECT_TRUE(m_queues->syncDataArr().isEmpty()) << "rows from the cloud are not queued again";

    // A rename arrives as a change of the same record.
    ASSERT_TRUE(apply({record(CloudRecordType::kTags, "tag-400", {{"uuid", qint64(400)}, {"name", "blue"}})}));
    EXPECT_EQ(queryColumn(db(), "SELECT name FROM tag WHERE uuid=400"), QStringList{"blue"});
}

TEST_F(LibrarySyncApply, ATagFromTheCloudWaitsForItsLinks)
{
    ASSERT_TRUE(apply({record(CloudRecordType::kTags, "tag-410", {{"uuid", qint64(410)}, {"name", "early"}})}));
    manager().getAllDbTags();
    EXPECT_EQ(queryColumn(db(), "SELECT name FROM tag WHERE uuid=410"), QStringList{"early"});
    EXPECT_TRUE(m_queues->waitForDeleteDataArr().isEmpty()) << "nothing is deleted in the cloud";
}

TEST_F(LibrarySyncApply, DeletedNamesRemoveWhatTheyName)
{
    ASSERT_TRUE(runSql(db(), "INSERT INTO article (uuid, state) VALUES (1700000000201, 1);"
                             "INSERT INTO cat (uuid, name) VALUES (301, 'c');"
                             "INSERT INTO tag (uuid, name) VALUES (401, 't');"
                             "INSERT INTO cat_article (rid, aid) VALUES (301, 1700000000201), (301, 9);"
                             "INSERT INTO tag_article (rid, aid) VALUES (401, 1700000000201);"));
    ASSERT_TRUE(writeFile(docsPath("1700000000201.md"), "text"));
    ASSERT_TRUE(writeFile(docsPath("media/1700000000201/a.png"), "a"));
    ASSERT_TRUE(writeFile(docsPath("media/1700000000202/keep.png"), "keep"));
    ASSERT_TRUE(writeFile(docsPath("media/1700000000202/gone.png"), "gone"));
    ASSERT_TRUE(writeFile(libraryPath("metadata/site.json"), "{}"));
    const QString goneDigest = Files::sha1Hex(docsPath("media/1700000000202/gone.png")).value();
    NotificationCounter unused(QStringLiteral("unused"));
    QList<QVariantList> mediaNotices;
    velto::platform::ScopedObserver observer(
        m_center, m_center.addObserver(kQMRLibraryMediaDidChangedNotification, nullptr,
                                       [&](const velto::platform::Notification &n) {
                                           mediaNotices.append(n.userInfo.value("uuids").toList());
                                       }));

    ASSERT_TRUE(apply({}, {"cat_art-301-1700000000201", "tag_art-401-1700000000201", "cat-301", "tag-401",
                           "media-1700000000202-" + goneDigest, "media-1700000000203-0000", "metadata-site.json",
                           "article-1700000000201", "strange-1"}));
    EXPECT_TRUE(queryColumn(db(), "SELECT uuid FROM article").isEmpty());
    EXPECT_TRUE(queryColumn(db(), "SELECT uuid FROM cat").isEmpty());
    EXPECT_TRUE(queryColumn(db(), "SELECT uuid FROM tag").isEmpty());
    EXPECT_EQ(queryColumn(db(), "SELECT rid || '-' || aid FROM cat_article"), QStringList{"301-9"});
    EXPECT_TRUE(queryColumn(db(), "SELECT rid FROM tag_article").isEmpty());
    EXPECT_FALSE(Files::exists(docsPath("1700000000201.md")));
    EXPECT_FALSE(Files::exists(docsPath("media/1700000000201")));
    EXPECT_FALSE(Files::exists(docsPath("media/1700000000202/gone.png")));
    EXPECT_TRUE(Files::exists(docsPath("media/1700000000202/keep.png")));
    EXPECT_TRUE(Files::exists(libraryPath("metadata/site.json")));
    EXPECT_TRUE(Files::exists(m_trashHome.filePath("Trash/files/1700000000201.md")));
    ASSERT_EQ(mediaNotices.size(), 1);
    // A "media-" name without a matching file still tells its document's editors.
    EXPECT_EQ(mediaNotices.first(), (QVariantList{qint64(1700000000202), qint64(1700000000203)}));
}

TEST_F(LibrarySyncApply, MediaAndMetadataFilesArriveUnlessTheirChangeWaitsHere)
{
    ASSERT_TRUE(runSql(db(), "INSERT INTO article (uuid, state) VALUES (1700000000301, 1), (1700000000302, 1);"));
    ASSERT_TRUE(apply({mediaRecord(1700000000301, "media/1700000000301/a.png", "v1"),
                       metadataRecord("site.json", "m1")}));
    EXPECT_EQ(readFile(docsPath("media/1700000000301/a.png")), "v1");
    EXPECT_EQ(modified(docsPath("media/1700000000301/a.png")), kRecordDate);
    EXPECT_EQ(readFile(libraryPath("metadata/site.json")), "m1");

    // Changed under the same name by another machine: replaced, the old file to the Trash.
    ASSERT_TRUE(apply({mediaRecord(1700000000301, "media/1700000000301/a.png", "v2"),
                       metadataRecord("site.json", "m2")}));
    EXPECT_EQ(readFile(docsPath("media/1700000000301/a.png")), "v2");
    EXPECT_EQ(readFile(libraryPath("metadata/site.json")), "m2");
    EXPECT_EQ(readFile(m_trashHome.filePath("Trash/files/a.png")), "v1");

    // A metadata file changed here and waiting for upload (as the same record) is kept, whatever
    // the dates say; a media file is not (its content may be in the cloud already under an older
    // record): it goes to the Trash.
    ASSERT_TRUE(writeFile(docsPath("media/1700000000301/a.png"), "mine"));
    ASSERT_TRUE(writeFile(libraryPath("metadata/site.json"), "mine"));
    ASSERT_TRUE(CloudChangesApplier::setFileModified(docsPath("media/1700000000301/a.png"), kRecordDate.addDays(-1)));
    m_queues->addSyncObjects({std::make_shared<QMRDBArticleMediaNeedSync>(1700000000301),
                              std::make_shared<QMRDBMetaData>(QStringLiteral("site.json"))});
    ASSERT_TRUE(apply({mediaRecord(1700000000301, "media/1700000000301/a.png", "v3"),
                       metadataRecord("site.json", "m3")}));
    EXPECT_EQ(readFile(docsPath("media/1700000000301/a.png")), "v3");
    EXPECT_TRUE(textIsInFolders({m_trashHome.filePath("Trash")}, "mine"));
    EXPECT_EQ(readFile(libraryPath("metadata/site.json")), "mine");
    // Sent: the next records of them are later writes, however their dates compare with the files'.
    m_queues->fetchObjectsForSync(10);
    m_queues->finishSyncJobForNowSyncingObjects(m_queues->nowSyncingDataArr());
    ASSERT_TRUE(CloudChangesApplier::setFileModified(docsPath("media/1700000000301/a.png"), kRecordDate.addDays(1)));
    ASSERT_TRUE(apply({mediaRecord(1700000000301, "media/1700000000301/a.png", "v4"),
                       metadataRecord("site.json", "m4")}));
    EXPECT_EQ(readFile(docsPath("media/1700000000301/a.png")), "v4");
    EXPECT_EQ(readFile(libraryPath("metadata/site.json")), "m4");

    // A bare name of an older version lands in the document's folder under a new name.
    ASSERT_TRUE(apply({mediaRecord(1700000000302, "photo.png", "bare")}));
    const QStringList names = QDir(docsPath("media/1700000000302")).entryList(QDir::Files);
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(names.first().endsWith(".jpg"));
    EXPECT_EQ(readFile(docsPath("media/1700000000302/" + names.first())), "bare");
}

TEST_F(LibrarySyncApply, MediaFollowTheirDocument)
{
    static constexpr qint64 kDoc = 1700000000311;
    const QString folder = docsPath(QStringLiteral("media/%1").arg(kDoc));
    auto media = [this](const QString &name, const QString &path, const QByteArray &bytes) {
        return record(CloudRecordType::kDocsMedia, name,
                      {{"aid", kDoc}, {"path", path}, {"file", QVariant::fromValue(asset(bytes))}});
    };
    const QString path = QStringLiteral("media/%1/a.png").arg(kDoc);

    // Media of a document this library does not hold (deleted here, or not arrived yet): skipped.
    ASSERT_TRUE(apply({media("media-early", path, "early")}));
    EXPECT_FALSE(Files::exists(folder));

    // In the same batch as their document: written.
    ASSERT_TRUE(apply({media("media-b", QStringLiteral("media/%1/b.png").arg(kDoc), "b"), docRecord(kDoc, QByteArray("text"))}));
    EXPECT_EQ(readFile(docsPath(QStringLiteral("media/%1/b.png").arg(kDoc))), "b");

    // A document that arrives later fetches its media from the cloud: of a file replaced under one
    // name, the latest content.
    static constexpr qint64 kLater = 1700000000312;
    const QString laterPath = QStringLiteral("media/%1/a.png").arg(kLater);
    auto laterMedia = [this, &laterPath](const QString &name, const QByteArray &bytes) {
        CloudRecord media(CloudRecordType::kDocsMedia, CloudRecordID{name, CloudSyncEngine::fetchDefaultRecordZoneID()});
        media.setValue("aid", kLater);
        media.setValue("path", laterPath);
        media.setValue("file", QVariant::fromValue(asset(bytes)));
        return media;
    };
    ASSERT_TRUE(saveCloudRecords(*m_fake, {laterMedia("media-old", "old")}));
    const qint64 saved = QDateTime::currentMSecsSinceEpoch();
    while (QDateTime::currentMSecsSinceEpoch() <= saved + 1)
        QThread::msleep(1); // a later server date
    ASSERT_TRUE(saveCloudRecords(*m_fake, {laterMedia("media-new", "new")}));
    ASSERT_TRUE(apply({docRecord(kLater, QByteArray("later"))}));
    EXPECT_TRUE(waitFor([&] {
        settle();
        return Files::exists(docsPath(laterPath));
    }));
    EXPECT_EQ(readFile(docsPath(laterPath)), "new");
}

TEST_F(LibrarySyncApply, MediaOfAnArrivedDocumentAreFetchedAfterAFailedDownloadOrAStop)
{
    // The media records came (and were skipped) before their document; the download that follows
    // the document's arrival fails, or the program stops before it has run. The document stays
    // noted, and its media come with the next zone fetch that succeeds, also after a restart.
    const struct
    {
        const char *name;
        CloudOperation failing;
        bool restart;
    } cases[] = {{"the query fails", CloudOperation::Query, false},
                 {"the download fails", CloudOperation::FetchRecords, false},
                 {"the program stops", CloudOperation::Query, true}};
    qint64 uuid = 1700000000321;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ++uuid;
        const QString path = QStringLiteral("media/%1/a.png").arg(uuid);
        const CloudRecordID id{QStringLiteral("media-%1-a").arg(uuid), CloudSyncEngine::fetchDefaultRecordZoneID()};
        CloudRecord media(CloudRecordType::kDocsMedia, id);
        media.setValue("aid", uuid);
        media.setValue("path", path);
        media.setValue("file", QVariant::fromValue(asset("image")));
        ASSERT_TRUE(saveCloudRecords(*m_fake, {media}));

        m_fake->failNextOperations(c.failing, CloudError(CloudErrorCode::NetworkFailure));
        ASSERT_TRUE(apply({docRecord(uuid, QByteArray("text"))}));
        // The media records are behind the zone's token, as after the fetch that skipped them.
        keepZoneToken();
        settle();
        EXPECT_FALSE(Files::exists(docsPath(path)));
        EXPECT_EQ(m_queues->mediaFetchDocuments(), QList<qint64>{uuid});
        if (c.restart) {
            // A new library over the same folders and queues, as the application starts again.
            auto queues = std::make_unique<QMRWaitForSyncData>(m_queueFolder.path());
            m_helper.reset();
            m_queues = std::move(queues);
            m_helper = std::make_unique<QMRLibraryHelper>(m_prfs);
            startReadyEngine();
            incoming().attach();
        }
        // The failed request's error stopped sync; the network ticks lift it, as the server's
        // next answer would.
        networkTicks(13);
        bool fetched = false;
        incoming().cloudKitSyncZoneChangedWithCompletion([&](bool ok) { fetched = ok; });
        settle();
        EXPECT_TRUE(fetched);
        EXPECT_EQ(readFile(docsPath(path)), "image");
        EXPECT_TRUE(m_queues->mediaFetchDocuments().isEmpty());
    }
}

TEST_F(LibrarySyncApply, HostilePathsWriteNothingOutside)
{
    const QStringList before = filesBelow(m_root.path());
    const struct
    {
        const char *mediaPath;
    } mediaCases[] = {{"../outside.png"},        {"/tmp/absolute.png"},      {"media/1/a/b"},
                      {"media/../../x.png"},     {"media/12/.."},            {"media/abc/x.png"},
                      {"media/12/a\\b"},         {"docs/../../x.png"},       {""}};
    QList<CloudRecord> records;
    for (const auto &c : mediaCases)
        records.append(mediaRecord(12, QString::fromUtf8(c.mediaPath), "evil"));
    for (const char *name : {"../evil.json", "a/b.json", "..", ".", "", "a\\b"})
        records.append(metadataRecord(QString::fromUtf8(name), "evil"));
    records.append(mediaRecord(0, "bare.png", "no document"));
    ASSERT_TRUE(apply(records));
    EXPECT_EQ(filesBelow(m_root.path()), before);
    EXPECT_FALSE(Files::exists("/tmp/absolute.png"));
}

TEST_F(LibrarySyncApply, RowsOwedToTheCloudKeepTheirValues)
{
    addDocument(1700000000401, "local text");
    ASSERT_TRUE(runSql(db(), "UPDATE article SET dateModif=1800000000 WHERE uuid=1700000000401;"));
    ASSERT_FALSE(m_queues->syncDataArr().isEmpty());
    ASSERT_TRUE(apply({docRecord(1700000000401, QByteArray("cloud text"), 1750000000)}));
    EXPECT_EQ(readFile(docsPath("1700000000401.md")), "local text");
    EXPECT_EQ(queryColumn(db(), "SELECT dateModif FROM article WHERE uuid=1700000000401"), QStringList{"1800000000"});
}

TEST_F(LibrarySyncApply, ADeletionWaitingToBeSentWinsOverTheCloudsCopy)
{
    // Deleted here, the deletion queued (or taken by a pass, or failed): the cloud's copy stays out.
    struct Case
    {
        const char *intent;
        qint64 uuid;
        std::function<void(qint64)> pending;
    };
    const QList<Case> cases{
        {"queued", 1700000000501, [](qint64) {}},
        {"in flight", 1700000000502, [this](qint64) { m_queues->fetchWaitForDeleteObjects({}); }},
        {"failed", 1700000000503,
         [this](qint64 uuid) {
             m_queues->fetchWaitForDeleteObjects({});
             m_queues->addErrorSyncObjects({std::make_shared<QMRDBDeleteCKRecordID>(QStringLiteral("article-%1").arg(uuid))});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        addDocument(c.uuid, "text");
        m_queues->fetchObjectsForSync(100);
        m_queues->finishSyncJobForNowSyncingObjects(m_queues->nowSyncingDataArr());
        ASSERT_TRUE(m_helper->deleteLibraryDocumentAndMediaByUUID(c.uuid).isEmpty());
        ASSERT_TRUE(manager().deleteDBArticle(c.uuid));
        c.pending(c.uuid);
        // The batch brings the document's media too: they stay out with it.
        ASSERT_TRUE(apply({docRecord(c.uuid, QByteArray("from the cloud")),
                           mediaRecord(c.uuid, QStringLiteral("media/%1/a.png").arg(c.uuid), "image")}));
        EXPECT_TRUE(queryColumn(db(), QStringLiteral("SELECT uuid FROM article WHERE uuid=%1").arg(c.uuid)).isEmpty());
        EXPECT_NE(readFile(docsPath(QStringLiteral("%1.md").arg(c.uuid))), "from the cloud");
        EXPECT_FALSE(Files::exists(docsPath(QStringLiteral("media/%1").arg(c.uuid))));
    }

    // A failed deletion of a row that exists here again (made again since) is out of date: the
    // cloud's later copy comes in rather than being held back as a change owed.
    ASSERT_TRUE(runSql(db(), "INSERT INTO article (uuid, state, dateModif) VALUES (1700000000511, 1, 5);"));
    m_queues->addErrorSyncObjects({std::make_shared<QMRDBDeleteCKRecordID>(QStringLiteral("article-1700000000511"))});
    ASSERT_TRUE(apply({docRecord(1700000000511, QByteArray("later"), 1750000009)}));
    EXPECT_EQ(readFile(docsPath("1700000000511.md")), "later");
    EXPECT_EQ(queryColumn(db(), "SELECT dateModif FROM article WHERE uuid=1700000000511"), QStringList{"1750000009"});
}

TEST_F(LibrarySyncApply, ATextAndTheDeletionOfItsDocumentInOneBatchLeaveNoFile)
{
    // The feed read the document's edit, then (further on, later in the server's order) its
    // deletion: nothing of it stays, neither row nor file.
    ASSERT_TRUE(apply({docRecord(1700000000531, QByteArray("edited before the deletion"))}, {"article-1700000000531"}));
    EXPECT_TRUE(queryColumn(db(), "SELECT uuid FROM article WHERE uuid=1700000000531").isEmpty());
    EXPECT_FALSE(Files::exists(docsPath("1700000000531.md")));
    EXPECT_FALSE(Files::exists(docsPath("1700000000531.md.sync-incoming")));
}

TEST_F(LibrarySyncApply, MediaWaitingForComparisonAreNotTrashedByTheirDeletion)
{
    // The document was saved here again after another machine deleted it (taking its media
    // records along): its files are sent again, not trashed.
    ASSERT_TRUE(runSql(db(), "INSERT INTO article (uuid, state) VALUES (1700000000521, 1);"));
    ASSERT_TRUE(writeFile(docsPath("media/1700000000521/a.png"), "image"));
    const QString digest = Files::sha1Hex(docsPath("media/1700000000521/a.png")).value();
    m_queues->addSyncObjects({std::make_shared<QMRDBArticleMediaNeedSync>(1700000000521)});
    ASSERT_TRUE(apply({}, {"media-1700000000521-" + digest}));
    EXPECT_EQ(readFile(docsPath("media/1700000000521/a.png")), "image");
}

TEST_F(LibrarySyncApply, SameNamedTagsOfTwoMachinesBecomeOne)
{
    // Here: "Work" (500) on one document. The cloud brings "work" (450) made elsewhere, with a link.
    ASSERT_TRUE(runSql(db(), "INSERT INTO tag (uuid, name) VALUES (500, 'Work');"
                             "INSERT INTO tag_article (rid, aid) VALUES (500, 11);"));
    // What a stop right after the batch's commit leaves the queues: the merge's own changes are
    // held with it, not queued after it.
    QStringList heldAtCommit;
    CloudSyncTrace::setHandler([&](const char *moment) {
        if (QByteArray(moment) == CloudSyncTrace::kChangeCommitted)
            heldAtCommit = recordNames(m_queues->heldDataArr());
    });
    const bool applied =
        apply({record(CloudRecordType::kTags, "tag-450", {{"uuid", qint64(450)}, {"name", "work"}}),
               record(CloudRecordType::kTagsDocs, "tag_art-450-12", {{"rid", qint64(450)}, {"aid", qint64(12)}})});
    CloudSyncTrace::setHandler({});
    ASSERT_TRUE(applied);
    heldAtCommit.sort();
    EXPECT_EQ(heldAtCommit.join(' '), "tag-500 tag_art-450-11 tag_art-500-11");
    EXPECT_TRUE(m_queues->heldDataArr().isEmpty());
    EXPECT_EQ(queryColumn(db(), "SELECT uuid || ':' || name FROM tag"), QStringList{"450:work"});
    EXPECT_EQ(queryColumn(db(), "SELECT rid || '-' || aid FROM tag_article ORDER BY aid"), (QStringList{"450-11", "450-12"}));
    QStringList queued;
    for (const auto &record : m_queues->syncDataArr())
        queued.append(record->ckRecordUUID());
    EXPECT_EQ(queued, QStringList{"tag_art-450-11"});
    QStringList deleted;
    for (const auto &record : m_queues->waitForDeleteDataArr())
        deleted.append(record->ckRecordUUID());
    deleted.sort();
    EXPECT_EQ(deleted, (QStringList{"tag-500", "tag_art-500-11"}));

    // A later twin (a larger identifier) is not taken in; its links go to the tag that stays. Two
    // new twins in one batch keep the smaller.
    ASSERT_TRUE(apply({record(CloudRecordType::kTags, "tag-600", {{"uuid", qint64(600)}, {"name", "WORK"}}),
                       record(CloudRecordType::kTagsDocs, "tag_art-600-13", {{"rid", qint64(600)}, {"aid", qint64(13)}}),
                       record(CloudRecordType::kTags, "tag-701", {{"uuid", qint64(701)}, {"name", "x"}}),
                       record(CloudRecordType::kTagsDocs, "tag_art-701-14", {{"rid", qint64(701)}, {"aid", qint64(14)}}),
                       record(CloudRecordType::kTags, "tag-700", {{"uuid", qint64(700)}, {"name", "x"}})}));
    EXPECT_EQ(queryColumn(db(), "SELECT uuid || ':' || name FROM tag ORDER BY uuid"), (QStringList{"450:work", "700:x"}));
    EXPECT_EQ(queryColumn(db(), "SELECT rid || '-' || aid FROM tag_article ORDER BY aid"),
              (QStringList{"450-11", "450-12", "450-13", "700-14"}));
}

TEST(LibrarySyncApplyPaths, MediaPathsAreCheckedStrictly)
{
    EXPECT_EQ(CloudChangesApplier::mediaPathForRecordPath("media/123/a b.png", 5), "media/123/a b.png");
    EXPECT_FALSE(CloudChangesApplier::mediaPathForRecordPath("media/123/", 5));
    EXPECT_FALSE(CloudChangesApplier::mediaPathForRecordPath(QStringLiteral("media/1/a") + QChar(0), 5));
    EXPECT_TRUE(CloudChangesApplier::mediaPathForRecordPath("x.png", 5)->startsWith("media/5/"));
    EXPECT_FALSE(CloudChangesApplier::pathInside("/lib/docs", "../docs2/x"));
    EXPECT_EQ(CloudChangesApplier::pathInside("/lib/docs", "media/1/x"), "/lib/docs/media/1/x");
}

} // namespace
