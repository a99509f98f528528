/*
 * Builds the Authorization header for an OAuth 1.0a request. The protocol parameters are joined
 * with those of the query and the form body, reduced to one base string, and signed with the two
 * secrets. Only the protocol parameters and the signature go into the header; the query and body
 * are signed but travel in their usual places.
 */
#include "platform/OAuth1Signer.h"

#include "platform/Base64.h"
#include "platform/Digest.h"
#include "platform/OAuthAttempt.h"

#include <QDateTime>

#include <algorithm>

namespace velto::platform {

QByteArray OAuth1Signer::percentEncode(const QString &text)
{
    // Letters and digits are kept by Qt itself; the first argument adds the four marks that must
    // also stay unencoded.
    return text.toUtf8().toPercentEncoding("-._~", {}, '%');
}

OAuth1Parameters OAuth1Signer::decodeForm(const QString &text)
{
    OAuth1Parameters parameters;
    for (const QString &piece : text.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        auto decode = [](QString part) {
            // Plus signs must be replaced before the percent decoding, or an encoded plus would
            // turn into a space too: "a%2Bb+c" becomes "a+b c".
            part.replace(QLatin1Char('+'), QLatin1Char(' '));
            return QUrl::fromPercentEncoding(part.toUtf8());
        };
        // A piece without "=" is a name with an empty value. Only the first "=" splits, so "a=b=c"
        // gives the value "b=c".
        parameters.append({decode(equals < 0 ? piece : piece.left(equals)),
                           decode(equals < 0 ? QString() : piece.mid(equals + 1))});
    }
    return parameters;
}

QByteArray OAuth1Signer::baseString(const QByteArray &method, const QUrl &url, const OAuth1Parameters &parameters)
{
    QList<QPair<QByteArray, QByteArray>> encoded;
    for (const auto &[name, value] : parameters) {
        if (name == QLatin1String("oauth_signature") || name == QLatin1String("realm"))
            continue;
        encoded.append({percentEncode(name), percentEncode(value)});
    }
    // The sort runs on the encoded bytes, not on the original text, and both sides must use the
    // same order or the signatures differ. Pairs compare by name first, then by value, so repeated
    // names are kept in a fixed order.
    std::sort(encoded.begin(), encoded.end());
    QByteArray normalized;
    for (const auto &[name, value] : encoded) {
        if (!normalized.isEmpty())
            normalized += '&';
        normalized += name + '=' + value;
    }
    // Scheme and host in lower case; the port only when it is not the scheme's default.
    QUrl base = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    const QString scheme = base.scheme().toLower();
    // An explicit default port is dropped so that it signs the same as an address without one;
    // port() is -1 when none is written.
    if ((scheme == QLatin1String("http") && base.port() == 80) || (scheme == QLatin1String("https") && base.port() == 443))
        base.setPort(-1);
    QString baseText = scheme + QStringLiteral("://") + base.host().toLower();
    if (base.port() != -1)
        baseText += QLatin1Char(':') + QString::number(base.port());
    // An address without a path is signed as if its path were "/".
    baseText += base.path(QUrl::FullyEncoded).isEmpty() ? QStringLiteral("/") : base.path(QUrl::FullyEncoded);
    // Names and values are encoded a second time here, as part of the joined text: the value "a b"
    // is first "a%20b" and ends up as "a%2520b".
    return method.toUpper() + '&' + percentEncode(baseText) + '&' + percentEncode(QString::fromLatin1(normalized));
}

QString OAuth1Signer::signature(const QByteArray &baseString, const QString &consumerSecret,
                                const QString &tokenSecret)
{
    // The "&" is there even when the token secret is empty, as in the first step, before any token
    // exists.
    const QByteArray key = percentEncode(consumerSecret) + '&' + percentEncode(tokenSecret);
    return QString::fromLatin1(Base64::encode(Digest::hmacSha1(key, baseString)));
}

QByteArray OAuth1Signer::authorizationHeader(const QByteArray &method, const QUrl &url,
                                             const OAuth1Parameters &formBody, const OAuth1Credentials &credentials,
                                             const OAuth1Parameters &extra, QString nonce, QString timestamp)
{
    if (nonce.isEmpty())
        nonce = OAuthAttempt::randomToken(16);
    if (timestamp.isEmpty())
        timestamp = QString::number(QDateTime::currentSecsSinceEpoch());
    OAuth1Parameters protocol{{QStringLiteral("oauth_consumer_key"), credentials.consumerKey}};
    if (!credentials.token.isEmpty())
        protocol.append({QStringLiteral("oauth_token"), credentials.token});
    protocol.append({QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1")});
    protocol.append({QStringLiteral("oauth_timestamp"), timestamp});
    protocol.append({QStringLiteral("oauth_nonce"), nonce});
    protocol.append(extra);

    // The signed list is a copy, because the query and form parameters must not appear in the
    // header.
    OAuth1Parameters all = protocol;
    // The query is decoded here because baseString() encodes every parameter again; passing it on
    // still encoded would encode it once too often.
    all.append(decodeForm(url.query(QUrl::FullyEncoded)));
    all.append(formBody);
    // Added after the copy was taken, so the signature reaches the header without being part of
    // what it signs.
    protocol.append({QStringLiteral("oauth_signature"),
                     signature(baseString(method, url, all), credentials.consumerSecret, credentials.tokenSecret)});

    QByteArray header = "OAuth ";
    bool first = true;
    for (const auto &[name, value] : protocol) {
        if (!first)
            header += ", ";
        first = false;
        header += percentEncode(name) + "=\"" + percentEncode(value) + '"';
    }
    return header;
}

} // namespace velto::platform
