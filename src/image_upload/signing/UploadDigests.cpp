/*
 * Wraps the platform digests with the conversions between QString and bytes that upload signing
 * needs. Each call stands alone, and the hex HMAC is built on the raw one.
 */
#include "image_upload/signing/UploadDigests.h"

#include "platform/Base64.h"
#include "platform/Digest.h"

using velto::platform::Base64;
using velto::platform::Digest;

namespace upload_digest {

QString qcloud_sha1(const QString &text)
{
    return QString::fromLatin1(Digest::sha1(text.toUtf8()).toHex());
}

QString qcloudHMACHexsha1(const QString &text, const QString &secret)
{
    return QString::fromLatin1(qmr_dataByHmacSha1String(text, secret).toHex());
}

QByteArray qmr_dataByHmacSha1String(const QString &text, const QString &secret)
{
    // The argument order flips here: the platform call takes the key first, then the message.
    return Digest::hmacSha1(secret.toUtf8(), text.toUtf8());
}

QByteArray qmr_dataMD5(const QByteArray &data)
{
    return Digest::md5(data);
}

QString computeAzureHmac256WithString(const QString &text, const QString &base64Key)
{
    if (base64Key.isNull())
        return QString();
    // Strict decoding yields no value for malformed base64, and value_or() then supplies the empty
    // key.
    const QByteArray key = Base64::decode(base64Key.toLatin1(), Base64::Decoding::Strict).value_or(QByteArray());
    return QString::fromLatin1(Base64::encode(Digest::hmacSha256(key, text.toUtf8())));
}

void appendWithNewlineToString(QString &text, const QString &piece)
{
    text += piece;
    text += QLatin1Char('\n');
}

QByteArray qiniuUrlSafeBase64(const QByteArray &data)
{
    // For example, the bytes FB FF encode to "+/8=" and leave here as "-_8=".
    QByteArray encoded = Base64::encode(data);
    encoded.replace('+', '-');
    encoded.replace('/', '_');
    return encoded;
}

} // namespace upload_digest
