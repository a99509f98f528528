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

PublishingPeer::PublishingPeer(bool ghost)
{
    m_peer = std::make_unique<LoopbackPeer>(
        ghost ? QStringList{fixturePath(QStringLiteral("publishing/ghost_admin_peer.py"))} : QStringList());
    velto::platform::Keychain::setBackend(std::make_shared<velto::platform::MemoryKeychain>());
    m_defaults = velto::platform::UserDefaults::createTemporary();
    const QString base = m_peer->baseUrl().toString();
    m_defaults->setMap(velto::platform::ServiceHosts::kOverridesKey,
                       {{QStringLiteral("medium"), base},
                        {QStringLiteral("sspai"), base},
                        {QStringLiteral("sspaiCdn"), base + QStringLiteral("/cdn")},
                        {QStringLiteral("qiniuUpload"), base + QStringLiteral("/qiniu")}});
    velto::platform::UserDefaults::setStandard(m_defaults);
}

PublishingPeer::~PublishingPeer()
{
    velto::platform::UserDefaults::setStandard(nullptr);
}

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

QJsonObject PublishingPeer::jsonBody(const QJsonValue &request)
{
    return QJsonDocument::fromJson(request.toObject().value(QStringLiteral("body")).toString().toUtf8()).object();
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
