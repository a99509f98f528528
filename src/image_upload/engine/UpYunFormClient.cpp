/*
 * Signs and sends an UPYun form upload and reports its outcome. The upload's fields and one time
 * value become a policy, the encoded policy goes into the signature, and policy, signature and
 * file data travel together in one request. The same time must feed both the policy and the
 * signature, because the date is signed directly and also sits inside the policy. The answer then
 * reaches the caller through one of three exits: failure, success or refusal.
 */
#include "image_upload/engine/UpYunFormClient.h"

#include "image_upload/engine/QMRDataTask.h"
#include "image_upload/engine/UploadRequestHelpers.h"
#include "image_upload/signing/UploadDigests.h"

#include "foundation/helpers/StringHelpers.h"
#include "platform/HttpClient.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>

using velto::platform::HttpBody;
using velto::platform::HttpFormPart;
using velto::platform::HttpRequest;
using velto::platform::HttpResponse;

QString UpYunFormClient::httpDate(const QDateTime &time)
{
    // The C locale keeps day and month names English on any system. GMT is only a quoted literal,
    // so toUTC() has to come first: 10:01:02 at +02:00 becomes 08:01:02 GMT.
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
}

QByteArray UpYunFormClient::policyJson(const Upload &upload, const QDateTime &now)
{
    // The expiry is in whole seconds: a time of 1000 gives 2800.
    const QJsonObject policy{{QStringLiteral("bucket"), upload.bucket},
                             {QStringLiteral("save-key"), upload.saveKey},
                             {QStringLiteral("expiration"), now.toSecsSinceEpoch() + kPolicyLifetime},
                             {QStringLiteral("date"), httpDate(now)}};
    return QJsonDocument(policy).toJson(QJsonDocument::Compact);
}

QString UpYunFormClient::signature(const QString &operatorPassword, const QString &method, const QString &uri,
                                   const QString &date, const QString &policy, const QString &contentMd5)
{
    // The HMAC key is the 32-character hex text of the digest, not its 16 raw bytes.
    const QString key = QString::fromLatin1(upload_digest::qmr_dataMD5(operatorPassword.toUtf8()).toHex());
    QStringList parts{method, uri, date};
    // An empty part is left out together with its "&", so the signed text never ends in a bare
    // separator.
    if (!policy.isEmpty())
        parts.append(policy);
    if (!contentMd5.isEmpty())
        parts.append(contentMd5);
    return QString::fromLatin1(upload_digest::qmr_dataByHmacSha1String(parts.join(QLatin1Char('&')), key).toBase64());
}

void UpYunFormClient::formUpload(velto::platform::HttpClient &client, const Upload &upload, const QDateTime &now,
                                 Completion completion)
{
    const QString date = httpDate(now);
    // Encoded once, so the text that is signed and the text that is sent are identical.
    const QString policy = QString::fromLatin1(policyJson(upload, now).toBase64());
    const QString sign = signature(upload.password, QStringLiteral("POST"), QLatin1Char('/') + upload.bucket, date, policy);
    const QByteArray authorization = QStringLiteral("UPYUN %1:%2").arg(upload.operatorName, sign).toUtf8();

    HttpRequest request;
    request.method = "POST";
    request.url = upload.endpoint;
    request.carriesSecret = true;
    request.body = HttpBody::multipart(
        {HttpFormPart{QStringLiteral("policy"), policy.toLatin1(), {}, {}},
         HttpFormPart{QStringLiteral("authorization"), authorization, {}, {}},
         HttpFormPart{QStringLiteral("file"), upload.data, upload.fileName,
                      upload_request::mimeTypeOrOctetStream(upload.fileName)}});
    auto task = QMRDataTask::qmr_dataTaskWithRequest(
        client, request,
        [completion](const QByteArray &body, const HttpResponse &response, const std::optional<UploadError> &failure) {
            // A body that is not a JSON object gives an empty reply.
            const QJsonObject reply = QJsonDocument::fromJson(body).object();
            if (failure) {
                completion(reply, failure);
                return;
            }
            // A 2xx status without "url" still counts as an error.
            if (response.isSuccess() && reply.contains(QStringLiteral("url"))) {
                completion(reply, std::nullopt);
                return;
            }
            // The status stands in when "code" is absent or not a number: a 403 without one
            // reports 403.
            const int code = reply.value(QStringLiteral("code")).toInt(response.status);
            QString message = reply.value(QStringLiteral("message")).toString();
            if (message.isEmpty())
                message = velto::platform::HttpClient::serverMessage(response);
            completion(reply, UploadError{QStringLiteral("UPYun"), code, message});
        });
    task->resume();
}
