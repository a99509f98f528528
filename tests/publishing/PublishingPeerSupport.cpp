/*
 * Points the publishing services at a local peer and reads back the requests that peer captured.
 * The constructor starts the peer, installs a new in-memory keychain and writes the peer's base
 * URL into the service host overrides; the destructor empties those overrides. A test picks
 * captured requests with requestsTo and passes one to jsonBody or multipartParts to look inside.
 * Keychain backend and settings store are process-wide, so two objects alive at once would
 * overwrite each other's setup.
 */
#include "publishing/PublishingPeerSupport.h"

#include "common/TestSupport.h"
#include "platform/Keychain.h"
#include "platform/MemoryKeychain.h"
#include "platform/ServiceHosts.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QRegularExpression>

namespace velto::test {

PublishingPeer::PublishingPeer(Plugin plugin)
{
    QStringList plugins;
    if (plugin == Plugin::Ghost)
        plugins.append(fixturePath(QStringLiteral("publishing/ghost_admin_peer.py")));
    else if (plugin == Plugin::OAuth)
        plugins.append(fixturePath(QStringLiteral("publishing/oauth_provider_peer.py")));
    m_peer = std::make_unique<LoopbackPeer>(plugins);
    velto::platform::Keychain::setBackend(std::make_shared<velto::platform::MemoryKeychain>());
    // One temporary settings store for the whole run, never replaced: objects made during a test
    // (the shared preferences) may keep a reference to it.
    static std::shared_ptr<velto::platform::UserDefaults> defaults = [] {
        std::shared_ptr<velto::platform::UserDefaults> made = velto::platform::UserDefaults::createTemporary();
        velto::platform::UserDefaults::setStandard(made);
        return made;
    }();
    m_defaults = defaults;
    // The address comes from the running peer, so the peer must be created before the overrides
    // are written.
    const QString base = m_peer->baseUrl().toString();
    m_defaults->setMap(velto::platform::ServiceHosts::kOverridesKey,
                       {{QStringLiteral("medium"), base},
                        {QStringLiteral("sspai"), base},
                        {QStringLiteral("sspaiCdn"), base + QStringLiteral("/cdn")},
                        {QStringLiteral("qiniuUpload"), base + QStringLiteral("/qiniu")},
                        {QStringLiteral("wordpressCom"), base},
                        {QStringLiteral("googleApis"), base},
                        {QStringLiteral("yuque"), base},
                        {QStringLiteral("tumblr"), base},
                        {QStringLiteral("wizNote"), base + QStringLiteral("/wiz")}});
}

PublishingPeer::~PublishingPeer()
{
    // The store outlives this object, so overrides left in it would send later requests to a peer
    // that is gone.
    m_defaults->setMap(velto::platform::ServiceHosts::kOverridesKey, {});
}

// The pattern must match the whole path: "/posts" does not match "/posts/7". An empty method
// accepts any; otherwise the comparison is case-sensitive.
QJsonArray PublishingPeer::requestsTo(const QString &pathPattern, const QString &method) const
{
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(pathPattern));
    QJsonArray matching;
    for (const QJsonValue &request : m_peer->requests()) {
        const QJsonObject object = request.toObject();
        if (pattern.match(object.value(QStringLiteral("path")).toString()).hasMatch() &&
            (method.isEmpty() || object.value(QStringLiteral("method")).toString() == method))
            matching.append(object);
    }
    return matching;
}

// A body that is not JSON, or whose top level is an array, gives an empty object.
QJsonObject PublishingPeer::jsonBody(const QJsonValue &request)
{
    return QJsonDocument::fromJson(request.toObject().value(QStringLiteral("body")).toString().toUtf8()).object();
}

QList<PublishingPeer::Part> PublishingPeer::multipartParts(const QJsonValue &request)
{
    const QJsonObject object = request.toObject();
    QString contentType;
    const QJsonObject headers = object.value(QStringLiteral("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(QStringLiteral("Content-Type"), Qt::CaseInsensitive) == 0)
            contentType = it.value().toString();
    }
    const QRegularExpressionMatch boundaryMatch =
        QRegularExpression(QStringLiteral("boundary=\"?([^\";]+)\"?")).match(contentType);
    if (!boundaryMatch.hasMatch())
        return {};
    // The Base64 copy is used because a part may hold image bytes, which need not survive as text.
    const QByteArray body = QByteArray::fromBase64(object.value(QStringLiteral("bodyBase64")).toString().toLatin1());
    const QByteArray delimiter = "--" + boundaryMatch.captured(1).toLatin1();
    QList<Part> parts;
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
        const qsizetype start = at + delimiter.size();
        // Two dashes right after the delimiter mark the end: with boundary "abc", parts start at
        // "--abc" and the body closes with "--abc--".
        if (body.mid(start, 2) == "--")
            break;
        const qsizetype next = body.indexOf(delimiter, start);
        if (next < 0)
            break;
        // With start at 5 and the next delimiter at 50, this takes 43 bytes from offset 7, ending
        // just before the delimiter.
        QByteArray chunk = body.mid(start + 2, next - start - 2); // after CRLF
        // The last CRLF belongs to the delimiter that follows, so just one is removed and a line
        // break ending the data itself stays.
        if (chunk.endsWith("\r\n"))
            chunk.chop(2);
        const qsizetype split = chunk.indexOf("\r\n\r\n");
        const QString head = QString::fromUtf8(chunk.left(split));
        Part part;
        part.data = chunk.mid(split + 4);
        // Without the word boundary this would also match inside filename="...", which could come
        // first in the header.
        part.name = QRegularExpression(QStringLiteral("\\bname=\"([^\"]*)\"")).match(head).captured(1);
        part.fileName = QRegularExpression(QStringLiteral("filename=\"([^\"]*)\"")).match(head).captured(1);
        part.contentType =
            QRegularExpression(QStringLiteral("Content-Type: *([^\r\n]+)"), QRegularExpression::CaseInsensitiveOption).match(head).captured(1);
        parts.append(part);
        at = next;
    }
    return parts;
}

QByteArray PublishingPeer::png(int width, int height, Qt::GlobalColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace velto::test
