#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace velto::platform {

// The credentials an OAuth 1.0a request is signed with: the client's (consumer key and secret)
// and, after the first step, the temporary or token credentials.
struct OAuth1Credentials
{
    QString consumerKey;
    QString consumerSecret;
    QString token;
    QString tokenSecret;
};

using OAuth1Parameters = QList<QPair<QString, QString>>;

// HMAC-SHA1 signatures of RFC 5849 §3.4. The signature base string takes the request's method,
// its address without query and fragment, and every parameter of the query, the form body and
// the protocol ("oauth_…", without "oauth_signature" and "realm"), each percent-encoded, sorted
// by name and then value.
//
// Threading: plain functions.
class OAuth1Signer
{
public:
    // RFC 3986 unreserved characters stay, everything else is "%XX" of its UTF-8 bytes.
    static QByteArray percentEncode(const QString &text);
    // The parameters of a query or form text ("a=1&b=2", "+" read as a space).
    static OAuth1Parameters decodeForm(const QString &text);
    static QByteArray baseString(const QByteArray &method, const QUrl &url, const OAuth1Parameters &parameters);
    // base64 of HMAC-SHA1 keyed by the encoded consumer secret, "&" and the encoded token secret.
    static QString signature(const QByteArray &baseString, const QString &consumerSecret, const QString &tokenSecret);

    // The "Authorization: OAuth …" value of a request: the protocol parameters (consumer key,
    // token when there is one, signature method, timestamp, nonce, and `extra` such as
    // oauth_callback or oauth_verifier) signed over them, the URL's query and `formBody`.
    // `nonce` and `timestamp` are drawn when empty.
    static QByteArray authorizationHeader(const QByteArray &method, const QUrl &url, const OAuth1Parameters &formBody,
                                          const OAuth1Credentials &credentials,
                                          const OAuth1Parameters &extra = {}, QString nonce = {},
                                          QString timestamp = {});
};

} // namespace velto::platform
