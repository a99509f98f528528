// Real PUTs of the signed object-store schemes to the stubs on the loopback peer, which check each
// signature independently.

#include "UploadTestSupport.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace velto::test;
using Item = QMRImagesUploadServiceItem;

namespace {

// The eight bytes of the PNG signature and 300 filler bytes. The length is passed explicitly, and
// the byte comparisons below cover the whole 308 bytes.
const QByteArray kImage = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, '\x07');

// What one store is expected to do with the same upload, so that the tests can run one body over
// the five stores.
struct StoreCase
{
    quint64 type;
    QString storedPath; // where the stub keeps a.png of 5 March 2024
    // Just the start of the header is fixed here, because the signature follows it. For the AWS
    // scheme it includes the credential date, so 20240305 has to agree with the folder 2024/03/05
    // in storedPath.
    QString authorizationStart;
};

// The stored path doubles as the expected URL path, since the stores live under separate prefixes
// of one loopback peer. S3 and R2 share /s3, with R2 adding the account before the bucket.
QList<StoreCase> storeCases()
{
    return {
        {Item::TencentCOS, QStringLiteral("/cos/examplebucket-1250000000/2024/03/05/a.png"), QStringLiteral("q-sign-algorithm=sha1&q-ak=AKIDTEST&")},
        {Item::AliyunOSS, QStringLiteral("/oss/2024/03/05/a.png"), QStringLiteral("OSS AKIDTEST:")},
        {Item::AmazonS3, QStringLiteral("/s3/photos/2024/03/05/a.png"), QStringLiteral("AWS4-HMAC-SHA256 Credential=AKIDTEST/20240305/eu-west-1/s3/")},
        {Item::CloudflareR2, QStringLiteral("/s3/account1/photos/2024/03/05/a.png"), QStringLiteral("AWS4-HMAC-SHA256 Credential=AKIDTEST/20240305/auto/s3/")},
        {Item::AzureBlob, QStringLiteral("/azure/images/2024/03/05/a.png"), QStringLiteral("SharedKey acct:")},
    };
}

// Walks the recorded requests without stopping, so the latest PUT under the prefix wins. With no
// match the object is empty, and a lookup in it gives an empty string that fails the comparison
// instead of crashing.
QJsonObject lastRequest(const UploadHarness &harness, const QString &prefix)
{
    QJsonObject last;
    for (const auto &request : harness.requestsTo(prefix)) {
        if (request.toObject().value("method").toString() == "PUT")
            last = request.toObject();
    }
    return last;
}

} // namespace

// Checks one upload per store from four sides: the reported URL, the stored bytes, the method and
// the form of the Authorization header. The stub's own signature check is read at the end.
TEST(ObjectStoreUpload, EachStoreTakesTheSignedPutAndTheUrlIsRight)
{
    UploadHarness harness;
    ASSERT_TRUE(harness.peer.isRunning()) << harness.peer.startError().toStdString();
    for (const StoreCase &c : storeCases()) {
        SCOPED_TRACE(c.type);
        auto item = UploadHarness::item(c.type);
        const UploadResult result = harness.upload(item, kImage, QStringLiteral("a.png"));
        // The completion must run exactly once; a retry that reported twice would show up here.
        ASSERT_EQ(result.calls, 1);
        ASSERT_FALSE(result.error) << result.error->domain.toStdString() << " " << result.error->description.toStdString();
        // Without a public domain the request URL itself is the answer.
        EXPECT_EQ(result.url, harness.peer.baseUrl().toString() + c.storedPath);
        // A matching URL alone would not show that the body arrived intact, so the stored bytes
        // are compared as well.
        EXPECT_EQ(harness.stored(c.storedPath), kImage);
        const QJsonObject request = lastRequest(harness, c.storedPath);
        EXPECT_EQ(request.value("method").toString(), "PUT");
        EXPECT_TRUE(request.value("headers").toObject().value("Authorization").toString().startsWith(c.authorizationStart))
            << request.value("headers").toObject().value("Authorization").toString().toStdString();
    }
    // The peer's failures are looked at after the loop, so a complaint about one store's request
    // is seen even if its upload reported success.
    EXPECT_TRUE(harness.peer.failures().isEmpty());
}

// The configured prefix replaces the request's base URL in the answer, and the suffix or URL path
// is appended to it. Neither has an effect on where the object is stored.
TEST(ObjectStoreUpload, PublicDomainAndSuffixMakeTheUrl)
{
    UploadHarness harness;
    auto cos = UploadHarness::item(Item::TencentCOS);
    cos->setResponsePrefix(QStringLiteral("p/"));
    cos->setExtValue(Item::kImgSuffix, QStringLiteral("!w"));
    // With this template the key has no date folder, unlike the default 2024/03/05 one used for S3
    // below.
    cos->setExtValue(Item::kImgSaveKey, QStringLiteral("img/{filename}{.suffix}"));
    UploadResult result = harness.upload(cos, kImage, QStringLiteral("Ünïcode Bild.JPG"));
    // "Ünïcode Bild.JPG" loses its accents, goes to lower case and gets a hyphen for the space,
    // while the extension keeps its case. The answer is then "p/" + "img/unicode-bild.JPG" + "!w".
    EXPECT_EQ(result.url, QStringLiteral("p/img/unicode-bild.JPG!w"));
    // The stored key has no "!w": the suffix belongs to the returned link alone.
    EXPECT_EQ(harness.stored(QStringLiteral("/cos/examplebucket-1250000000/img/unicode-bild.JPG")), kImage);

    auto s3 = UploadHarness::item(Item::AmazonS3);
    s3->setResponsePrefix(QStringLiteral("https://img.example/"));
    s3->setResponseURLPath(QStringLiteral("?x-oss-process=1"));
    result = harness.upload(s3, kImage, QStringLiteral("My Photo 1.PNG"));
    EXPECT_EQ(result.url, QStringLiteral("https://img.example/2024/03/05/my-photo-1.PNG?x-oss-process=1"));
}

// The path is escaped once for the signature and once for the wire, and both forms must agree. The
// key puts non-ASCII letters and a space in that path, and a mismatch would make the stub refuse
// the PUT.
TEST(ObjectStoreUpload, NonAsciiKeysAreSignedAsSent)
{
    UploadHarness harness;
    for (const StoreCase &c : storeCases()) {
        SCOPED_TRACE(c.type);
        auto item = UploadHarness::item(c.type);
        item->setExtValue(Item::kImgSaveKey, QStringLiteral("图片/{filename} {random}{.suffix}"));
        const UploadResult result = harness.upload(item, kImage, QStringLiteral("a.png"));
        ASSERT_EQ(result.calls, 1);
        EXPECT_FALSE(result.error) << result.error->description.toStdString();
    }
    EXPECT_TRUE(harness.peer.failures().isEmpty());
}

// Uploads two images with the same name through one harness. The second must get a key with a
// number, of the form 2024/03/05/a-<digits>.png, instead of replacing the first.
TEST(ObjectStoreUpload, SecondImageUnderOneKeyLandsBesideIt)
{
    UploadHarness harness;
    for (const StoreCase &c : storeCases()) {
        SCOPED_TRACE(c.type);
        auto item = UploadHarness::item(c.type);
        const UploadResult first = harness.upload(item, kImage, QStringLiteral("a.png"));
        ASSERT_TRUE(first.url);
        // The content differs from kImage on purpose: with equal bytes an overwritten first object
        // would go unnoticed.
        const QByteArray other = QByteArray("other image");
        const UploadResult second = harness.upload(item, other, QStringLiteral("a.png"));
        ASSERT_EQ(second.calls, 1);
        ASSERT_TRUE(second.url) << second.error->description.toStdString();
        EXPECT_NE(*second.url, *first.url);
        EXPECT_TRUE(second.url->contains(QRegularExpression(QStringLiteral("/2024/03/05/a-\\d+\\.png$")))) << second.url->toStdString();
        // The first object is untouched; the second is stored under its own key.
        EXPECT_EQ(harness.stored(c.storedPath), kImage);
        // The path of the returned URL is also the stub's storage path, so the new key need not be
        // known beforehand.
        EXPECT_EQ(harness.stored(QUrl(*second.url).path()), other);
    }
}

// Maps each store to the description its refusal must give, built as the code, a colon and the
// message from the reply.
TEST(ObjectStoreUpload, WrongSecretIsRefusedWithTheStoresCodeAndMessage)
{
    UploadHarness harness;
    const QMap<quint64, QString> descriptions{
        {Item::TencentCOS, QStringLiteral("SignatureDoesNotMatch:The Signature you specified does not match.")},
        {Item::AliyunOSS, QStringLiteral("SignatureDoesNotMatch:The request signature we calculated does not match")},
        {Item::AmazonS3, QStringLiteral("SignatureDoesNotMatch:signature differs")},
        {Item::CloudflareR2, QStringLiteral("SignatureDoesNotMatch:signature differs")},
        {Item::AzureBlob, QStringLiteral("AuthenticationFailed:Server failed to authenticate the request.")},
    };
    for (auto it = descriptions.cbegin(); it != descriptions.cend(); ++it) {
        SCOPED_TRACE(it.key());
        auto item = UploadHarness::item(it.key());
        // Azure account keys are Base64, so its wrong key is Base64 too and the request still gets
        // as far as the store.
        item->setServiceValue(it.key() == Item::AzureBlob ? QStringLiteral("d3Jvbmc=") : QStringLiteral("wrong"));
        const UploadResult result = harness.upload(item, kImage, QStringLiteral("a.png"));
        ASSERT_EQ(result.calls, 1);
        ASSERT_TRUE(result.error);
        EXPECT_FALSE(result.url);
        // The domain is compared literally: COS reports its own, the other four stores share "S3".
        EXPECT_EQ(result.error->domain, it.key() == Item::TencentCOS ? QStringLiteral("TencenCOS") : QStringLiteral("S3"));
        EXPECT_EQ(result.error->code, 403);
        EXPECT_EQ(result.error->description, it.value());
    }
}

// Feeds the S3 upload three replies that must not count as stored: an error document sent with
// status 200, an HTML page with 500, and a redirect.
TEST(ObjectStoreUpload, RepliesThatAreNoSuccessAreErrors)
{
    UploadHarness harness;
    harness.peer.addRoutes(QJsonArray{
        QJsonObject{{"method", "PUT"}, {"path", "^/raw/ok200xml/.*"}, {"status", 200},
                    {"headers", QJsonObject{{"Content-Type", "application/xml"}}},
                    {"body", "<Error><Message>only a message</Message></Error>"}},
        QJsonObject{{"method", "PUT"}, {"path", "^/raw/html500/.*"}, {"status", 500},
                    {"headers", QJsonObject{{"Content-Type", "text/html"}}}, {"body", "<html><body>oops</p></html>"}},
        QJsonObject{{"method", "PUT"}, {"path", "^/raw/moved/.*"}, {"status", 302},
                    {"headers", QJsonObject{{"Location", "http://127.0.0.1:1/elsewhere"}}}},
    });
    struct Case
    {
        QString bucket;
        int code;
        QString description;
    };
    // The XML has a Message but no Code, so "Unkown error!" takes the code's place before the
    // colon. An empty description means that the text is not compared, just the status.
    const QList<Case> cases{{QStringLiteral("ok200xml"), 200, QStringLiteral("Unkown error!:only a message")},
                            {QStringLiteral("html500"), 500, QString()},
                            {QStringLiteral("moved"), 302, QString()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bucket.toStdString());
        auto item = UploadHarness::item(Item::AmazonS3);
        // The endpoint's path selects the canned reply: with the bucket "moved" the PUT goes to
        // /raw/moved/ plus the key, which the route's pattern matches.
        item->setExtValue(Item::kImgSaveEndpoint, harness.peer.baseUrl().toString() + QStringLiteral("/raw/") + c.bucket);
        const UploadResult result = harness.upload(item, kImage, QStringLiteral("a.png"));
        ASSERT_EQ(result.calls, 1);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->domain, QStringLiteral("S3"));
        EXPECT_EQ(result.error->code, c.code);
        if (!c.description.isEmpty()) {
            EXPECT_EQ(result.error->description, c.description);
        }
    }
    // The redirect was not followed.
    EXPECT_TRUE(harness.requestsTo(QStringLiteral("/elsewhere")).isEmpty());
}

// For S3 apiURL is the region and the endpoint setting names the target; for R2 apiURL is the
// account, and the region in the signature is fixed.
TEST(ObjectStoreUpload, S3EndpointSettingAndR2Region)
{
    UploadHarness harness;
    auto s3 = UploadHarness::item(Item::AmazonS3);
    s3->setApiURL(QStringLiteral("us-east-2"));
    // The endpoint already includes the bucket part, so the key follows it directly: /s3/minio and
    // then /2024/03/05/a.png.
    s3->setExtValue(Item::kImgSaveEndpoint, harness.peer.baseUrl().toString() + QStringLiteral("/s3/minio"));
    UploadResult result = harness.upload(s3, kImage, QStringLiteral("a.png"));
    EXPECT_EQ(result.url, harness.peer.baseUrl().toString() + QStringLiteral("/s3/minio/2024/03/05/a.png"));
    QJsonObject headers = lastRequest(harness, QStringLiteral("/s3/minio/")).value("headers").toObject();
    // Host is part of what Signature V4 signs, so it must carry the port just as the server
    // receives it.
    EXPECT_EQ(headers.value("Host").toString(), QStringLiteral("127.0.0.1:%1").arg(harness.peer.port()));
    EXPECT_TRUE(headers.value("Authorization").toString().contains("/us-east-2/s3/aws4_request"));

    // R2 ignores the endpoint setting and signs for "auto" whatever apiURL (the account) holds.
    auto r2 = UploadHarness::item(Item::CloudflareR2);
    // A PUT sent to this address would not reach the peer, so the success below shows that the
    // setting had no effect.
    r2->setExtValue(Item::kImgSaveEndpoint, QStringLiteral("http://127.0.0.1:1/nowhere"));
    result = harness.upload(r2, kImage, QStringLiteral("b.png"));
    EXPECT_FALSE(result.error);
    headers = lastRequest(harness, QStringLiteral("/s3/account1/")).value("headers").toObject();
    EXPECT_TRUE(headers.value("Authorization").toString().contains("/auto/s3/aws4_request"));
    // This header asks the store to refuse the PUT when an object with that key already exists.
    EXPECT_EQ(headers.value("If-None-Match").toString(), "*");
}

// Puts values that would change the shape of the URL into two fields of each store and expects an
// error before anything goes out.
TEST(ObjectStoreUpload, FieldsThatWouldRedirectTheRequestSendNothing)
{
    UploadHarness harness;
    // In a URL a slash starts another path segment, an @ ends the user part before the host, and a
    // # cuts off the rest as a fragment. The null string stands for a field left empty.
    const QStringList bad{QStringLiteral("a/b"), QStringLiteral("x@y"), QStringLiteral("#"), QString()};
    int checked = 0;
    for (quint64 type : {Item::TencentCOS, Item::AliyunOSS, Item::AmazonS3, Item::CloudflareR2, Item::AzureBlob}) {
        for (const QString &value : bad) {
            for (int field = 0; field < 2; ++field) {
                auto item = UploadHarness::item(type);
                field == 0 ? item->setFileDataName(value) : item->setApiURL(value);
                const UploadResult result = harness.upload(item, kImage, QStringLiteral("a.png"));
                ASSERT_EQ(result.calls, 1);
                ASSERT_TRUE(result.error) << type << " " << value.toStdString();
                // The completion ran inside the upload call itself, so the value was rejected
                // without waiting for a reply.
                EXPECT_TRUE(result.completedBeforeReturn);
                EXPECT_TRUE(result.error->description.contains(QLatin1String("not valid"))
                            || result.error->description.contains(QLatin1String("not allowed")))
                    << result.error->description.toStdString();
                ++checked;
            }
        }
    }
    // An endpoint with a scheme other than HTTP is refused as well. It is not counted in checked.
    auto s3 = UploadHarness::item(Item::AmazonS3);
    s3->setExtValue(Item::kImgSaveEndpoint, QStringLiteral("ftp://host/x"));
    EXPECT_TRUE(harness.upload(s3, kImage, QStringLiteral("a.png")).error);
    // Five stores, four values and two fields give 40 runs, so a loop that was cut short cannot
    // pass.
    EXPECT_EQ(checked, 40);
    // The peer's own log confirms it: none of these uploads reached it, the ftp one included.
    EXPECT_TRUE(harness.peer.requests().isEmpty());
}
