#pragma once

#include "image_upload/engine/QMRImagesUploadManager.h"

#include "common/loopback/LoopbackPeer.h"
#include "foundation/platform/QMRCache.h"
#include "platform/Clock.h"
#include "platform/ServiceHosts.h"
#include "platform/UserDefaults.h"

#include <QDateTime>

#include <memory>
#include <optional>

namespace velto::test {

// A clock the test sets.
class FixedClock : public velto::platform::Clock
{
public:
    QDateTime time = QDateTime(QDate(2024, 3, 5), QTime(8, 1, 2), Qt::UTC);
    QDateTime now() const override { return time; }
};

// What one upload ended with, and how often its completion ran.
struct UploadResult
{
    int calls = 0;
    std::optional<QString> url;
    std::optional<UploadError> error;
    bool completedBeforeReturn = false;
};

// The loopback peer with the object-store stubs (object_stores.py), a provider table pointing
// every upload host at it, a fixed clock, a token cache of its own and an in-memory keychain.
class UploadHarness
{
public:
    // Test secrets the stubs accept (object_stores.py).
    static inline const QString kAccess = QStringLiteral("AKIDTEST");
    static inline const QString kSecret = QStringLiteral("secret-ok");

    UploadHarness();

    LoopbackPeer peer;
    std::unique_ptr<velto::platform::UserDefaults> defaults;
    velto::platform::ServiceHosts hosts;
    FixedClock clock;
    QMRCache cache;

    QMRImagesUploadManager::Environment environment();
    std::shared_ptr<QMRImagesUploadManager> engine(const QMRImagesUploadServiceItemPtr &item);
    // Uploads and waits for the completion (and a little longer, to see a second call).
    UploadResult upload(const QMRImagesUploadServiceItemPtr &item, const QByteArray &bytes, const QString &fileName);
    // Starts an upload on the engine; the result fills in when it completes.
    std::shared_ptr<UploadResult> start(QMRImagesUploadManager &engine, const QByteArray &bytes, const QString &fileName);
    // The bytes the stub keeps under the path; nothing when it has none.
    std::optional<QByteArray> stored(const QString &path);
    // The captured requests whose path starts with the prefix.
    QJsonArray requestsTo(const QString &pathPrefix) const;

    // A record of the type with the stubs' credentials.
    static QMRImagesUploadServiceItemPtr item(quint64 type);
};

} // namespace velto::test
