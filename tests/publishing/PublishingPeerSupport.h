#pragma once

#include "common/loopback/LoopbackPeer.h"
#include "library/LibraryTestSupport.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace velto::test {

// A loopback peer that every publishing provider ("medium", "sspai", "sspaiCdn", "qiniuUpload",
// "wordpressCom", "googleApis", "yuque", "tumblr", "wizNote") points at while the object lives, and
// an in-memory keychain. The Ghost plugin checks the Admin API token of every Ghost request
// (tests/fixtures/publishing/ghost_admin_peer.py); the OAuth plugin every OAuth 1.0a signature
// (tests/fixtures/publishing/oauth_provider_peer.py).
class PublishingPeer
{
public:
    static inline const QString kGhostKey =
        QStringLiteral("6489a1b2c3d4e5f601234567:4e0c57e6c47f2b6c4d4f8c0e0a9c0a5bd3e5e8d2e2b5c3f1f0a7d9b8c6e4f2a1");

    enum class Plugin { None, Ghost, OAuth };

    explicit PublishingPeer(bool ghost = false) : PublishingPeer(ghost ? Plugin::Ghost : Plugin::None) {}
    explicit PublishingPeer(Plugin plugin);
    ~PublishingPeer();

    LoopbackPeer &peer() { return *m_peer; }
    QString base() const { return m_peer->baseUrl().toString(); }
    // The requests that reached `path` (a regular expression over the path), in order.
    QJsonArray requestsTo(const QString &pathPattern, const QString &method = {}) const;
    // The JSON body of a captured request.
    static QJsonObject jsonBody(const QJsonValue &request);
    struct Part
    {
        QString name;
        QString fileName; // empty when the part has none
        QString contentType;
        QByteArray data;
    };
    // The parts of a captured multipart/form-data request, in order.
    static QList<Part> multipartParts(const QJsonValue &request);
    // A PNG image of the size, as bytes.
    static QByteArray png(int width, int height, Qt::GlobalColor color = Qt::red);

private:
    std::unique_ptr<LoopbackPeer> m_peer;
    std::shared_ptr<velto::platform::UserDefaults> m_defaults;
};

} // namespace velto::test
