#pragma once

#include <QString>

namespace velto::platform {
class ServiceHosts;
}

// The provider names of the upload services in the ServiceHosts table and their published
// addresses. Tests point them at a loopback peer through the "serviceHosts" setting.
namespace upload_hosts {

inline const QString kGoogleOAuth = QStringLiteral("imagesUpload.googleOAuth");     // token endpoint host
inline const QString kGooglePhotos = QStringLiteral("imagesUpload.googlePhotos");   // Library API
inline const QString kImgur = QStringLiteral("imagesUpload.imgur");
inline const QString kSMMS = QStringLiteral("imagesUpload.smms");
inline const QString kUPYunApi = QStringLiteral("imagesUpload.upyunApi");
inline const QString kUPYunDomain = QStringLiteral("imagesUpload.upyunDomain");     // {bucket}
inline const QString kTencentCOS = QStringLiteral("imagesUpload.tencentCOS");       // {bucket} {appid} {region}
inline const QString kAliyunOSS = QStringLiteral("imagesUpload.aliyunOSS");         // {bucket} {region}
inline const QString kAmazonS3 = QStringLiteral("imagesUpload.amazonS3");           // {bucket} {region}
inline const QString kCloudflareR2 = QStringLiteral("imagesUpload.cloudflareR2");   // {account} {bucket}
inline const QString kAzureBlob = QStringLiteral("imagesUpload.azureBlob");         // {account} {container}
// Qiniu's upload hosts per region, offered by the Qiniu dialog; the record stores the one chosen.
inline const QString kQiniuEastChina = QStringLiteral("imagesUpload.qiniuEastChina");
inline const QString kQiniuNorthChina = QStringLiteral("imagesUpload.qiniuNorthChina");
inline const QString kQiniuSouthChina = QStringLiteral("imagesUpload.qiniuSouthChina");
inline const QString kQiniuNorthAmerica = QStringLiteral("imagesUpload.qiniuNorthAmerica");
inline const QString kQiniuSoutheastAsia = QStringLiteral("imagesUpload.qiniuSoutheastAsia");

// Registers the published defaults; idempotent.
void registerDefaults(velto::platform::ServiceHosts &hosts);

// One DNS label (letters, digits and inner "-", 1 to 63 characters).
bool isDnsLabel(const QString &value);
// An S3 bucket name: 3 to 63 of [a-z0-9.-], starting and ending with a letter or digit, no "..".
bool isS3BucketName(const QString &value);

} // namespace upload_hosts
