/*
 * Supplies the default address of each upload service and checks names before they are used as
 * host or bucket parts. Addresses are registered as templates: the braces stay in the text here
 * and have to be filled in before a request can use them.
 */
#include "image_upload/engine/UploadServiceHosts.h"

#include "platform/ServiceHosts.h"

#include <QRegularExpression>

namespace upload_hosts {

void registerDefaults(velto::platform::ServiceHosts &hosts)
{
    hosts.registerDefault(kGoogleOAuth, QStringLiteral("https://www.googleapis.com"));
    hosts.registerDefault(kGooglePhotos, QStringLiteral("https://photoslibrary.googleapis.com"));
    hosts.registerDefault(kImgur, QStringLiteral("https://api.imgur.com"));
    hosts.registerDefault(kSMMS, QStringLiteral("https://s.ee"));
    hosts.registerDefault(kUPYunApi, QStringLiteral("https://v0.api.upyun.com"));
    // The placeholder names must match those the code filling the template supplies.
    hosts.registerDefault(kUPYunDomain, QStringLiteral("https://{bucket}.test.upcdn.net"));
    hosts.registerDefault(kTencentCOS, QStringLiteral("https://{bucket}-{appid}.cos.{region}.myqcloud.com"));
    hosts.registerDefault(kAliyunOSS, QStringLiteral("https://{bucket}.{region}.aliyuncs.com"));
    hosts.registerDefault(kAmazonS3, QStringLiteral("https://{bucket}.s3.{region}.amazonaws.com"));
    // Here the bucket is a path segment and the account forms the host, unlike the S3 template
    // above. The Azure template follows the same pattern with its container.
    hosts.registerDefault(kCloudflareR2, QStringLiteral("https://{account}.r2.cloudflarestorage.com/{bucket}"));
    hosts.registerDefault(kAzureBlob, QStringLiteral("https://{account}.blob.core.windows.net/{container}"));
    hosts.registerDefault(kQiniuEastChina, QStringLiteral("https://up.qiniup.com"));
    hosts.registerDefault(kQiniuNorthChina, QStringLiteral("https://up-z1.qiniup.com"));
    hosts.registerDefault(kQiniuSouthChina, QStringLiteral("https://up-z2.qiniup.com"));
    hosts.registerDefault(kQiniuNorthAmerica, QStringLiteral("https://up-na0.qiniup.com"));
    hosts.registerDefault(kQiniuSoutheastAsia, QStringLiteral("https://up-as0.qiniup.com"));
}

bool isDnsLabel(const QString &value)
{
    // One character, then optionally up to 61 more and a closing letter or digit, which makes 63
    // at most. "a" and "a-b" match, "a-" does not.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    return label.match(value).hasMatch();
}

bool isS3BucketName(const QString &value)
{
    // One character at each end and 1 to 61 between them give 3 to 63. The pattern lets dots stand
    // side by side, so "a..b" is refused by the separate test.
    static const QRegularExpression bucket(QStringLiteral("^[a-z0-9][a-z0-9.-]{1,61}[a-z0-9]$"));
    return bucket.match(value).hasMatch() && !value.contains(QLatin1String(".."));
}

} // namespace upload_hosts
