/*
 * Builds the signed texts for three object stores, and for COS and OSS the signatures as well.
 * Each function arranges the request's values in the exact order and line layout its store
 * expects, with headers sorted through a QMap whatever order the caller used. cosSign goes all the
 * way to the Authorization value. For OSS the caller passes the result of ossStringToSign on to
 * ossSignature, while azureStringToSign stops at the text. Nothing is sent or stored here, so
 * callers must send the same values they passed in.
 */
#include "image_upload/signing/ObjectStoreSigners.h"

#include "image_upload/signing/UploadDigests.h"

#include <QMap>
#include <QRegularExpression>
#include <QUrl>

namespace object_store_signing {

namespace {

QString encodedValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// "name=value&..." with lower-cased names sorted, and the names alone joined by ";".
QPair<QString, QString> cosList(const Pairs &pairs)
{
    QMap<QString, QString> sorted;
    // Names are lower-cased before encoding and the map sorts them. The pairs ("Host","h") and
    // ("Content-Type","image/png") give "content-type=image%2Fpng&host=h" and the name list
    // "content-type;host". If a name occurs twice, its last value is used.
    for (const auto &pair : pairs)
        sorted.insert(encodedValue(pair.first.toLower()), encodedValue(pair.second));
    QStringList joined;
    for (auto it = sorted.cbegin(); it != sorted.cend(); ++it)
        joined.append(it.key() + QLatin1Char('=') + it.value());
    return {joined.join(QLatin1Char('&')), sorted.keys().join(QLatin1Char(';'))};
}

// Returns the first match, ignoring case, or a null string when the header is absent.
// azureStringToSign relies on that to leave the line of an absent header blank.
QString headerValue(const Pairs &headers, const QString &name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QString();
}

} // namespace

CosSignature cosSign(const QString &method, const QString &path, const Pairs &headers, const Pairs &params,
                     const QString &secretId, const QString &secretKey, qint64 startTime, qint64 endTime)
{
    CosSignature result;
    result.keyTime = QStringLiteral("%1;%2").arg(startTime).arg(endTime);
    // The signing is done in two steps: the secret key signs the time range, and the resulting hex
    // text, not its decoded bytes, is the key that signs stringToSign below. A signKey is
    // therefore tied to its start and end times.
    result.signKey = upload_digest::qcloudHMACHexsha1(result.keyTime, secretKey);
    const auto headerList = cosList(headers);
    const auto paramList = cosList(params);
    // The parts keep their newlines even when empty: a GET of "/a.png" without parameters or
    // headers gives "get\n/a.png\n\n\n". The path goes in exactly as passed, with no encoding.
    result.httpString = method.toLower() + QLatin1Char('\n') + path + QLatin1Char('\n') + paramList.first
                        + QLatin1Char('\n') + headerList.first + QLatin1Char('\n');
    result.stringToSign = QStringLiteral("sha1\n%1\n%2\n").arg(result.keyTime, upload_digest::qcloud_sha1(result.httpString));
    result.signature = upload_digest::qcloudHMACHexsha1(result.stringToSign, result.signKey);
    // All values go into one arg() call, which fills the placeholders in a single pass. Chained
    // calls could take a percent sequence in an encoded header name for another placeholder.
    result.authorization = QStringLiteral("q-sign-algorithm=sha1&q-ak=%1&q-sign-time=%2&q-key-time=%3"
                                          "&q-header-list=%4&q-url-param-list=%5&q-signature=%6")
                               .arg(secretId, result.keyTime, result.keyTime, headerList.second, paramList.second,
                                    result.signature);
    return result;
}

// An empty MD5 or type still takes up its line: a PUT of "image/png" at date D with "x-oss-a: 1"
// and resource "/b/k" gives "PUT\n\nimage/png\nD\nx-oss-a:1\n/b/k". Every header passed in is
// signed without a check of its prefix, so the caller must select the x-oss- ones.
QString ossStringToSign(const QString &verb, const QString &contentMd5, const QString &contentType,
                        const QString &date, const Pairs &ossHeaders, const QString &resource)
{
    QMap<QString, QString> sorted;
    for (const auto &header : ossHeaders)
        sorted.insert(header.first.toLower().trimmed(), header.second.trimmed());
    QString text = QStringLiteral("%1\n%2\n%3\n%4\n").arg(verb, contentMd5, contentType, date);
    for (auto it = sorted.cbegin(); it != sorted.cend(); ++it)
        text += it.key() + QLatin1Char(':') + it.value() + QLatin1Char('\n');
    return text + resource;
}

QString ossSignature(const QString &stringToSign, const QString &accessKeySecret)
{
    return QString::fromLatin1(upload_digest::qmr_dataByHmacSha1String(stringToSign, accessKeySecret).toBase64());
}

// The fields are identified by position alone, so each one takes a line even when its header is
// missing. Reordering or skipping an append would shift all later fields and change the signature.
QString azureStringToSign(const QString &verb, const Pairs &headers, const QString &account,
                          const QString &encodedPath)
{
    using upload_digest::appendWithNewlineToString;
    QString text;
    appendWithNewlineToString(text, verb);
    appendWithNewlineToString(text, headerValue(headers, QStringLiteral("Content-Encoding")));
    appendWithNewlineToString(text, headerValue(headers, QStringLiteral("Content-Language")));
    const QString length = headerValue(headers, QStringLiteral("Content-Length"));
    // A zero length is signed as a blank line: "0" becomes empty, while "12" stays "12".
    appendWithNewlineToString(text, length == QLatin1String("0") ? QString() : length);
    appendWithNewlineToString(text, headerValue(headers, QStringLiteral("Content-MD5")));
    appendWithNewlineToString(text, headerValue(headers, QStringLiteral("Content-Type")));
    appendWithNewlineToString(text, QString()); // Date travels in x-ms-date
    for (const char *name : {"If-Modified-Since", "If-Match", "If-None-Match", "If-Unmodified-Since", "Range"})
        appendWithNewlineToString(text, headerValue(headers, QString::fromLatin1(name)));

    static const QRegularExpression space(QStringLiteral("\\s"));
    QMap<QString, QString> msHeaders;
    // Only names that begin with "x-ms-" in any letter case are collected. Each whitespace
    // character becomes one space, so a line break can't split an entry; runs are not collapsed,
    // and two tabs become two spaces.
    for (const auto &header : headers) {
        const QString name = header.first.toLower();
        if (name.startsWith(QLatin1String("x-ms-")))
            msHeaders.insert(QString(name).replace(space, QStringLiteral(" ")),
                             QString(header.second).replace(space, QStringLiteral(" ")));
    }
    for (auto it = msHeaders.cbegin(); it != msHeaders.cend(); ++it)
        text += it.key() + QLatin1Char(':') + it.value() + QLatin1Char('\n');
    // The resource is the account followed by the path in its encoded form: account "acct" with
    // "/box/a.png" ends the text with "/acct/box/a.png", and an empty path gives "/acct/". No
    // newline follows it.
    text += QLatin1Char('/') + account + (encodedPath.isEmpty() ? QStringLiteral("/") : encodedPath);
    return text;
}

} // namespace object_store_signing
