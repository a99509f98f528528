// The engine itself: dispatch and its completion contract, object keys, slugs, the key-path walk,
// the region lists and the Google Photos token queue.

#include "UploadTestSupport.h"

#include "common/TestSupport.h"
#include "platform/Keychain.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

using namespace velto::test;
using Item = QMRImagesUploadServiceItem;

TEST(UploadEngine, TypesNotServedCompleteAtOnceWithNeither)
{
    UploadHarness harness;
    for (quint64 type : {0, 199, 211}) {
        auto item = std::make_shared<Item>();
        item->setServiceType(type);
        auto engine = harness.engine(item);
        auto result = harness.start(*engine, "x", QStringLiteral("a.png"));
        EXPECT_EQ(result->calls, 1);
        EXPECT_TRUE(result->completedBeforeReturn);
        EXPECT_FALSE(result->url);
        EXPECT_FALSE(result->error);
    }
    // Empty bytes fail before anything is sent, for every served type.
    for (quint64 type = Item::GooglePhotos; type <= Item::AzureBlob; ++type) {
        auto engine = harness.engine(UploadHarness::item(type));
        auto result = harness.start(*engine, QByteArray(), QStringLiteral("a.png"));
        EXPECT_TRUE(result->completedBeforeReturn && result->error) << type;
    }
    EXPECT_TRUE(harness.peer.requests().isEmpty());
}

TEST(UploadEngine, KeyTemplateExpansion)
{
    const QDate day(2024, 3, 5);
    struct Case
    {
        QString keyTemplate;
        QString fileName;
        QString key;
    };
    const QList<Case> cases{
        {"/{year}/{mon}/{day}/{filename}{.suffix}", "a.png", "/2024/03/05/a.png"},
        {"/{year}/{mon}/{day}/{filename}{.suffix}", "README", "/2024/03/05/README."},
        {"{filename}-{random}-{random}{.suffix}", "a.png", "a-77-77.png"},
        {"{year}-{mon}-{day}-{filename}{.suffix}", "b.tar.gz", "2024-03-05-b.tar.gz"},
        // A marker inside the file name is expanded too, as it comes after {filename}.
        {"{filename}", "x{random}", "x77"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QMRImagesUploadManager::expandKeyTemplate(c.keyTemplate, c.fileName, day, 77), c.key) << c.fileName.toStdString();
    EXPECT_EQ(QMRImagesUploadManager::expandKeyTemplate("{year}{mon}{day}", "a", QDate(), 1), QStringLiteral("20190101"));
}

TEST(UploadEngine, SlugsAndRetryKeys)
{
    EXPECT_EQ(QMRImagesUploadManager::slugFileName(QStringLiteral("Ünïcode Bild.JPG"), "9"), QStringLiteral("unicode-bild.JPG"));
    EXPECT_EQ(QMRImagesUploadManager::slugFileName(QStringLiteral("My Photo 1.PNG"), "9"), QStringLiteral("my-photo-1.PNG"));
    EXPECT_EQ(QMRImagesUploadManager::slugFileName(QStringLiteral("!!!.png"), "123"), QStringLiteral("123.png"));
    EXPECT_EQ(QMRImagesUploadManager::slugFileName(QString(60, QLatin1Char('a')) + ".gif", "1").size(), 54);
    EXPECT_EQ(QMRImagesUploadManager::keyWithRandomSuffix("/2024/a.png", 5), QStringLiteral("/2024/a-5.png"));
    EXPECT_EQ(QMRImagesUploadManager::keyWithRandomSuffix("/2024.1/a", 5), QStringLiteral("/2024.1/a-5"));
}

TEST(UploadEngine, RandomMarkerDiffersPerUpload)
{
    UploadHarness harness;
    auto item = UploadHarness::item(Item::AmazonS3);
    item->setExtValue(Item::kImgSaveKey, QStringLiteral("{random}/{random}{.suffix}"));
    const UploadResult first = harness.upload(item, "x", QStringLiteral("a.png"));
    const UploadResult second = harness.upload(item, "x", QStringLiteral("a.png"));
    ASSERT_TRUE(first.url && second.url);
    const QStringList a = QUrl(*first.url).path().split('/');
    const QStringList b = QUrl(*second.url).path().split('/');
    EXPECT_EQ(a.at(a.size() - 2) + ".png", a.last());
    EXPECT_NE(a.last(), b.last());
}

TEST(UploadEngine, KeyPathWalk)
{
    const QVariant reply = QMRImagesUploadManager::responseDataWithNSData(
        R"({"data":{"info":{"url":"deep"},"n":1},"list":[1],"url":"top"})");
    EXPECT_EQ(QMRImagesUploadManager::valueAtKeyPath(reply, "data/info/url"), QStringLiteral("deep"));
    EXPECT_EQ(QMRImagesUploadManager::valueAtKeyPath(reply, "missing/url"), QStringLiteral("top"));
    EXPECT_EQ(QMRImagesUploadManager::valueAtKeyPath(reply, "list/url"), QStringLiteral("top"));
    EXPECT_EQ(QMRImagesUploadManager::valueAtKeyPath(reply, "data/n"), QString());
    EXPECT_EQ(QMRImagesUploadManager::valueAtKeyPath(QVariant(), "url"), QString());
    EXPECT_FALSE(QMRImagesUploadManager::responseDataWithNSData("not json").isValid());
    EXPECT_FALSE(QMRImagesUploadManager::responseDataWithNSData({}).isValid());
}

TEST(UploadEngine, RegionLists)
{
    const auto oss = QMRImagesUploadManager::fetchAliyunCOSStogreAreaData();
    ASSERT_EQ(oss.size(), 31);
    EXPECT_EQ(oss.first(), QMRStorageAreaOption::formOptionsObjectWithValue("oss-cn-hangzhou", QStringLiteral("华东1（杭州）")));
    EXPECT_EQ(oss.last().val, QStringLiteral("oss-ap-northeast-2"));
    const auto cos = QMRImagesUploadManager::fetchTencenCOSStogreAreaData();
    ASSERT_EQ(cos.size(), 21);
    EXPECT_EQ(cos.at(9).val, QStringLiteral("ap-beijing-1"));
    EXPECT_EQ(cos.last().text, QStringLiteral("莫斯科"));
    const auto parsed = QMRImagesUploadManager::fetchStogreAreaDataByAreaString(
        QStringLiteral(" US East (Ohio) : us-east-2 \n|no colon|a:b:c"));
    ASSERT_EQ(parsed.size(), 1);
    EXPECT_EQ(parsed.first().text, QStringLiteral("US East (Ohio)"));
    EXPECT_EQ(parsed.first().val, QStringLiteral("us-east-2"));
}

namespace {

QMRImagesUploadServiceItemPtr googleItem()
{
    velto::platform::Keychain::setPassword(Item::kKeychainService, QStringLiteral("google-account"), QStringLiteral("refresh-1"));
    auto item = std::make_shared<Item>();
    item->setServiceType(Item::GooglePhotos);
    item->setServiceValue(QStringLiteral("google-account"));
    item->setResponseURLPath(QStringLiteral("album-7"));
    return item;
}

QJsonArray googleRoutes(int tokenStatus, double tokenDelay = 0.3)
{
    return QJsonArray{
        QJsonObject{{"method", "POST"}, {"path", "^/oauth2/v3/token$"}, {"status", tokenStatus}, {"delay", tokenDelay},
                    {"json", QJsonObject{{"access_token", "access-1"}}},
                    {"expect", QJsonObject{{"form", QJsonObject{{"refresh_token", "refresh-1"}, {"client_id", "cid"},
                                                                {"grant_type", "refresh_token"}}}}}},
        QJsonObject{{"method", "POST"}, {"path", "^/v1/uploads$"}, {"status", 200}, {"body", "upload-token"},
                    {"expect", QJsonObject{{"headers", QJsonObject{{"Authorization", "Bearer access-1"},
                                                                   {"X-Goog-Upload-Protocol", "raw"},
                                                                   {"Content-Type", "application/octet-stream"}}}}}},
        QJsonObject{{"method", "POST"}, {"path", "^/v1/mediaItems:batchCreate$"}, {"status", 200}, {"json", QJsonObject{}},
                    {"expect", QJsonObject{{"json", QJsonObject{{"albumId", "album-7"},
                                                                {"newMediaItems", QJsonArray{QJsonObject{{"simpleMediaItem", QJsonObject{{"uploadToken", "upload-token"}}}}}}}}}}},
    };
}

int countRequests(const UploadHarness &harness, const QString &path)
{
    return harness.requestsTo(path).size();
}

} // namespace

TEST(UploadEngine, GoogleUploadsShareOneTokenFetch)
{
    UploadHarness harness;
    QMRImagesUploadManager::setGoogleClientProvider([] { return QMRImagesUploadManager::GoogleClient{"cid", {}}; });
    harness.peer.addRoutes(googleRoutes(200));
    auto engine = harness.engine(googleItem());
    auto first = harness.start(*engine, "one", QStringLiteral("1.png"));
    auto second = harness.start(*engine, "two", QStringLiteral("2.png"));
    ASSERT_TRUE(waitFor([&] { return first->calls && second->calls; }));
    EXPECT_FALSE(first->error || second->error);
    EXPECT_FALSE(first->url || second->url);
    EXPECT_EQ(countRequests(harness, "/oauth2"), 1);
    // Both go out with the one token (the client may use two connections, so the order in
    // which they arrive is not the order in which they were sent).
    const QJsonArray uploads = harness.requestsTo("/v1/uploads");
    ASSERT_EQ(uploads.size(), 2);
    QStringList names;
    for (const auto &upload : uploads)
        names.append(upload.toObject().value("headers").toObject().value("X-Goog-Upload-File-Name").toString());
    names.sort();
    EXPECT_EQ(names, (QStringList{"1.png", "2.png"}));
    EXPECT_EQ(countRequests(harness, "/v1/mediaItems"), 2);
    // No client secret is set, so none is sent.
    EXPECT_FALSE(harness.requestsTo("/oauth2").first().toObject().value("body").toString().contains("client_secret"));

    // A third upload uses the cached token; another engine for the record shares the cache.
    auto third = harness.start(*harness.engine(googleItem()), "three", QStringLiteral("3.png"));
    ASSERT_TRUE(waitFor([&] { return third->calls > 0; }));
    EXPECT_EQ(countRequests(harness, "/oauth2"), 1);
    EXPECT_TRUE(harness.peer.failures().isEmpty()) << harness.peer.failures().join("\n").toStdString();

    // After 1800 seconds the token is fetched again.
    harness.clock.time = harness.clock.time.addSecs(1801);
    auto fourth = harness.start(*engine, "four", QStringLiteral("4.png"));
    ASSERT_TRUE(waitFor([&] { return fourth->calls > 0; }));
    EXPECT_EQ(countRequests(harness, "/oauth2"), 2);
    QMRImagesUploadManager::setGoogleClientProvider(nullptr);
}

TEST(UploadEngine, FailedGoogleTokenCompletesEveryWaitingUploadOnce)
{
    UploadHarness harness;
    harness.peer.addRoutes(googleRoutes(401));
    auto engine = harness.engine(googleItem());
    QList<std::shared_ptr<UploadResult>> results;
    for (int i = 0; i < 3; ++i)
        results.append(harness.start(*engine, "x", QStringLiteral("%1.png").arg(i)));
    ASSERT_TRUE(waitFor([&] { return std::all_of(results.cbegin(), results.cend(), [](const auto &r) { return r->calls > 0; }); }));
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    for (const auto &result : results) {
        EXPECT_EQ(result->calls, 1);
        ASSERT_TRUE(result->error);
        EXPECT_EQ(result->error->code, -1011);
    }
    EXPECT_EQ(countRequests(harness, "/oauth2"), 1);
    EXPECT_EQ(countRequests(harness, "/v1/uploads"), 0);

    // Without a refresh token nothing is sent at all.
    auto item = std::make_shared<Item>();
    item->setServiceType(Item::GooglePhotos);
    item->setServiceValue(QStringLiteral("no-such-account"));
    const UploadResult none = harness.upload(item, "x", QStringLiteral("a.png"));
    ASSERT_TRUE(none.error);
    EXPECT_EQ(none.error->code, 404);
    EXPECT_EQ(none.error->description, QStringLiteral("unkown error!"));
    EXPECT_TRUE(none.completedBeforeReturn);
}

TEST(UploadEngine, GoogleAlbumFailureIsReported)
{
    UploadHarness harness;
    QJsonArray routes = googleRoutes(200, 0);
    QJsonObject batch = routes.at(2).toObject();
    batch.insert("status", 403);
    batch.insert("json", QJsonObject{{"error", QJsonObject{{"message", "album is not writable"}}}});
    routes.replace(2, batch);
    harness.peer.addRoutes(routes);
    QMRImagesUploadManager::setGoogleClientProvider([] { return QMRImagesUploadManager::GoogleClient{"cid", {}}; });
    const UploadResult result = harness.upload(googleItem(), "x", QStringLiteral("a.png"));
    QMRImagesUploadManager::setGoogleClientProvider(nullptr);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->description.toStdString(), "album is not writable");
}
