#pragma once

#include <QByteArray>
#include <QString>

// The digests the upload schemes sign with, as thin functions over platform::Digest. Texts are
// hashed as their UTF-8 bytes (what the services sign; ASCII texts are the same either way). Hex
// digits are lower case.
//
// Threading: stateless; callable from any thread.
namespace upload_digest {

// SHA-1 of the text as 40 hex digits.
QString qcloud_sha1(const QString &text);
// HMAC-SHA1 with `secret` over the text as 40 hex digits.
QString qcloudHMACHexsha1(const QString &text, const QString &secret);
// The 20 bytes of HMAC-SHA1 with `secret` over the text.
QByteArray qmr_dataByHmacSha1String(const QString &text, const QString &secret);
// The 16 bytes of MD5.
QByteArray qmr_dataMD5(const QByteArray &data);
// HMAC-SHA256 with the base64-decoded key over the text, as base64; empty when the key is
// absent; a key that is not base64 acts as an empty key.
QString computeAzureHmac256WithString(const QString &text, const QString &base64Key);
// Appends the piece (nothing when absent) and then "\n".
void appendWithNewlineToString(QString &text, const QString &piece);
// Base64 made URL-safe ("+" → "-", "/" → "_"), keeping the "=" padding, as Qiniu's tokens use.
QByteArray qiniuUrlSafeBase64(const QByteArray &data);

} // namespace upload_digest
