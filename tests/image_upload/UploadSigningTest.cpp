// The signatures against the values the providers publish.

#include "image_upload/engine/QMRImagesUploadManager.h"
#include "image_upload/engine/UpYunFormClient.h"
#include "image_upload/records/QMRImagesUploadServiceManager.h"
#include "image_upload/signing/AwsSigV4Signer.h"
#include "image_upload/signing/ObjectStoreSigners.h"
#include "image_upload/signing/UploadDigests.h"

#include "platform/Digest.h"
#include "platform/HttpClient.h"

#include <gtest/gtest.h>

using velto::platform::HttpBody;
using velto::platform::HttpRequest;

namespace {

QDateTime utc(const char *text)
{
    QDateTime time = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    time.setTimeSpec(Qt::UTC);
    return time;
}

struct SigV4Case
{
    const char *name;
    QByteArray method;
    const char *url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool s3;
    const char *signature;
};

} // namespace

// The AWS Signature V4 test suite (service "service", us-east-1) and the S3 documentation's
// examples (examplebucket, us-east-1).
TEST(UploadSigning, AwsSignatureV4PublishedVectors)
{
    const AwsSigV4Signer::Credentials suite{QStringLiteral("AKIDEXAMPLE"),
                                            QStringLiteral("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY")};
    const AwsSigV4Signer::Credentials s3{QStringLiteral("AKIAIOSFODNN7EXAMPLE"),
                                         QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY")};
    const QList<SigV4Case> cases{
        {"get-vanilla", "GET", "https://example.amazonaws.com/", {{"Host", "example.amazonaws.com"}}, {}, false,
         "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
        {"post-vanilla", "POST", "https://example.amazonaws.com/", {{"Host", "example.amazonaws.com"}}, {}, false,
         "5da7c1a2acd57cee7505fc6676e4e544621c30862966e37dddb68e92efbe5d6b"},
        {"s3 GET Range", "GET", "https://examplebucket.s3.amazonaws.com/test.txt",
         {{"Host", "examplebucket.s3.amazonaws.com"}, {"Range", "bytes=0-9"}}, {}, true,
         "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
        {"s3 PUT test$file.text", "PUT", "https://examplebucket.s3.amazonaws.com/test$file.text",
         {{"Host", "examplebucket.s3.amazonaws.com"}, {"Date", "Fri, 24 May 2013 00:00:00 GMT"},
          {"x-amz-storage-class", "REDUCED_REDUNDANCY"}},
         "Welcome to Amazon S3.", true, "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
        {"s3 GET ?lifecycle", "GET", "https://examplebucket.s3.amazonaws.com/?lifecycle",
         {{"Host", "examplebucket.s3.amazonaws.com"}}, {}, true,
         "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
        {"s3 GET ?max-keys", "GET", "https://examplebucket.s3.amazonaws.com/?max-keys=2&prefix=J",
         {{"Host", "examplebucket.s3.amazonaws.com"}}, {}, true,
         "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
    };
    for (const SigV4Case &c : cases) {
        HttpRequest request;
        request.method = c.method;
        request.url = QUrl(QString::fromLatin1(c.url));
        request.headers = c.headers;
        request.body = HttpBody::raw(c.body, {});
        const QString signature =
            c.s3 ? AwsSigV4Signer::sign(request, s3, {QStringLiteral("us-east-1"), QStringLiteral("s3")},
                                        utc("20130524T000000Z"), AwsSigV4Signer::PathEncoding::Once, true)
                 : AwsSigV4Signer::sign(request, suite, {QStringLiteral("us-east-1"), QStringLiteral("service")},
                                        utc("20150830T123600Z"), AwsSigV4Signer::PathEncoding::Twice, false);
        EXPECT_EQ(signature.toStdString(), c.signature) << c.name;
    }
}

TEST(UploadSigning, S3SignsHostWithItsPortAndThePayload)
{
    HttpRequest request;
    request.method = "PUT";
    request.url = QUrl(QStringLiteral("http://127.0.0.1:9000/bucket/a b.png"));
    request.body = HttpBody::raw("abc", "image/png");
    s3V4SignWithRequest(request, QStringLiteral("auto"), QStringLiteral("AK"), QStringLiteral("SK"),
                        utc("20240305T080102Z"));
    const QByteArray canonical =
        AwsSigV4Signer::canonicalRequest(request, velto::platform::Digest::sha256("abc").toHex(),
                                         AwsSigV4Signer::PathEncoding::Once);
    EXPECT_TRUE(canonical.contains("\n/bucket/a%20b.png\n"));
    EXPECT_TRUE(canonical.contains("host:127.0.0.1:9000\n"));
    EXPECT_TRUE(canonical.contains("x-amz-content-sha256:ba7816bf"));
    QByteArray authorization;
    for (const auto &header : request.headers)
        if (header.first == "Authorization")
            authorization = header.second;
    EXPECT_TRUE(authorization.startsWith("AWS4-HMAC-SHA256 Credential=AK/20240305/auto/s3/aws4_request, "
                                         "SignedHeaders=host;x-amz-content-sha256;x-amz-date, Signature="))
        << authorization.toStdString();
}

TEST(UploadSigning, TencentCosPublishedExample)
{
    // Tencent Cloud's request-signature example: SignKey of the key time, and the HttpString of
    // example 1 (PUT of a non-ASCII key, signed decoded).
    const auto signature = object_store_signing::cosSign(
        QStringLiteral("PUT"), QStringLiteral("/exampleobject(腾讯云)"),
        {{QStringLiteral("Content-Length"), QStringLiteral("13")},
         {QStringLiteral("Content-MD5"), QStringLiteral("mQ/fVh815F3k6TAUm8m0eg==")},
         {QStringLiteral("Content-Type"), QStringLiteral("text/plain")},
         {QStringLiteral("Date"), QStringLiteral("Thu, 16 May 2019 06:45:51 GMT")},
         {QStringLiteral("Host"), QStringLiteral("examplebucket-1250000000.cos.ap-beijing.myqcloud.com")},
         {QStringLiteral("x-cos-acl"), QStringLiteral("private")},
         {QStringLiteral("x-cos-grant-read"), QStringLiteral("uin=\"100000000011\"")}},
        {}, QStringLiteral("AKIDQjz3ltompVjBni5LitkWHFlFpwkn9U5q"), QStringLiteral("BQYIM75p8x0iWVFSIgqEKwFprpRSVHlz"),
        1557989151, 1557996351);
    EXPECT_EQ(signature.signKey, QStringLiteral("eb2519b498b02ac213cb1f3d1a3d27a3b3c9bc5f"));
    EXPECT_EQ(upload_digest::qcloud_sha1(signature.httpString), QStringLiteral("8b2751e77f43a0995d6e9eb9477f4b685cca4172"));
    EXPECT_TRUE(signature.authorization.contains(
        QStringLiteral("q-sign-time=1557989151;1557996351&q-key-time=1557989151;1557996351&q-header-list="
                       "content-length;content-md5;content-type;date;host;x-cos-acl;x-cos-grant-read&q-url-param-list=&")));
}

TEST(UploadSigning, QiniuPublishedToken)
{
    const QByteArray policy = R"({"scope":"my-bucket:sunflower.jpg","deadline":1451491200,"returnBody":"{\"name\":$(fname),\"size\":$(fsize),\"w\":$(imageInfo.width),\"h\":$(imageInfo.height),\"hash\":$(etag)}"})";
    const QString token = QMRImagesUploadManager::qiniuTokenWithPolicy(QStringLiteral("MY_ACCESS_KEY"),
                                                                       QStringLiteral("MY_SECRET_KEY"), policy);
    EXPECT_EQ(token,
              QStringLiteral("MY_ACCESS_KEY:wQ4ofysef1R7IKnrziqtomqyDvI=:eyJzY29wZSI6Im15LWJ1Y2tldDpzdW5mbG93ZXIuanBnIiwiZGVhZGxpbmUiOjE0NTE0OTEyMDAsInJldHVybkJvZHkiOiJ7XCJuYW1lXCI6JChmbmFtZSksXCJzaXplXCI6JChmc2l6ZSksXCJ3XCI6JChpbWFnZUluZm8ud2lkdGgpLFwiaFwiOiQoaW1hZ2VJbmZvLmhlaWdodCksXCJoYXNoXCI6JChldGFnKX0ifQ=="));
    EXPECT_EQ(token.split(QLatin1Char(':')).size(), 3);
}

TEST(UploadSigning, DigestsAndHashes)
{
    // UPYun signs with the MD5 of the operator password.
    EXPECT_EQ(upload_digest::qmr_dataMD5("password123").toHex(), QByteArray("482c811da5d5b4bc6d497ffa98491e38"));
    QMRImagesUploadServiceItem custom;
    custom.setServiceType(202);
    custom.setName(QStringLiteral("abc"));
    EXPECT_EQ(QMRImagesUploadServiceManager::imagesUploadServiceHashWithServiceItem(custom),
              QStringLiteral("4B0300F442C745BDDE678C6DC64B37F1"));
    EXPECT_EQ(upload_digest::computeAzureHmac256WithString(QStringLiteral("x"), QString()), QString());
    // A key that is no base64 signs as an empty key.
    EXPECT_EQ(upload_digest::computeAzureHmac256WithString(QStringLiteral("x"), QStringLiteral("%%%")),
              upload_digest::computeAzureHmac256WithString(QStringLiteral("x"), QStringLiteral("")));
    EXPECT_EQ(upload_digest::qiniuUrlSafeBase64(QByteArray::fromHex("fbff")), QByteArray("-_8="));
}

TEST(UploadSigning, AzureStringToSignLayout)
{
    const object_store_signing::Pairs headers{{QStringLiteral("Content-Length"), QStringLiteral("0")},
                                              {QStringLiteral("Content-Type"), QStringLiteral("image/png")},
                                              {QStringLiteral("x-ms-version"), QStringLiteral("2015-04-05")},
                                              {QStringLiteral("x-ms-date"), QStringLiteral("Tue, 05 Mar 2024 08:01:02 GMT")},
                                              {QStringLiteral("x-ms-blob-type"), QStringLiteral("BlockBlob")},
                                              {QStringLiteral("If-None-Match"), QStringLiteral("*")}};
    EXPECT_EQ(object_store_signing::azureStringToSign(QStringLiteral("PUT"), headers, QStringLiteral("acct"),
                                                      QStringLiteral("/images/a%20b.png")),
              QStringLiteral("PUT\n\n\n\n\nimage/png\n\n\n\n*\n\n\n"
                             "x-ms-blob-type:BlockBlob\nx-ms-date:Tue, 05 Mar 2024 08:01:02 GMT\nx-ms-version:2015-04-05\n"
                             "/acct/images/a%20b.png"));
}

TEST(UploadSigning, OssStringToSignCarriesOssHeaders)
{
    EXPECT_EQ(object_store_signing::ossStringToSign(
                  QStringLiteral("PUT"), QStringLiteral("md5=="), QStringLiteral("image/png"),
                  QStringLiteral("Tue, 05 Mar 2024 08:01:02 GMT"),
                  {{QStringLiteral("X-OSS-Meta-B"), QStringLiteral("2")}, {QStringLiteral("x-oss-forbid-overwrite"), QStringLiteral("true")}},
                  QStringLiteral("/bkt/a.png")),
              QStringLiteral("PUT\nmd5==\nimage/png\nTue, 05 Mar 2024 08:01:02 GMT\n"
                             "x-oss-forbid-overwrite:true\nx-oss-meta-b:2\n/bkt/a.png"));
}

TEST(UploadSigning, UpYunSignatureOverItsFields)
{
    const QString key = QString::fromLatin1(upload_digest::qmr_dataMD5("password123").toHex());
    EXPECT_EQ(UpYunFormClient::signature(QStringLiteral("password123"), QStringLiteral("POST"), QStringLiteral("/b"),
                                         QStringLiteral("D"), QStringLiteral("P")),
              QString::fromLatin1(upload_digest::qmr_dataByHmacSha1String(QStringLiteral("POST&/b&D&P"), key).toBase64()));
    EXPECT_EQ(UpYunFormClient::httpDate(QDateTime(QDate(2024, 3, 5), QTime(8, 1, 2), Qt::UTC)),
              QStringLiteral("Tue, 05 Mar 2024 08:01:02 GMT"));
}
