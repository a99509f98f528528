// The signed object-store schemes of the upload engine: Tencent COS, and the S3-like PUT shared
// by Aliyun OSS, Amazon S3, Cloudflare R2 and Azure Blob.

#include "image_upload/engine/QMRImagesUploadManager.h"

#include "image_upload/engine/QMRDataTask.h"
#include "image_upload/engine/UpYunFormClient.h"
#include "image_upload/engine/UploadRequestHelpers.h"
#include "image_upload/engine/UploadServiceHosts.h"
#include "image_upload/signing/AwsSigV4Signer.h"
#include "image_upload/signing/ObjectStoreSigners.h"
#include "image_upload/signing/UploadDigests.h"

#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/ServiceHosts.h"

#include <QFileInfo>

using velto::platform::HttpBody;
using velto::platform::HttpRequest;
using velto::platform::HttpResponse;
using Item = QMRImagesUploadServiceItem;

namespace {

const QString kCosDomain = QStringLiteral("TencenCOS");
const QString kS3Domain = QStringLiteral("S3");

UploadError fieldError(const QString &domain, const QString &field, const QString &value)
{
    return upload_request::fieldError(domain, QStringLiteral("The %1 \"%2\" is not valid.").arg(field, value));
}

// Exists is separate from Refused because it is the one result the put methods answer with a
// second PUT, under a new key.
enum class Outcome { Stored, Exists, Refused };

// What an object store's answer to a PUT means. A refusal fills `error`: the XML body's Code and
// Message when it has them, else the HTTP status line.
Outcome readPutReply(const QString &domain, const HttpResponse &response, UploadError *error)
{
    // Stored needs a success status and a body that does not parse as XML, so an error document
    // sent with a success status is not counted as stored.
    const auto xml = QMRImagesUploadManager::xmlDictionary(response.body);
    if (!xml && response.isSuccess())
        return Outcome::Stored;
    const int code = response.status > 0 ? response.status : 400;
    QString description;
    if (xml) {
        const QString errorCode = xml->value(QStringLiteral("Code")).toString();
        const QString message = xml->value(QStringLiteral("Message")).toString();
        const QString shownCode = errorCode.isEmpty() ? QStringLiteral("Unkown error!") : errorCode;
        // With Code AccessDenied and Message No the text is AccessDenied:No, and without a Message
        // it is AccessDenied alone. The fallback for a missing Code is for display; the lookup
        // below uses the raw errorCode.
        description = message.isEmpty() ? shownCode : QStringLiteral("%1:%2").arg(shownCode, message);
        static const QStringList existsCodes{QStringLiteral("PreconditionFailed"), QStringLiteral("FileAlreadyExists"),
                                             QStringLiteral("BlobAlreadyExists"), QStringLiteral("ConditionNotMet"),
                                             QStringLiteral("PathConflict")};
        // The assignment binds tighter than the comma, so the error is filled before Exists is
        // returned. A caller that has already retried reports it.
        if (existsCodes.contains(errorCode))
            return *error = {domain, code, description}, Outcome::Exists;
    } else {
        description = velto::platform::HttpClient::serverMessage(response);
    }
    *error = {domain, code, description};
    // A 409 or 412 counts as a taken key even when the body is not XML or names a Code outside the
    // list.
    return (response.status == 409 || response.status == 412) ? Outcome::Exists : Outcome::Refused;
}

// The request URL: the base URL of the bucket with the object key appended to its path.
QUrl objectUrl(const QUrl &base, const QString &key)
{
    // The key must begin with a slash, so one trailing slash of the base is dropped first: a base
    // path of /photos/ and the key /a.png give /photos/a.png.
    QUrl url = base;
    QString path = base.path(QUrl::FullyDecoded);
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // DecodedMode takes the key literally, so a percent sign, question mark or hash in it stays
    // part of the path: /50%.png travels as /50%25.png.
    url.setPath(path + key, QUrl::DecodedMode);
    return url;
}

// The address handed to the user. With a prefix, the key's leading slash is cut off, so the prefix
// has to bring its own separator: a prefix ending in cdn/ and the key /a/b.png end in cdn/a/b.png.
// Without one, the encoded URL of the PUT is used.
QString publicUrl(const QString &prefix, const QString &key, const QString &suffix, const QUrl &requestUrl)
{
    if (prefix.isEmpty())
        return requestUrl.toString(QUrl::FullyEncoded) + suffix;
    return prefix + key.mid(1) + suffix;
}

} // namespace

// Fills the user's key template, or the dated default, with a slug of the file name and today's
// date. A retry alters the finished key and does not expand the template again.
QString QMRImagesUploadManager::objectKeyForFileName(const QString &fileName) const
{
    QString keyTemplate = m_serviceItem->extString(Item::kImgSaveKey);
    if (keyTemplate.isEmpty())
        keyTemplate = QStringLiteral("/{year}/{mon}/{day}/{filename}{.suffix}");
    const QString slugName = slugFileName(fileName, QString::number(QMRCommon::nowDateUUID()));
    QString key = expandKeyTemplate(keyTemplate, slugName, today(), QMRCommon::nowDateUUID());
    // objectUrl, publicUrl and the OSS resource string rely on this slash: a key that expands to
    // img/cat.png becomes /img/cat.png. Without it publicUrl would cut off the first letter.
    if (!key.startsWith(QLatin1Char('/')))
        key.prepend(QLatin1Char('/'));
    return key;
}

// Tencent COS --------------------------------------------------------------------------------

void QMRImagesUploadManager::uploadImagesToTencenCOSWithData(const QByteArray &data, const QString &fileName,
                                                             CompletionHandler completion)
{
    putCosObject(data, objectKeyForFileName(fileName), false, completion);
}

// Checks the settings, then signs and sends a PUT. The generic item fields have their own meaning
// here: fileDataName is the bucket, responseURLPath the App ID, apiURL the region and serviceValue
// the SecretKey. A rejected setting calls completion before this method returns, a sent request
// from the reply handler.
void QMRImagesUploadManager::putCosObject(const QByteArray &data, const QString &key, bool retried,
                                          CompletionHandler completion)
{
    const Item &item = *m_serviceItem;
    if (!upload_hosts::isDnsLabel(item.fileDataName()))
        return completion(std::nullopt, fieldError(kCosDomain, QStringLiteral("bucket"), item.fileDataName()));
    if (!upload_hosts::isDnsLabel(item.responseURLPath()))
        return completion(std::nullopt, fieldError(kCosDomain, QStringLiteral("App ID"), item.responseURLPath()));
    if (!upload_hosts::isDnsLabel(item.apiURL()))
        return completion(std::nullopt, fieldError(kCosDomain, QStringLiteral("region"), item.apiURL()));
    if (item.serviceValue().isEmpty())
        return completion(std::nullopt, UploadError{kCosDomain, 401, QStringLiteral("The SecretKey is missing.")});
    QString error;
    const auto base = m_environment.hosts->url(upload_hosts::kTencentCOS,
                                               {{QStringLiteral("bucket"), item.fileDataName()},
                                                {QStringLiteral("appid"), item.responseURLPath()},
                                                {QStringLiteral("region"), item.apiURL()}},
                                               &error);
    if (!base)
        return completion(std::nullopt, UploadError{kCosDomain, velto::platform::HttpError::BadURL, error});

    const QUrl url = objectUrl(*base, key);
    const QString host = AwsSigV4Signer::hostHeaderOf(url);
    const QDateTime now = clock().now();
    // The signature is valid from this second for 600 seconds, so a start of 1000 ends at 1600.
    // Each attempt is signed anew.
    const qint64 startTime = now.toSecsSinceEpoch();
    // The signed path is the decoded one, as the store decodes the request path before checking.
    const auto signature = object_store_signing::cosSign(QStringLiteral("put"), url.path(QUrl::FullyDecoded),
                                                         {{QStringLiteral("host"), host}}, {}, item.serviceKey(),
                                                         item.serviceValue(), startTime, startTime + 600);
    HttpRequest request;
    request.method = "PUT";
    request.url = url;
    request.setHeader("Content-Length", QByteArray::number(data.size()));
    // The signer was given this same string as the host header; if the two differed, the signature
    // would not match the request.
    request.setHeader("Host", host.toUtf8());
    request.setHeader("Date", UpYunFormClient::httpDate(now).toLatin1());
    // Makes the store refuse a PUT to a key in use instead of replacing the object. The Exists
    // branch below depends on that refusal.
    request.setHeader("x-cos-forbid-overwrite", "true");
    request.setHeader("Authorization", signature.authorization.toUtf8());
    request.body = HttpBody::raw(data, {});

    // The handler keeps the manager alive until the reply arrives, because a retry runs through
    // it. shared_from_this needs the manager to be owned by a shared_ptr.
    auto self = shared_from_this();
    const QString prefix = item.responsePrefix();
    const QString suffix = item.extString(Item::kImgSuffix);
    start(QMRDataTask::qmr_dataTaskWithRequest(
        *m_environment.http, request,
        [self, data, key, url, prefix, suffix, retried, completion](const QByteArray &, const HttpResponse &response,
                                                                    const std::optional<UploadError> &failure) {
            if (failure)
                return completion(std::nullopt, failure);
            UploadError refusal;
            switch (readPutReply(kCosDomain, response, &refusal)) {
            case Outcome::Stored:
                return completion(publicUrl(prefix, key, suffix, url), std::nullopt);
            case Outcome::Exists:
                // One retry under a new key, so an image costs two PUTs at most. After that the
                // case falls through and the refusal is reported.
                if (!retried)
                    return self->putCosObject(data, keyWithRandomSuffix(key, QMRCommon::nowDateUUID()), true, completion);
                [[fallthrough]];
            case Outcome::Refused:
                return completion(std::nullopt, refusal);
            }
        }));
}

// S3-like ------------------------------------------------------------------------------------

void QMRImagesUploadManager::uploadImagesToAmazonS3LikeWithData(const QByteArray &data, const QString &fileName,
                                                                CompletionHandler completion)
{
    // A range check, so the S3-like types must stay together in the enum, from AliyunOSS to
    // AzureBlob. The default branches of s3LikeRequest rely on it and do not test the type again.
    const quint64 type = m_serviceItem->serviceType();
    if (type < Item::AliyunOSS || type > Item::AzureBlob)
        return completion(std::nullopt, UploadError{QStringLiteral("Not implement"), 500,
                                                    QStringLiteral("Not implement upload service.")});
    putS3LikeObject(data, fileName, objectKeyForFileName(fileName), false, completion);
}

// Builds and signs the PUT without sending it: settings and host first, then the shared headers,
// then those of each service with its signature. On nullopt the reason is in error, which must not
// be null. A type added to the range needs a case in both switches, as the first default means
// Azure and the second Aliyun OSS.
std::optional<HttpRequest> QMRImagesUploadManager::s3LikeRequest(const QByteArray &data, const QString &fileName,
                                                                 const QString &key, UploadError *error) const
{
    const Item &item = *m_serviceItem;
    const quint64 type = item.serviceType();
    const auto fail = [error](const UploadError &reason) -> std::optional<HttpRequest> {
        *error = reason;
        return std::nullopt;
    };
    if (item.serviceValue().isEmpty())
        return fail({kS3Domain, 401, QStringLiteral("The secret key is missing.")});

    QString hostError;
    std::optional<QUrl> base;
    bool userEndpoint = false;
    switch (type) {
    case Item::AliyunOSS:
        if (!upload_hosts::isDnsLabel(item.fileDataName()))
            return fail(fieldError(kS3Domain, QStringLiteral("bucket"), item.fileDataName()));
        if (!upload_hosts::isDnsLabel(item.apiURL()))
            return fail(fieldError(kS3Domain, QStringLiteral("region"), item.apiURL()));
        base = m_environment.hosts->url(upload_hosts::kAliyunOSS,
                                        {{QStringLiteral("bucket"), item.fileDataName()}, {QStringLiteral("region"), item.apiURL()}},
                                        &hostError);
        break;
    case Item::AmazonS3: {
        const QString endpoint = item.extString(Item::kImgSaveEndpoint);
        // A user's endpoint replaces the whole base URL and skips the bucket and region checks.
        // The bucket is not added to it, so an endpoint that addresses the bucket by path must
        // already contain it. The region is still passed to the signer.
        if (!endpoint.isEmpty()) {
            const QUrl url(endpoint, QUrl::StrictMode);
            if (!velto::platform::HttpClient::isWebUrl(url) || url.hasQuery() || url.hasFragment())
                return fail(fieldError(kS3Domain, QStringLiteral("endpoint"), endpoint));
            base = url;
            userEndpoint = true;
            break;
        }
        if (!upload_hosts::isS3BucketName(item.fileDataName()))
            return fail(fieldError(kS3Domain, QStringLiteral("bucket"), item.fileDataName()));
        if (!upload_hosts::isDnsLabel(item.apiURL()))
            return fail(fieldError(kS3Domain, QStringLiteral("region"), item.apiURL()));
        base = m_environment.hosts->url(upload_hosts::kAmazonS3,
                                        {{QStringLiteral("bucket"), item.fileDataName()}, {QStringLiteral("region"), item.apiURL()}},
                                        &hostError);
        break;
    }
    case Item::CloudflareR2:
        if (!upload_hosts::isDnsLabel(item.apiURL()))
            return fail(fieldError(kS3Domain, QStringLiteral("account"), item.apiURL()));
        if (!upload_hosts::isS3BucketName(item.fileDataName()))
            return fail(fieldError(kS3Domain, QStringLiteral("bucket"), item.fileDataName()));
        base = m_environment.hosts->url(upload_hosts::kCloudflareR2,
                                        {{QStringLiteral("account"), item.apiURL()}, {QStringLiteral("bucket"), item.fileDataName()}},
                                        &hostError);
        break;
    default: // Azure Blob
        if (!upload_hosts::isDnsLabel(item.apiURL()))
            return fail(fieldError(kS3Domain, QStringLiteral("account"), item.apiURL()));
        if (!upload_hosts::isDnsLabel(item.fileDataName()))
            return fail(fieldError(kS3Domain, QStringLiteral("container"), item.fileDataName()));
        base = m_environment.hosts->url(upload_hosts::kAzureBlob,
                                        {{QStringLiteral("account"), item.apiURL()}, {QStringLiteral("container"), item.fileDataName()}},
                                        &hostError);
        break;
    }
    if (!base)
        return fail({kS3Domain, velto::platform::HttpError::BadURL, hostError});

    const QUrl url = objectUrl(*base, key);
    // One reading of the clock serves the Date header, x-ms-date and the signer, so the signed
    // time and the sent time agree.
    const QDateTime now = clock().now();
    const QString date = UpYunFormClient::httpDate(now);
    const QString contentType = QString::fromUtf8(upload_request::mimeTypeOrOctetStream(fileName));
    const QString contentMd5 = QString::fromLatin1(upload_digest::qmr_dataMD5(data).toBase64());

    HttpRequest request;
    request.method = "PUT";
    request.url = url;
    // Set only for an endpoint typed by the user; URLs built from the host table leave the flag
    // off.
    request.allowInsecureCredentials = userEndpoint;
    request.body = HttpBody::raw(data, contentType.toUtf8());
    request.setHeader("Content-Length", QByteArray::number(data.size()));
    request.setHeader("Host", AwsSigV4Signer::hostHeaderOf(url).toUtf8());
    // Azure takes the date from x-ms-date and signs an empty Date line only when no Date header
    // travels, so none is sent there.
    if (type != Item::AzureBlob)
        request.setHeader("Date", date.toLatin1());
    request.setHeader("Content-Type", contentType.toUtf8());
    request.setHeader("Content-MD5", contentMd5.toLatin1());

    switch (type) {
    case Item::AmazonS3:
    case Item::CloudflareR2:
        // Asks for the write only if no object has this key; the store's precondition error is
        // what readPutReply maps to Exists. It is set before the request is signed.
        request.setHeader("If-None-Match", "*");
        s3V4SignWithRequest(request, type == Item::CloudflareR2 ? QStringLiteral("auto") : item.apiURL(),
                            item.serviceKey(), item.serviceValue(), now);
        break;
    case Item::AzureBlob: {
        request.setHeader("If-None-Match", "*");
        request.setHeader("x-ms-version", "2015-04-05");
        request.setHeader("x-ms-date", date.toLatin1());
        request.setHeader("x-ms-blob-type", "BlockBlob");
        // The string to sign is made from the headers, so the others are all set before this copy
        // is taken. Authorization is added afterwards and is not part of the signed text.
        object_store_signing::Pairs headers;
        for (const auto &header : request.headers)
            headers.append({QString::fromUtf8(header.first), QString::fromUtf8(header.second)});
        const QString text =
            object_store_signing::azureStringToSign(QStringLiteral("PUT"), headers, item.apiURL(), url.path(QUrl::FullyEncoded));
        const QString signature = upload_digest::computeAzureHmac256WithString(text, item.serviceValue());
        request.setHeader("Authorization", QStringLiteral("SharedKey %1:%2").arg(item.apiURL(), signature).toUtf8());
        break;
    }
    default: { // Aliyun OSS
        // OSS includes x-oss- headers in its signature, so the header sent here and the pair
        // signed below must hold the same name and value.
        request.setHeader("x-oss-forbid-overwrite", "true");
        // The resource is bucket plus key, not the URL path: bucket pics and key /a/b.png give
        // /pics/a/b.png.
        const QString resource = QLatin1Char('/') + item.fileDataName() + key;
        const QString text = object_store_signing::ossStringToSign(
            QStringLiteral("PUT"), contentMd5, contentType, date,
            {{QStringLiteral("x-oss-forbid-overwrite"), QStringLiteral("true")}}, resource);
        request.setHeader("Authorization", QStringLiteral("OSS %1:%2")
                                               .arg(item.serviceKey(), object_store_signing::ossSignature(text, item.serviceValue()))
                                               .toUtf8());
        break;
    }
    }
    return request;
}

// Sends the image under one key. On a taken key it calls itself once with an altered key, for
// which s3LikeRequest makes a fresh date and signature. The file name is passed on unchanged, so
// the content type stays the same.
void QMRImagesUploadManager::putS3LikeObject(const QByteArray &data, const QString &fileName, const QString &key,
                                             bool retried, CompletionHandler completion)
{
    UploadError error;
    const auto request = s3LikeRequest(data, fileName, key, &error);
    if (!request)
        return completion(std::nullopt, error);
    auto self = shared_from_this();
    const QString prefix = m_serviceItem->responsePrefix();
    // The suffix comes from responseURLPath for these services, while COS uses that field for the
    // App ID and reads its suffix from kImgSuffix.
    const QString suffix = m_serviceItem->responseURLPath();
    const QUrl url = request->url;
    start(QMRDataTask::qmr_dataTaskWithRequest(
        *m_environment.http, *request,
        [self, data, fileName, key, url, prefix, suffix, retried,
         completion](const QByteArray &, const HttpResponse &response, const std::optional<UploadError> &failure) {
            if (failure)
                return completion(std::nullopt, failure);
            UploadError refusal;
            switch (readPutReply(kS3Domain, response, &refusal)) {
            case Outcome::Stored:
                return completion(publicUrl(prefix, key, suffix, url), std::nullopt);
            case Outcome::Exists:
                if (!retried)
                    return self->putS3LikeObject(data, fileName, keyWithRandomSuffix(key, QMRCommon::nowDateUUID()),
                                                 true, completion);
                [[fallthrough]];
            case Outcome::Refused:
                return completion(std::nullopt, refusal);
            }
        }));
}
