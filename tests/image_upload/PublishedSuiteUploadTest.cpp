// The signer against the AWS Signature V4 test suite as npm's @aws-sdk/signature-v4 ships it,
// and real PUTs to the S3 and Azure Blob emulators of tests/npm (s3rver, Azurite).

#include "NodePeerSupport.h"
#include "UploadTestSupport.h"

#include "image_upload/engine/UploadServiceHosts.h"
#include "image_upload/signing/AwsSigV4Signer.h"
#include "image_upload/signing/ObjectStoreSigners.h"
#include "image_upload/signing/UploadDigests.h"

#include "common/TestSupport.h"
#include "platform/HttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace velto::test;
using velto::platform::HttpBody;
using velto::platform::HttpRequest;
using Item = QMRImagesUploadServiceItem;

namespace {

// The PNG signature and 1000 filler bytes, 1008 in total, compared byte for byte after reading
// back.
const QByteArray kImage = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(1000, '\x42');

// The suite is a JavaScript module, so node loads it and prints its requests as JSON for Qt to
// parse. Gives nullopt when the package is missing or node fails or takes over 20 seconds, which
// the test turns into a skip.
std::optional<QJsonObject> awsSuite()
{
    const QString fixture = NodePeer::modulePath(QStringLiteral("@aws-sdk/signature-v4/dist-cjs/suite.fixture.js"));
    if (fixture.isEmpty())
        return std::nullopt;
    QProcess node;
    // With -e there is no script path in process.argv, so the fixture's path is argv[1] and not
    // argv[2].
    node.start(QStringLiteral("node"),
               {QStringLiteral("-e"), QStringLiteral("const f = require(process.argv[1]);"
                                                     "process.stdout.write(JSON.stringify({requests: f.requests}))"),
                fixture});
    if (!node.waitForFinished(20000) || node.exitCode() != 0)
        return std::nullopt;
    return QJsonDocument::fromJson(node.readAllStandardOutput()).object();
}

// A GET of the object with the platform client (the emulators answer anonymous reads only when
// signed, so the read goes through the same signer).
QByteArray readBack(const QUrl &url, const std::function<void(HttpRequest &)> &sign)
{
    HttpRequest request;
    request.url = url;
    request.body = HttpBody::raw({}, {});
    // Signed last, because the signature covers the URL and body set above.
    sign(request);
    std::optional<QByteArray> body;
    velto::platform::HttpClient::shared().send(request, &velto::platform::HttpClient::shared(),
                                               [&](const velto::platform::HttpResponse &response, const auto &) {
                                                   // A refused read still sets body, which ends the
                                                   // wait at once; the text "failed" then differs from
                                                   // the content the tests expect.
                                                   body = response.isSuccess() ? response.body : QByteArray("failed");
                                               });
    waitFor([&] { return body.has_value(); });
    return body.value_or(QByteArray());
}

} // namespace

// Rebuilds the suite's requests one by one, signs them with the suite's fixed inputs and compares
// the complete Authorization header with the published one.
TEST(PublishedSuite, AwsSignatureV4Suite)
{
    const auto suite = awsSuite();
    if (!suite)
        GTEST_SKIP() << "@aws-sdk/signature-v4 is not installed (tests/npm)";
    const QJsonArray requests = suite->value("requests").toArray();
    // The exact count keeps a changed or half-read fixture from passing with fewer requests.
    ASSERT_EQ(requests.size(), 24);
    for (const auto &entry : requests) {
        const QJsonObject test = entry.toObject();
        const QJsonObject given = test.value("request").toObject();
        HttpRequest request;
        request.method = given.value("method").toString().toLatin1();
        QUrl url(QStringLiteral("https://") + given.value("hostname").toString());
        // The suite gives paths unescaped; the signer escapes what the URL decodes to.
        url.setPath(given.value("path").toString(), QUrl::DecodedMode);
        QStringList query;
        const QJsonObject items = given.value("query").toObject();
        // Names and values are escaped before they are joined, so an "&" or "=" inside a value
        // stays data: "a&b" becomes "a%26b". StrictMode below then takes the string as already
        // escaped.
        for (auto it = items.begin(); it != items.end(); ++it)
            query.append(QString::fromLatin1(QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value().toString())));
        url.setQuery(query.join('&'), QUrl::StrictMode);
        request.url = url;
        const QJsonObject headers = given.value("headers").toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            request.headers.append({it.key().toUtf8(), it.value().toString().toUtf8()});
        request.body = HttpBody::raw(given.value("body").toString().toUtf8(), {});
        // Key, region, service and time are inputs of the published signatures, so changing one of
        // them would make the expected headers wrong. The time is 12:36:00 UTC on 30 August 2015
        // and must not come from the clock.
        AwsSigV4Signer::sign(request, {QStringLiteral("AKIDEXAMPLE"), QStringLiteral("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY")},
                             {QStringLiteral("us-east-1"), QStringLiteral("service")},
                             QDateTime(QDate(2015, 8, 30), QTime(12, 36), Qt::UTC), AwsSigV4Signer::PathEncoding::Once,
                             false);
        // The signer adds its result to the request's headers. If it added none, authorization
        // stays empty and the comparison fails.
        QByteArray authorization;
        for (const auto &header : request.headers)
            if (header.first == "Authorization")
                authorization = header.second;
        // The whole header is compared, so the credential scope and the list of signed headers
        // must match along with the signature.
        EXPECT_EQ(authorization.toStdString(), test.value("authorization").toString().toStdString())
            << test.value("name").toString().toStdString();
    }
}

// Uploads to a running S3 emulator as S3 and then as R2, reads the objects back with signed
// requests, and ends with a refused access key.
TEST(PublishedSuite, S3EmulatorStoresTheImage)
{
    // The data folder "." is the peer's temporary working directory, so the stored objects vanish
    // with it. Port 0 lets the system choose a free port, which NodePeer then reads from the
    // output, and the bucket has to exist before the first PUT.
    NodePeer s3rver(QStringLiteral("s3rver/bin/s3rver.js"),
                    {QStringLiteral("-d"), QStringLiteral("."), QStringLiteral("-a"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("-p"), QStringLiteral("0"), QStringLiteral("--configure-bucket"), QStringLiteral("photos")});
    if (!s3rver.isRunning())
        GTEST_SKIP() << s3rver.startError().toStdString();
    UploadHarness harness;
    const QString base = s3rver.baseUrl().toString();
    auto s3 = UploadHarness::item(Item::AmazonS3);
    s3->setServiceKey(QStringLiteral("S3RVER"));
    s3->setServiceValue(QStringLiteral("S3RVER"));
    s3->setApiURL(QStringLiteral("us-east-1"));
    s3->setExtValue(Item::kImgSaveEndpoint, base + QStringLiteral("/photos"));
    // The harness clock dates the upload and its folder, so it is set to now for a server that
    // runs on real time.
    harness.clock.time = QDateTime::currentDateTimeUtc();
    UploadResult result = harness.upload(s3, kImage, QStringLiteral("Photo 1.png"));
    ASSERT_FALSE(result.error) << result.error->description.toStdString();
    // The folder uses the local date, not the UTC one: at 23:30 UTC on 5 March a machine at UTC+1
    // stores under 03/06. Without toLocalTime() the test would fail near midnight in such zones.
    ASSERT_EQ(result.url, base + QStringLiteral("/photos/") + harness.clock.time.toLocalTime().toString("yyyy/MM/dd") + QStringLiteral("/photo-1.png"));
    const auto sign = [](HttpRequest &request) {
        s3V4SignWithRequest(request, QStringLiteral("us-east-1"), QStringLiteral("S3RVER"), QStringLiteral("S3RVER"),
                            QDateTime::currentDateTimeUtc());
    };
    // The emulator checks signatures against its own clock's day only loosely; the read uses now.
    EXPECT_EQ(readBack(QUrl(*result.url), sign), kImage);

    // R2 through the host table, signed for "auto".
    harness.defaults->setMap(velto::platform::ServiceHosts::kOverridesKey,
                             {{upload_hosts::kCloudflareR2, base + QStringLiteral("/{bucket}")}});
    // The override above has a place for the bucket but none for the account, so R2 objects land
    // in the same /photos bucket of the emulator.
    auto r2 = UploadHarness::item(Item::CloudflareR2);
    r2->setServiceKey(QStringLiteral("S3RVER"));
    r2->setServiceValue(QStringLiteral("S3RVER"));
    result = harness.upload(r2, kImage, QStringLiteral("r2.png"));
    ASSERT_FALSE(result.error) << result.error->description.toStdString();
    // The address is written out instead of taken from the result, so this also checks where the
    // host override put the object.
    EXPECT_EQ(readBack(QUrl(base + QStringLiteral("/photos/") + harness.clock.time.toLocalTime().toString("yyyy/MM/dd") + QStringLiteral("/r2.png")), sign), kImage);

    // A refusal comes back with the emulator's Code and Message. (The emulator does not check V4
    // signatures themselves; the stubs and the published suite do.)
    s3->setServiceKey(QStringLiteral("UNKNOWN"));
    // The secret is unchanged and the key ID is one the emulator does not know, hence
    // InvalidAccessKeyId and not a signature error.
    result = harness.upload(s3, kImage, QStringLiteral("x.png"));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->domain, QStringLiteral("S3"));
    EXPECT_EQ(result.error->code, 403);
    EXPECT_TRUE(result.error->description.startsWith(QStringLiteral("InvalidAccessKeyId:The AWS Access Key Id")))
        << result.error->description.toStdString();
}

// Stores two images under one name in the Azure Blob emulator, reads both back, and then tries a
// wrong account key.
TEST(PublishedSuite, AzureEmulatorStoresTheImage)
{
    AzuriteBlobPeer azurite;
    if (!azurite.isRunning())
        GTEST_SKIP() << azurite.startError().toStdString();
    const QString account = AzuriteBlobPeer::kAccount;
    const QString key = AzuriteBlobPeer::kKey;
    const QString base = azurite.baseUrl().toString();
    // The container must exist before a blob can be put into it; 201 is the status for a newly
    // created one, which a fresh in-memory server has to give.
    ASSERT_EQ(azurite.createContainer(QStringLiteral("images")), 201);
    UploadHarness harness;
    harness.clock.time = QDateTime::currentDateTimeUtc();
    // The emulator takes the account as the first path segment, not as part of the host name, so
    // the template names both {account} and {container}.
    harness.defaults->setMap(velto::platform::ServiceHosts::kOverridesKey,
                             {{upload_hosts::kAzureBlob, base + QStringLiteral("/{account}/{container}")}});
    auto azure = UploadHarness::item(Item::AzureBlob);
    azure->setApiURL(account);
    azure->setServiceValue(key);
    // The leading slash must not double the one after the container: the expected path is
    // /images/img/a.png.
    azure->setExtValue(Item::kImgSaveKey, QStringLiteral("/img/{filename}{.suffix}"));
    const UploadResult first = harness.upload(azure, kImage, QStringLiteral("a.png"));
    ASSERT_FALSE(first.error) << first.error->description.toStdString();
    ASSERT_EQ(first.url, base + QStringLiteral("/devstoreaccount1/images/img/a.png"));
    // A lambda is needed because std::function cannot use the default argument of sign().
    const auto signRead = [](HttpRequest &request) { AzuriteBlobPeer::sign(request); };
    EXPECT_EQ(readBack(QUrl(*first.url), signRead), kImage);

    // A second image under the key lands beside the first.
    const UploadResult second = harness.upload(azure, "second", QStringLiteral("a.png"));
    ASSERT_TRUE(second.url) << second.error->description.toStdString();
    EXPECT_NE(*second.url, *first.url);
    // The first blob is read again after the second upload, since an overwrite would show up here
    // and nowhere earlier.
    EXPECT_EQ(readBack(QUrl(*first.url), signRead), kImage);
    EXPECT_EQ(readBack(QUrl(*second.url), signRead), QByteArray("second"));

    // The wrong key is still valid Base64, so that the refusal with 403 comes from the server's
    // comparison.
    azure->setServiceValue(QString::fromLatin1(QByteArray("wrong").toBase64()));
    const UploadResult refused = harness.upload(azure, kImage, QStringLiteral("b.png"));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->domain, QStringLiteral("S3"));
    EXPECT_EQ(refused.error->code, 403);
}
