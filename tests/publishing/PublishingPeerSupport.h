#pragma once

#include "common/loopback/LoopbackPeer.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace velto::test {

// A clock the test sets.
class FixedClock : public velto::platform::Clock
{
public:
    explicit FixedClock(const QDateTime &time = QDateTime::fromSecsSinceEpoch(1700000000)) : time(time) {}
    QDateTime now() const override { return time; }
    QDateTime time;
};

// A loopback peer that every publishing provider ("medium", "sspai", "sspaiCdn", "qiniuUpload")
// points at while the object lives, and an in-memory keychain. The Ghost plugin checks the Admin
// API token of every Ghost request (tests/fixtures/publishing/ghost_admin_peer.py).
class PublishingPeer
{
public:
    static inline const QString kGhostKey =
        QStringLiteral("6489a1b2c3d4e5f601234567:4e0c57e6c47f2b6c4d4f8c0e0a9c0a5bd3e5e8d2e2b5c3f1f0a7d9b8c6e4f2a1");

    explicit PublishingPeer(bool ghost = false);
    ~PublishingPeer();

    LoopbackPeer &peer() { return *m_peer; }
    QString base() const { return m_peer->baseUrl().toString(); }
    // The requests that reached `path` (a regular expression over the path), in order.
    QJsonArray requestsTo(const QString &pathPattern, const QString &method = {}) const;
    // The JSON body of a captured request.
    static QJsonObject jsonBody(const QJsonValue &request);
    // A PNG image of the size, as bytes.
    static QByteArray png(int width, int height, Qt::GlobalColor color = Qt::red);

private:
    std::unique_ptr<LoopbackPeer> m_peer;
    std::shared_ptr<velto::platform::UserDefaults> m_defaults;
};

} // namespace velto::test
