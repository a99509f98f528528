// The token and form schemes of the upload engine: Google Photos, Imgur, the custom form, S.EE,
// Qiniu and UPYun.

#include "image_upload/engine/QMRImagesUploadManager.h"

#include "image_upload/engine/QMRDataTask.h"
#include "image_upload/engine/UpYunFormClient.h"
#include "image_upload/engine/UploadRequestHelpers.h"
#include "image_upload/engine/UploadServiceHosts.h"
#include "image_upload/signing/UploadDigests.h"

#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/Keychain.h"
#include "platform/ServiceHosts.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

using velto::platform::HttpBody;
using velto::platform::HttpFormPart;
using velto::platform::HttpRequest;
using velto::platform::HttpResponse;
using Item = QMRImagesUploadServiceItem;

using upload_request::fieldError;
using upload_request::mimeTypeOf;
using upload_request::mimeTypeOrOctetStream;

namespace {

const QString kGoogleDomain = QStringLiteral("com.google.photos");

// Stands for two cases: no refresh token is at hand, or the token reply holds no access_token.
// Both reach the caller as the same 404.
UploadError googleNoTokenError()
{
    return {kGoogleDomain, 404, QStringLiteral("unkown error!")};
}

// A quoted form-data parameter: '"', CR and LF percent-encoded, as browsers write them.
QByteArray quoted(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    // An unescaped quote would end the parameter early, and a line break would start a new header
    // line inside the part. The name a"b is written as a%22b between quotes.
    bytes.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + bytes + '"';
}

QJsonObject jsonObjectOf(const QJsonValue &value)
{
    return value.isObject() ? value.toObject() : QJsonObject();
}

} // namespace

// Google Photos ------------------------------------------------------------------------------

void QMRImagesUploadManager::fetchGooglePhotosTokenWithCompletion(
    std::function<void(const std::optional<QString> &, const std::optional<UploadError> &)> completion)
{
    // Three steps in order: the keychain gives the refresh token, the cache may hold an access
    // token, and only then is Google asked for a new one. As the keychain comes first,
    // m_servicePassword is refreshed even on a cache hit. A cached token, or a missing refresh
    // token, calls completion before this method returns.
    const QString account = m_serviceItem->serviceValue();
    if (!account.isEmpty()) {
        // A failed read clears the password held from before, so an old refresh token is not used
        // for this account. With an empty account nothing is read and m_servicePassword keeps its
        // value.
        const auto stored = velto::platform::Keychain::password(Item::kKeychainService, account);
        m_servicePassword = stored.ok() ? stored.secret : QString();
    }
    if (const auto cached = fetchTokenItemWithKey(account); cached && !cached->isEmpty()) {
        completion(*cached, std::nullopt);
        return;
    }
    if (m_servicePassword.isEmpty()) {
        completion(std::nullopt, googleNoTokenError());
        return;
    }
    const GoogleClient client = googleClient();
    QString error;
    const auto url = m_environment.hosts->url(upload_hosts::kGoogleOAuth, QStringLiteral("/oauth2/v3/token"), {}, &error);
    if (!url) {
        completion(std::nullopt, fieldError(kGoogleDomain, error));
        return;
    }
    QList<QPair<QString, QString>> fields{{QStringLiteral("refresh_token"), m_servicePassword},
                                          {QStringLiteral("client_id"), client.clientId}};
    // A client without a secret sends no client_secret field at all rather than an empty one.
    if (!client.clientSecret.isEmpty())
        fields.append({QStringLiteral("client_secret"), client.clientSecret});
    fields.append({QStringLiteral("grant_type"), QStringLiteral("refresh_token")});
    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.body = HttpBody::form(fields);
    request.carriesSecret = true;

    // Raised only when a request is about to be sent, so the early returns above leave it
    // untouched. The reply handler lowers it before anything else, so completion already sees it
    // as false.
    m_isFetchingToken = true;
    auto self = shared_from_this();
    start(QMRDataTask::jsonTaskWithRequest(
        *m_environment.http, request,
        [self, account, completion](const QJsonDocument &json, const HttpResponse &, const std::optional<UploadError> &failure) {
            self->m_isFetchingToken = false;
            if (failure) {
                completion(std::nullopt, failure);
                return;
            }
            const QString token = json.object().value(QStringLiteral("access_token")).toString();
            if (token.isEmpty()) {
                completion(std::nullopt, googleNoTokenError());
                return;
            }
            // Stored under the same account key that the lookup above uses, and before completion
            // runs.
            self->cacheTokenItemWithKey(account, token, kGoogleTokenLifetime);
            completion(token, std::nullopt);
        }));
}

void QMRImagesUploadManager::doUploadImagesToGooglePhotosWithToken(const QString &token, const QByteArray &data,
                                                                   const QString &fileName, CompletionHandler completion)
{
    // Google Photos takes an image in two requests: the raw bytes are posted first and answered
    // with an upload token, then batchCreate turns that token into a media item in the album. An
    // empty image is refused before either is sent.
    if (data.isEmpty()) {
        completion(std::nullopt, UploadError{QStringLiteral("ImagesUpload"), 400, QStringLiteral("The image is empty.")});
        return;
    }
    QString error;
    // Both addresses are worked out before anything is sent, so a URL that cannot be built ends
    // the upload here and not between the two requests.
    const auto uploads = m_environment.hosts->url(upload_hosts::kGooglePhotos, QStringLiteral("/v1/uploads"), {}, &error);
    const auto batch =
        m_environment.hosts->url(upload_hosts::kGooglePhotos, QStringLiteral("/v1/mediaItems:batchCreate"), {}, &error);
    if (!uploads || !batch) {
        completion(std::nullopt, fieldError(kGoogleDomain, error));
        return;
    }
    HttpRequest request;
    request.method = "POST";
    request.url = *uploads;
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    // Only the last path component is sent: /tmp/cat.png gives cat.png, so local folder names stay
    // out of the request.
    request.setHeader("X-Goog-Upload-File-Name", QFileInfo(fileName).fileName().toUtf8());
    request.setHeader("X-Goog-Upload-Protocol", "raw");
    request.body = HttpBody::raw(data, "application/octet-stream");

    // The first handler starts the second task, so it keeps the manager alive until then.
    auto self = shared_from_this();
    const QString albumId = m_serviceItem->responseURLPath();
    const QUrl batchUrl = *batch;
    start(QMRDataTask::qmr_dataTaskWithRequest(
        *m_environment.http, request,
        [self, token, albumId, batchUrl, completion](const QByteArray &body, const HttpResponse &response,
                                                     const std::optional<UploadError> &failure) {
            // The response is checked along with the transport failure, because the body of a
            // refused request would otherwise be taken for an upload token.
            if (const auto error = upload_request::failureOf(response, failure)) {
                completion(std::nullopt, error);
                return;
            }
            // The reply body is the upload token itself, as plain text and not JSON, so the first
            // request is a data task and the second a JSON task.
            const QJsonObject item{
                {QStringLiteral("simpleMediaItem"), QJsonObject{{QStringLiteral("uploadToken"), QString::fromUtf8(body)}}}};
            const QJsonObject payload{{QStringLiteral("albumId"), albumId},
                                      {QStringLiteral("newMediaItems"), QJsonArray{item}}};
            HttpRequest create;
            create.method = "POST";
            create.url = batchUrl;
            create.setHeader("Authorization", "Bearer " + token.toUtf8());
            create.body = HttpBody::json(QJsonDocument(payload));
            self->start(QMRDataTask::jsonTaskWithRequest(
                *self->m_environment.http, create,
                [completion](const QJsonDocument &, const HttpResponse &, const std::optional<UploadError> &error) {
                    // Success is reported with neither a link nor an error, as no image address is
                    // read from the reply. A caller has to judge this scheme by the error alone.
                    completion(std::nullopt, error);
                }));
        }));
}

// Imgur --------------------------------------------------------------------------------------

void QMRImagesUploadManager::doUploadImagesToImgurWithToken(const QString &token, const QByteArray &data,
                                                            const QString &fileName, CompletionHandler completion)
{
    QString error;
    const auto url = m_environment.hosts->url(upload_hosts::kImgur, QStringLiteral("/3/image"), {}, &error);
    if (!url) {
        completion(std::nullopt, fieldError(QStringLiteral("Imgur"), error));
        return;
    }
    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader("Slug", QFileInfo(fileName).fileName().toUtf8());
    // The image is the whole request body; there is no form around it.
    request.body = HttpBody::raw(data, mimeTypeOf(fileName));
    start(QMRDataTask::jsonTaskWithRequest(
        *m_environment.http, request,
        [completion](const QJsonDocument &json, const HttpResponse &, const std::optional<UploadError> &failure) {
            if (failure) {
                completion(std::nullopt, failure);
                return;
            }
            // The link sits at data.link. When data is missing or is not an object the lookup
            // yields an empty string, and completion then gets no link and no error.
            const QString link = jsonObjectOf(json.object().value(QStringLiteral("data"))).value(QStringLiteral("link")).toString();
            completion(link.isEmpty() ? std::nullopt : std::optional<QString>(link), std::nullopt);
        }));
}

// Custom form --------------------------------------------------------------------------------

QByteArray QMRImagesUploadManager::customFormBody(const QMRImagesUploadServiceItem &item, const QByteArray &data,
                                                  const QString &fileName)
{
    // Writes the user's rows as text parts first and the file as the last part.
    QByteArray body;
    for (const Item::Row &row : item.formData()) {
        // The first cell is the field name and the last cell the value: a row of key, x, y sends y
        // under key. A row with one cell sends an empty value, and a row without a name is
        // skipped.
        const QString name = row.value(0);
        if (name.isEmpty())
            continue;
        body += "--" + kBoundary + "\r\n";
        body += "Content-Disposition: form-data; name=" + quoted(name) + "\r\n\r\n";
        body += (row.size() > 1 ? row.constLast() : QString()).toUtf8() + "\r\n";
    }
    body += "--" + kBoundary + "\r\n";
    body += "Content-Disposition: form-data; name=" + quoted(item.fileDataName()) + "; filename=" + quoted(fileName)
            + "\r\n";
    body += "Content-Type: " + mimeTypeOrOctetStream(fileName) + "\r\n\r\n";
    // The bytes are appended unchanged. The line break after them belongs to the closing boundary
    // and not to the file, and the two dashes behind that boundary end the whole body.
    body += data;
    body += "\r\n--" + kBoundary + "--\r\n";
    return body;
}

void QMRImagesUploadManager::uploadImagesToCustomWithData(const QByteArray &data, const QString &fileName,
                                                          CompletionHandler completion)
{
    // StrictMode makes a malformed address invalid instead of letting Qt repair it, so the image
    // is not sent to an address the user did not type.
    const QUrl url(m_serviceItem->apiURL(), QUrl::StrictMode);
    if (!velto::platform::HttpClient::isWebUrl(url)) {
        completion(std::nullopt, fieldError(QStringLiteral("Custom"), QStringLiteral("The upload URL is not an http(s) address.")));
        return;
    }
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    // Header rows are read like the form rows: first cell name, last cell value, rows without a
    // name left out.
    for (const Item::Row &row : m_serviceItem->headerData()) {
        const QString name = row.value(0);
        if (!name.isEmpty())
            request.setHeader(name.toUtf8(), (row.size() > 1 ? row.constLast() : QString()).toUtf8());
    }
    // customFormBody writes this same boundary; header and body have to change together, or the
    // server cannot split the parts.
    const QByteArray contentType = "multipart/form-data; boundary=" + kBoundary;
    request.setHeader("Content-Type", contentType);
    request.body = HttpBody::raw(customFormBody(*m_serviceItem, data, fileName), contentType);
    // The rows may carry API keys: the request is treated as carrying credentials.
    request.carriesSecret = !m_serviceItem->headerData().isEmpty() || !m_serviceItem->formData().isEmpty();
    // The user chose this address and it may be plain http, which the URL check above lets
    // through.
    request.allowInsecureCredentials = true;

    const QString keyPath = m_serviceItem->responseURLPath();
    const QString prefix = m_serviceItem->responsePrefix();
    start(QMRDataTask::qmr_dataTaskWithRequest(
        *m_environment.http, request,
        [keyPath, prefix, completion](const QByteArray &body, const HttpResponse &response,
                                      const std::optional<UploadError> &failure) {
            if (const auto error = upload_request::failureOf(response, failure)) {
                completion(std::nullopt, error);
                return;
            }
            QString value;
            // The key path is optional. When it is set, the reply must have text there; when it is
            // empty, the body is not searched and the prefix alone is the address.
            if (!keyPath.isEmpty()) {
                value = valueAtKeyPath(responseDataWithNSData(body), keyPath);
                if (value.isEmpty()) {
                    // Reporting the bare prefix would count a refused upload as stored.
                    completion(std::nullopt, UploadError{QStringLiteral("Custom"), 500,
                                                         QStringLiteral("The reply holds no text at \"%1\".").arg(keyPath)});
                    return;
                }
            }
            // Prefix and value are joined as they are: a prefix ending in img/ and the value a.png
            // end in img/a.png. With no key path and no prefix there is no address to give, and
            // completion gets neither link nor error.
            const QString url = prefix + value;
            completion(url.isEmpty() ? std::nullopt : std::optional<QString>(url), std::nullopt);
        }));
}

// S.EE ---------------------------------------------------------------------------------------

QByteArray QMRImagesUploadManager::smmsBody(const QByteArray &data, const QString &fileName)
{
    // A single part under the field name smfile. The content type is fixed, so the file name's
    // extension plays no part in it.
    QByteArray body = "--" + kBoundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"smfile\"; filename=" + quoted(fileName) + "\r\n";
    body += "Content-Type: application/octet-stream\r\n\r\n";
    body += data;
    body += "\r\n--" + kBoundary + "--\r\n";
    return body;
}

void QMRImagesUploadManager::uploadImagesToSMMSWithData(const QByteArray &data, const QString &fileName,
                                                        CompletionHandler completion)
{
    const QString domain = QStringLiteral("S.EE");
    if (m_serviceItem->serviceValue().isEmpty()) {
        completion(std::nullopt, UploadError{domain, 401, QStringLiteral("The S.EE token is missing.")});
        return;
    }
    QString error;
    const auto url = m_environment.hosts->url(upload_hosts::kSMMS, QStringLiteral("/api/v1/file/upload"), {}, &error);
    if (!url) {
        completion(std::nullopt, fieldError(domain, error));
        return;
    }
    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    // The token is sent bare, with no Bearer word in front as the Google and Imgur requests have.
    request.setHeader("Authorization", m_serviceItem->serviceValue().toUtf8());
    const QByteArray contentType = "multipart/form-data; boundary=" + kBoundary;
    request.setHeader("Content-Type", contentType);
    request.body = HttpBody::raw(smmsBody(data, fileName), contentType);
    start(QMRDataTask::qmr_dataTaskWithRequest(
        *m_environment.http, request,
        [domain, completion](const QByteArray &body, const HttpResponse &response, const std::optional<UploadError> &failure) {
            if (failure) {
                completion(std::nullopt, failure);
                return;
            }
            // A body that does not yield a map becomes an empty one, so success reads as false and
            // the upload is reported as failed with an empty message.
            const QVariantMap reply = responseDataWithNSData(body).toMap();
            // The HTTP status and the reply's own success flag both have to be good, so a refusal
            // sent with a success status is still caught.
            if (response.isSuccess() && reply.value(QStringLiteral("success")).toBool()) {
                completion(reply.value(QStringLiteral("data")).toMap().value(QStringLiteral("url")).toString(),
                           std::nullopt);
                return;
            }
            completion(std::nullopt, UploadError{domain, 500, reply.value(QStringLiteral("message")).toString()});
        }));
}

// Qiniu --------------------------------------------------------------------------------------

QString QMRImagesUploadManager::qiniuTokenWithPolicy(const QString &accessKey, const QString &secretKey,
                                                     const QByteArray &policy)
{
    // The signature is made over the encoded policy text, not over the raw JSON, and the same text
    // goes into the token as its third part, so the server can check the signature on exactly what
    // it receives.
    const QByteArray encodedPolicy = upload_digest::qiniuUrlSafeBase64(policy);
    const QByteArray sign = upload_digest::qiniuUrlSafeBase64(
        upload_digest::qmr_dataByHmacSha1String(QString::fromLatin1(encodedPolicy), secretKey));
    return QStringLiteral("%1:%2:%3").arg(accessKey, QString::fromLatin1(sign), QString::fromLatin1(encodedPolicy));
}

// Makes the upload token and, through fileKey, the object key for one image; fileKey may be null.
// The key is not written into the token, so the caller has to send it as a form field of its own.
QString QMRImagesUploadManager::generateQiniuTokenWithServiceItem(const QMRImagesUploadServiceItem &item,
                                                                  const QString &fileName, QString *fileKey,
                                                                  const velto::platform::Clock &clock)
{
    QString keyTemplate = item.extString(Item::kImgSaveKey);
    if (keyTemplate.isEmpty())
        keyTemplate = item.extData().contains(Item::kNoDatePrefix) ? QStringLiteral("{year}-{mon}-{day}-{filename}{.suffix}")
                                                                   : fileName;
    // One reading of the clock serves the key and the deadline, which is in Unix seconds. The key
    // uses the local date, so an image sent just after local midnight is filed under the new day
    // whatever the UTC date is.
    const QDateTime now = clock.now();
    const QString key =
        expandKeyTemplate(keyTemplate, fileName, now.toLocalTime().date(), QMRCommon::nowDateUUID());
    if (fileKey)
        *fileKey = key;
    // Scope is the bucket alone: Qiniu then only inserts, and refuses a key that already exists.
    const QJsonObject policy{{QStringLiteral("scope"), item.fileDataName()},
                             {QStringLiteral("deadline"), now.toSecsSinceEpoch() + kQiniuTokenLifetime}};
    return qiniuTokenWithPolicy(item.serviceKey(), item.serviceValue(),
                                QJsonDocument(policy).toJson(QJsonDocument::Compact));
}

void QMRImagesUploadManager::uploadImagesToQiniuWithData(const QByteArray &data, const QString &fileName,
                                                         CompletionHandler completion)
{
    const QString domain = QStringLiteral("Qiniu");
    const QUrl url(m_serviceItem->apiURL(), QUrl::StrictMode);
    if (!velto::platform::HttpClient::isWebUrl(url)) {
        completion(std::nullopt, fieldError(domain, QStringLiteral("The upload host is not an http(s) address.")));
        return;
    }
    // The reply is read for a key only, and there is no request URL to fall back on as with the
    // object stores, so without a domain no address could be given. This is checked before the
    // image is sent.
    if (m_serviceItem->responsePrefix().isEmpty()) {
        completion(std::nullopt, fieldError(domain, QStringLiteral("The domain of the bucket is not set.")));
        return;
    }
    if (m_serviceItem->serviceValue().isEmpty()) {
        completion(std::nullopt, UploadError{domain, 401, QStringLiteral("The Secret Key is missing.")});
        return;
    }
    QString key;
    const QString token = generateQiniuTokenWithServiceItem(*m_serviceItem, fileName, &key, clock());
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    // The token travels in the form body and not in a header, so the request is marked explicitly.
    request.carriesSecret = true;
    request.body = HttpBody::multipart({HttpFormPart{QStringLiteral("token"), token.toUtf8(), {}, {}},
                                        HttpFormPart{QStringLiteral("key"), key.toUtf8(), {}, {}},
                                        HttpFormPart{QStringLiteral("file"), data, fileName, mimeTypeOrOctetStream(fileName)}});
    const QString prefix = m_serviceItem->responsePrefix();
    const QString suffix = m_serviceItem->extString(Item::kImgSuffix);
    start(QMRDataTask::jsonTaskWithRequest(
        *m_environment.http, request,
        [prefix, suffix, completion](const QJsonDocument &json, const HttpResponse &, const std::optional<UploadError> &failure) {
            if (failure) {
                completion(std::nullopt, failure);
                return;
            }
            // The address is built from the key the store reports, not from the one that was sent.
            // A reply without one is an error, as the prefix alone would point at no image.
            const QString key = json.object().value(QStringLiteral("key")).toString();
            if (key.isEmpty()) {
                completion(std::nullopt, UploadError{QStringLiteral("Qiniu"), 500, QStringLiteral("The reply names no key.")});
                return;
            }
            // The key is URL-encoded for the address, but prefix and suffix are used as typed, so
            // the prefix has to bring its own trailing slash.
            completion(prefix + qmr::string::stringByURLEncodedString(key) + suffix, std::nullopt);
        }));
}

// UPYun --------------------------------------------------------------------------------------

void QMRImagesUploadManager::uploadImagesToUPYunWithData(const QByteArray &data, const QString &fileName,
                                                         CompletionHandler completion)
{
    const QString domain = QStringLiteral("UPYun");
    const QString bucket = m_serviceItem->fileDataName();
    if (!upload_hosts::isDnsLabel(bucket)) {
        completion(std::nullopt, fieldError(domain, QStringLiteral("The service name \"%1\" is not valid.").arg(bucket)));
        return;
    }
    if (m_serviceItem->serviceValue().isEmpty()) {
        completion(std::nullopt, UploadError{domain, 401, QStringLiteral("The operator password is missing.")});
        return;
    }
    // The template is passed on as it stands: placeholders such as {year} are not filled in here,
    // unlike the keys of the object stores and Qiniu.
    QString saveKey = m_serviceItem->extString(Item::kImgSaveKey);
    if (saveKey.isEmpty())
        saveKey = QStringLiteral("/{year}/{mon}/{day}/{filename}{.suffix}");
    // Without a prefix from the user, the address starts with the domain that the host table gives
    // for this bucket.
    QString base = m_serviceItem->responsePrefix();
    if (base.isEmpty()) {
        QString error;
        const auto url = m_environment.hosts->url(upload_hosts::kUPYunDomain, {{QStringLiteral("bucket"), bucket}}, &error);
        if (!url) {
            completion(std::nullopt, fieldError(domain, error));
            return;
        }
        base = url->toString() + QLatin1Char('/');
    }
    // The path from the reply is appended directly, so one trailing slash is removed: a base
    // ending in cdn/ and the reply path /a.png end in cdn/a.png.
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString suffix = m_serviceItem->extString(Item::kImgSuffix);

    QString error;
    const auto api = m_environment.hosts->url(upload_hosts::kUPYunApi, QLatin1Char('/') + bucket, {}, &error);
    if (!api) {
        completion(std::nullopt, fieldError(domain, error));
        return;
    }
    // The values are assigned by position, so their order has to follow the fields of
    // UpYunFormClient::Upload.
    UpYunFormClient::Upload upload{*api, bucket, m_serviceItem->serviceKey(), m_serviceItem->serviceValue(),
                                   data, fileName, saveKey};
    // The form client is given the HTTP client directly, so this upload does not pass through
    // start as the other schemes do. The handler holds copies and does not need the manager.
    UpYunFormClient::formUpload(*m_environment.http, upload, clock().now(),
                                [base, suffix, completion](const QJsonObject &reply, const std::optional<UploadError> &error) {
                                    if (error) {
                                        completion(std::nullopt, error);
                                        return;
                                    }
                                    completion(base + reply.value(QStringLiteral("url")).toString() + suffix, std::nullopt);
                                });
}
