#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The signatures of the object stores other than S3: Tencent COS's q-sign, Aliyun OSS's header
// signature and Azure Blob's SharedKey. Each is built from the values the request carries, so
// what is signed is what is sent.
//
// Threading: stateless; callable from any thread.
namespace object_store_signing {

using Pairs = QList<QPair<QString, QString>>;

// Tencent COS (q-sign-algorithm=sha1).
struct CosSignature
{
    QString keyTime;    // "start;end"
    QString signKey;    // HMAC-SHA1 hex of keyTime with the SecretKey
    QString httpString; // "method\npath\nparams\nheaders\n"
    QString stringToSign;
    QString signature;
    QString authorization; // the Authorization header's value
};
// `path` is the decoded object path ("/a b.png"); `headers` and `params` are the (name, value)
// pairs to sign (names compare lower-cased; values are percent-encoded in the signed text).
CosSignature cosSign(const QString &method, const QString &path, const Pairs &headers, const Pairs &params,
                     const QString &secretId, const QString &secretKey, qint64 startTime, qint64 endTime);

// Aliyun OSS: base64 HMAC-SHA1 over "VERB\nContent-MD5\nContent-Type\nDate\n" + the x-oss-
// headers (lower-cased, sorted, "name:value\n") + the resource.
QString ossStringToSign(const QString &verb, const QString &contentMd5, const QString &contentType,
                        const QString &date, const Pairs &ossHeaders, const QString &resource);
QString ossSignature(const QString &stringToSign, const QString &accessKeySecret);

// Azure Blob SharedKey (version 2015-04-05 and later): the string to sign of a request with the
// given headers to the URL path of `account`.
QString azureStringToSign(const QString &verb, const Pairs &headers, const QString &account,
                          const QString &encodedPath);

} // namespace object_store_signing
