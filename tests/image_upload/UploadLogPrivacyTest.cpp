// A run through all eleven schemes with every log category on: no secret, token or signature
// reaches the log.

#include "UploadTestSupport.h"

#include "common/TestSupport.h"
#include "platform/Keychain.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>

#include <gtest/gtest.h>

using namespace velto::test;
using Item = QMRImagesUploadServiceItem;

namespace {

QMutex logMutex;
QStringList captured;

void capture(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    QMutexLocker locker(&logMutex);
    captured.append(QString::fromLatin1(context.category ? context.category : "") + QStringLiteral(": ") + message);
}

} // namespace

TEST(UploadLogPrivacy, NoSecretReachesTheLog)
{
    UploadHarness harness;
    harness.peer.addRoutes(QJsonArray{
        QJsonObject{{"method", "POST"}, {"path", "^/oauth2/v3/token$"}, {"json", QJsonObject{{"access_token", "ACCESS-TOKEN-G"}}}},
        QJsonObject{{"method", "POST"}, {"path", "^/v1/uploads$"}, {"body", "UPLOAD-TOKEN-G"}},
        QJsonObject{{"method", "POST"}, {"path", "^/v1/mediaItems:batchCreate$"}, {"json", QJsonObject{}}},
        QJsonObject{{"method", "POST"}, {"path", "^/3/image$"}, {"json", QJsonObject{{"data", QJsonObject{{"link", "l"}}}}}},
        QJsonObject{{"method", "POST"}, {"path", "^/custom$"}, {"json", QJsonObject{{"url", "u"}}}},
        QJsonObject{{"method", "POST"}, {"path", "^/api/v1/file/upload$"}, {"json", QJsonObject{{"success", true}}}},
    });
    velto::platform::Keychain::setPassword(Item::kKeychainService, "g-account", "REFRESH-TOKEN-G");
    velto::platform::Keychain::setPassword(Item::kKeychainService, "i-account", "ACCESS-TOKEN-IMGUR");

    QList<QMRImagesUploadServiceItemPtr> items;
    for (quint64 type = Item::GooglePhotos; type <= Item::AzureBlob; ++type)
        items.append(UploadHarness::item(type));
    items[0]->setServiceValue("g-account");
    items[1]->setServiceValue("i-account");
    items[2]->setApiURL(harness.peer.url("/custom").toString());
    items[2]->setFileDataName("f");
    items[2]->setHeaderData({{"X-Api-Key", "CUSTOM-HEADER-KEY"}});
    items[2]->setFormData({{"token", "CUSTOM-FORM-KEY"}});
    items[3]->setApiURL(harness.peer.url("/qiniu/up").toString());
    items[6]->setServiceValue("SMMS-TOKEN-SECRET");

    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    QStringList failures;
    for (const auto &item : items) {
        const UploadResult result = harness.upload(item, "image", QStringLiteral("a.png"));
        if (result.calls != 1 || result.error)
            failures.append(QStringLiteral("%1: %2").arg(item->serviceType()).arg(result.error ? result.error->description : "no completion"));
    }
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    EXPECT_TRUE(failures.isEmpty()) << failures.join("\n").toStdString();
    const QString log = captured.join('\n');
    EXPECT_TRUE(log.contains("velto.upload")) << log.toStdString();
    QStringList secrets{"REFRESH-TOKEN-G", "ACCESS-TOKEN-G", "UPLOAD-TOKEN-G", "ACCESS-TOKEN-IMGUR", "CUSTOM-HEADER-KEY",
                        "CUSTOM-FORM-KEY", "SMMS-TOKEN-SECRET", UploadHarness::kSecret, "password123", "Signature=",
                        "q-signature", "SharedKey", "OSS AKIDTEST"};
    for (const auto &request : harness.peer.requests()) {
        const QString authorization = request.toObject().value("headers").toObject().value("Authorization").toString();
        if (authorization.size() > 8)
            secrets.append(authorization.right(12));
    }
    for (const QString &secret : secrets)
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
}
