#pragma once

#include "image_upload/engine/UploadError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace velto::platform {
class HttpClient;
}

// UPYun's form upload: one multipart POST to the API's "/<bucket>" with the fields "policy" (the
// base64 of a JSON policy naming the bucket, the save key UPYun expands, the expiry and the date),
// "authorization" ("UPYUN operator:signature", the signature being the base64 HMAC-SHA1 keyed with
// the MD5 hex of the operator password over "POST&/<bucket>&<date>&<policy>") and "file".
//
// The completion runs once on the main thread: the reply object on success, else an error of
// domain "UPYun" with the reply's code (or the HTTP status) and its "message" (or the transport's
// description).
class UpYunFormClient
{
public:
    static constexpr qint64 kPolicyLifetime = 1800;

    struct Upload
    {
        QUrl endpoint; // the API URL of the bucket
        QString bucket;
        QString operatorName;
        QString password;
        QByteArray data;
        QString fileName;
        QString saveKey;
    };

    using Completion = std::function<void(const QJsonObject &reply, const std::optional<UploadError> &error)>;

    static void formUpload(velto::platform::HttpClient &client, const Upload &upload, const QDateTime &now,
                           Completion completion);

    // The policy's JSON text and the signature, for tests and the stub that checks them.
    static QByteArray policyJson(const Upload &upload, const QDateTime &now);
    static QString signature(const QString &operatorPassword, const QString &method, const QString &uri,
                             const QString &date, const QString &policy, const QString &contentMd5 = {});
    // An HTTP date (IMF-fixdate): "Tue, 05 Mar 2024 08:01:02 GMT".
    static QString httpDate(const QDateTime &time);
};
