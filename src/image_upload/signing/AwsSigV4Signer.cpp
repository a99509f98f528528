/*
 * Computes an AWS Signature Version 4 for an HTTP request and puts it into the request's headers.
 * sign first adds the headers that must be covered, then canonicalRequest turns the request into
 * one fixed text from the normalised path, query and headers. The hash of that text goes into the
 * string to sign, whose HMAC under a derived key is the signature. No state outlives a call, but
 * the request is modified, and changing its method, URL, headers or body afterwards invalidates
 * the signature.
 */
#include "image_upload/signing/AwsSigV4Signer.h"

#include "platform/Digest.h"

#include <QLocale>
#include <QMap>
#include <QUrlQuery>

#include <algorithm>

using velto::platform::Digest;
using velto::platform::HttpRequest;

namespace {

// RFC 3986 percent-encoding of everything but the unreserved characters (and "/" when kept).
QByteArray uriEncode(const QByteArray &bytes, bool keepSlash)
{
    // With "a b/c" the result is "a%20b/c" when the slash is kept and "a%20b%2Fc" when it is not.
    // Paths keep it as a separator, while in query names and values it is data.
    return bytes.toPercentEncoding(keepSlash ? QByteArray("/") : QByteArray(), QByteArray());
}

// Decoding first avoids encoding escapes that the URL already has. For "/a b", Once gives "/a%20b"
// and Twice gives "/a%2520b", because the second pass encodes the percent sign. An empty path is
// signed as "/".
QByteArray canonicalPath(const QUrl &url, AwsSigV4Signer::PathEncoding encoding)
{
    QByteArray path = url.path(QUrl::FullyDecoded).toUtf8();
    if (path.isEmpty())
        path = "/";
    QByteArray encoded = uriEncode(path, true);
    if (encoding == AwsSigV4Signer::PathEncoding::Twice)
        encoded = uriEncode(encoded, true);
    return encoded;
}

QByteArray canonicalQuery(const QUrl &url)
{
    QList<QPair<QByteArray, QByteArray>> pairs;
    for (const auto &item : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        pairs.append({uriEncode(item.first.toUtf8(), false), uriEncode(item.second.toUtf8(), false)});
    // Sorted after encoding, since the order applies to the encoded bytes. Pairs compare by name
    // and then by value, so "b=2&a=3&a=1" becomes "a=1&a=3&b=2". A parameter without a value still
    // gets its "=".
    std::sort(pairs.begin(), pairs.end());
    QByteArrayList parts;
    for (const auto &pair : pairs)
        parts.append(pair.first + '=' + pair.second);
    return parts.join('&');
}

QByteArray trimmedValue(const QByteArray &value)
{
    return value.simplified();
}

// Lower-cased name → values joined by ",", sorted by name.
QMap<QByteArray, QByteArray> canonicalHeaders(const HttpRequest &request)
{
    QMap<QByteArray, QByteArray> headers;
    for (const auto &header : request.headers) {
        const QByteArray name = header.first.toLower().trimmed();
        const QByteArray value = trimmedValue(header.second);
        // Repeated headers are merged in request order: "X-A: 1" and "x-a: 2" become "x-a" with
        // "1,2". The map keeps names unique and sorted, which both the header block and the
        // signed-header list rely on.
        auto it = headers.find(name);
        if (it == headers.end())
            headers.insert(name, value);
        else
            it.value() += ',' + value;
    }
    return headers;
}

QByteArray hmac(const QByteArray &key, const QByteArray &data)
{
    return Digest::hmacSha256(key, data);
}

} // namespace

QByteArray AwsSigV4Signer::payloadOf(const HttpRequest &request)
{
    return request.body.bytes();
}

// The port appears only when it differs from the default: https with 443 gives "h", https with
// 8443 gives "h:8443". Any scheme other than https counts as having default port 80.
QString AwsSigV4Signer::hostHeaderOf(const QUrl &url)
{
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    const int port = url.port(defaultPort);
    QString host = url.host(QUrl::FullyEncoded);
    if (port != defaultPort)
        host += QLatin1Char(':') + QString::number(port);
    return host;
}

QByteArray AwsSigV4Signer::canonicalRequest(const HttpRequest &request, const QByteArray &payloadHash,
                                            PathEncoding encoding)
{
    const auto headers = canonicalHeaders(request);
    QByteArray text = request.method + '\n' + canonicalPath(request.url, encoding) + '\n'
                      + canonicalQuery(request.url) + '\n';
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        text += it.key() + ':' + it.value() + '\n';
    // Each header line already ends in a newline, so the one added here forms the blank line that
    // closes the header block. The payload hash comes last, without a newline after it.
    text += '\n' + headers.keys().join(';') + '\n' + payloadHash;
    return text;
}

QString AwsSigV4Signer::sign(HttpRequest &request, const Credentials &credentials, const Scope &scope,
                             const QDateTime &now, PathEncoding encoding, bool signPayloadHeader)
{
    const QDateTime utc = now.toUTC();
    // The C locale keeps the digits and format independent of the user's settings. The first eight
    // characters are the day, so the credential scope and X-Amz-Date can't disagree around
    // midnight.
    const QByteArray amzDate = QLocale::c().toString(utc, QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
    const QByteArray day = amzDate.left(8);
    const bool hasHost = std::any_of(request.headers.cbegin(), request.headers.cend(),
                                     [](const auto &header) { return header.first.toLower() == "host"; });
    // All headers to be signed must be set before canonicalRequest runs. A Host already present,
    // in whatever letter case, is kept rather than doubled.
    if (!hasHost)
        request.setHeader("Host", hostHeaderOf(request.url).toUtf8());
    request.setHeader("X-Amz-Date", amzDate);
    // Computed even when the header isn't wanted, because the canonical request ends with this
    // hash in either case.
    const QByteArray payloadHash = Digest::sha256(payloadOf(request)).toHex();
    if (signPayloadHeader)
        request.setHeader("x-amz-content-sha256", payloadHash);

    const QByteArray scopeText = day + '/' + scope.region.toUtf8() + '/' + scope.service.toUtf8() + "/aws4_request";
    const QByteArray canonical = canonicalRequest(request, payloadHash, encoding);
    const QByteArray stringToSign =
        "AWS4-HMAC-SHA256\n" + amzDate + '\n' + scopeText + '\n' + Digest::sha256(canonical).toHex();
    // Each HMAC result is the key of the next, in the same order as the parts of scopeText: day,
    // region, service, "aws4_request". A different order, or hex text passed between the steps,
    // would give another key; only the final signature is turned into hex.
    QByteArray key = hmac("AWS4" + credentials.secretAccessKey.toUtf8(), day);
    key = hmac(key, scope.region.toUtf8());
    key = hmac(key, scope.service.toUtf8());
    key = hmac(key, "aws4_request");
    const QByteArray signature = hmac(key, stringToSign).toHex();
    const QByteArray signedHeaders = canonicalHeaders(request).keys().join(';');
    // Set last because it contains the signature and so can't be part of the text being signed.
    // The header names come from the same canonicalHeaders as the signed text, which keeps the two
    // lists identical.
    request.setHeader("Authorization", "AWS4-HMAC-SHA256 Credential=" + credentials.accessKeyId.toUtf8() + '/'
                                           + scopeText + ", SignedHeaders=" + signedHeaders
                                           + ", Signature=" + signature);
    return QString::fromLatin1(signature);
}

void s3V4SignWithRequest(HttpRequest &request, const QString &region, const QString &key, const QString &secret,
                         const QDateTime &now)
{
    AwsSigV4Signer::sign(request, {key, secret}, {region, QStringLiteral("s3")}, now,
                         AwsSigV4Signer::PathEncoding::Once, true);
}
