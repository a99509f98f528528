/*
 * Builds the signed token and the request addresses for a Ghost blog's Admin API. The admin key is
 * split into an id, which goes into the header text, and a hexadecimal secret, which is decoded to
 * bytes and signs the encoded header and payload. The small encoding functions are the steps of
 * that path and keep no state.
 */
#include "publishing/services/QMRGhostPublishingHelper.h"

#include "platform/Base64.h"
#include "platform/Digest.h"

namespace {

// Gives 0 to 15 for a digit of either case and -1 for other characters, which dataWithHexString()
// uses to end a pair.
int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

} // namespace

QString QMRGhostPublishingHelper::base64URLEncodeWithData(const QByteArray &data)
{
    QString text = QString::fromLatin1(velto::platform::Base64::encode(data));
    text.remove(QLatin1Char('='));
    text.replace(QLatin1Char('/'), QLatin1Char('_'));
    text.replace(QLatin1Char('+'), QLatin1Char('-'));
    return text;
}

QString QMRGhostPublishingHelper::base64URLEncodeWithString(const QString &text)
{
    return base64URLEncodeWithData(text.toUtf8());
}

QString QMRGhostPublishingHelper::hexStringWithData(const QByteArray &data)
{
    return QString::fromLatin1(data.toHex());
}

// Every pair adds one byte, whatever it holds, so bad input changes the bytes but not the length.
// "4fz" gives 0x4f and then 0x00, and "1g" gives 0x01.
QByteArray QMRGhostPublishingHelper::dataWithHexString(const QString &hex)
{
    QByteArray bytes;
    bytes.reserve(hex.size() / 2 + 1);
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        // Like strtol over the pair: the leading digits count, the first non-digit ends the number.
        int value = 0;
        for (qsizetype j = i; j < qMin(i + 2, hex.size()); ++j) {
            const int digit = hexDigit(hex.at(j));
            if (digit < 0)
                break;
            value = value * 16 + digit;
        }
        bytes.append(char(value));
    }
    return bytes;
}

QByteArray QMRGhostPublishingHelper::sha256HashWithKeyData(const QByteArray &key, const QString &value)
{
    return velto::platform::Digest::hmacSha256(key, value.toUtf8());
}

QString QMRGhostPublishingHelper::headerText(const QString &keyId)
{
    return QStringLiteral("{\"alg\": \"HS256\",\"typ\": \"JWT\", \"kid\": \"%1\"}").arg(keyId);
}

// Both times are in seconds: issuedAt 1000 gives "iat" 1000 and "exp" 1300.
QString QMRGhostPublishingHelper::payloadText(qint64 issuedAt)
{
    return QStringLiteral("{\"iat\":%1,\"exp\":%2,\"aud\": \"/v2/admin/\"}").arg(issuedAt).arg(issuedAt + 300);
}

QString QMRGhostPublishingHelper::buildGhostJWTWithAdminKey(const QString &adminKey, const velto::platform::Clock &clock)
{
    // split() returns at least one piece even for an empty key, so first() and last() have
    // something to return. With more than one ":" the middle pieces are ignored.
    const QStringList pieces = adminKey.split(QLatin1Char(':'));
    const QString keyId = pieces.first();
    const QString secret = pieces.last();
    const qint64 issuedAt = clock.now().toSecsSinceEpoch();
    const QString signingInput = QStringLiteral("%1.%2").arg(base64URLEncodeWithString(headerText(keyId)),
                                                            base64URLEncodeWithString(payloadText(issuedAt)));
    // The secret's decoded bytes are the key, not its hexadecimal text. The signature covers the
    // already encoded "header.payload", so that very text has to be sent unchanged in front of it.
    const QByteArray signature = sha256HashWithKeyData(dataWithHexString(secret), signingInput);
    return QStringLiteral("%1.%2").arg(signingInput, base64URLEncodeWithData(signature));
}

QString QMRGhostPublishingHelper::buildGhostTokenWithAdminKey(const QString &adminKey, const velto::platform::Clock &clock)
{
    return QStringLiteral("Ghost %1").arg(buildGhostJWTWithAdminKey(adminKey, clock));
}

// The path is expected without a leading "/": "blog" and "posts" give
// "blog/ghost/api/v2/admin/posts", and "blog/" gives the same.
QString QMRGhostPublishingHelper::ghostApiURL(const QString &apiURL, const QString &path)
{
    const QString base = apiURL.endsWith(QLatin1Char('/')) ? apiURL : apiURL + QLatin1Char('/');
    return QStringLiteral("%1ghost/api/v2/admin/%2").arg(base, path);
}
