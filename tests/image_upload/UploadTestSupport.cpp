/*
 * Gives upload tests a closed world: the constructor points the upload hosts at a loopback peer,
 * and the engines built here run on the harness's own clock, cache and host table. A test takes a
 * ready record from item(), sends bytes through start() or the blocking upload(), then asks the
 * peer what it kept or which requests it saw. Engines hold pointers into the harness, so it must
 * outlive them.
 */
#include "UploadTestSupport.h"

#include "image_upload/engine/UploadServiceHosts.h"

#include "common/TestSupport.h"
#include "platform/Keychain.h"
#include "platform/MemoryKeychain.h"

#include <QEventLoop>
#include <QTimer>

namespace velto::test {

using Item = QMRImagesUploadServiceItem;

// Members are built in declaration order, not in the order written here: defaults must precede
// hosts, and clock must precede cache, because each is handed to the other's constructor.
UploadHarness::UploadHarness()
    : peer({QStringLiteral(VELTO_OBJECT_STORES_PLUGIN)})
    , defaults(velto::platform::UserDefaults::createTemporary())
    , hosts(defaults.get())
    , cache(clock)
{
    // The backend is set through a static call, so it is shared by the whole process; each new
    // harness installs a fresh, empty one.
    velto::platform::Keychain::setBackend(std::make_shared<velto::platform::MemoryKeychain>());
    const QString base = peer.baseUrl().toString();
    // All stores share one loopback address, so what normally sits in the host name moves into the
    // path. With the record from item(), Tencent COS becomes /cos/examplebucket-1250000000.
    defaults->setMap(velto::platform::ServiceHosts::kOverridesKey,
                     {{upload_hosts::kGoogleOAuth, base},
                      {upload_hosts::kGooglePhotos, base},
                      {upload_hosts::kImgur, base},
                      {upload_hosts::kSMMS, base},
                      {upload_hosts::kUPYunApi, base + QStringLiteral("/upyun")},
                      {upload_hosts::kTencentCOS, base + QStringLiteral("/cos/{bucket}-{appid}")},
                      {upload_hosts::kAliyunOSS, base + QStringLiteral("/oss")},
                      {upload_hosts::kAmazonS3, base + QStringLiteral("/s3/{bucket}")},
                      {upload_hosts::kCloudflareR2, base + QStringLiteral("/s3/{account}/{bucket}")},
                      {upload_hosts::kAzureBlob, base + QStringLiteral("/azure/{container}")}});
}

QMRImagesUploadManager::Environment UploadHarness::environment()
{
    QMRImagesUploadManager::Environment environment;
    environment.clock = &clock;
    environment.cache = &cache;
    environment.hosts = &hosts;
    return environment;
}

std::shared_ptr<QMRImagesUploadManager> UploadHarness::engine(const QMRImagesUploadServiceItemPtr &item)
{
    return QMRImagesUploadManager::initWithServiceItem(item, environment());
}

std::shared_ptr<UploadResult> UploadHarness::start(QMRImagesUploadManager &engine, const QByteArray &bytes,
                                                   const QString &fileName)
{
    // The completion holds its own reference, so the result stays valid even if the caller drops
    // the returned pointer first.
    auto result = std::make_shared<UploadResult>();
    bool returned = false;
    engine.uploadImageWithData(bytes, fileName,
                               [result, &returned](const std::optional<QString> &url, const std::optional<UploadError> &error) {
                                   // Counted rather than flagged, so that a completion that runs
                                   // twice shows up as 2; url and error are those of the last
                                   // call.
                                   ++result->calls;
                                   result->url = url;
                                   result->error = error;
                                   result->completedBeforeReturn = !returned;
                               });
    returned = true;
    return result;
}

UploadResult UploadHarness::upload(const QMRImagesUploadServiceItemPtr &item, const QByteArray &bytes,
                                   const QString &fileName)
{
    std::shared_ptr<UploadResult> result;
    {
        // The engine is let go at once: pending requests must keep it alive.
        auto uploader = engine(item);
        result = start(*uploader, bytes, fileName);
    }
    waitFor([&] { return result->calls > 0; });
    // Runs the event loop 20 ms more, so a second completion is counted before the result is
    // copied out.
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
    return *result;
}

std::optional<QByteArray> UploadHarness::stored(const QString &path)
{
    const auto body = peer.control("GET", QUrl(path).toString(QUrl::FullyEncoded).toUtf8());
    // A body that opens like an XML document is taken for the store's error reply, so test bytes
    // must not begin that way.
    if (!body || body->startsWith("<?xml"))
        return std::nullopt;
    return body;
}

QJsonArray UploadHarness::requestsTo(const QString &pathPrefix) const
{
    QJsonArray matching;
    for (const auto &request : peer.requests()) {
        if (request.toObject().value(QStringLiteral("path")).toString().startsWith(pathPrefix))
            matching.append(request);
    }
    return matching;
}

QMRImagesUploadServiceItemPtr UploadHarness::item(quint64 type)
{
    // The record's fields change meaning with the service: fileDataName carries the bucket or
    // container, apiURL the region or account, and for Tencent COS responseURLPath carries the app
    // ID.
    auto item = std::make_shared<Item>();
    item->setServiceType(type);
    item->setName(QStringLiteral("Test %1").arg(type));
    item->setServiceKey(kAccess);
    item->setServiceValue(kSecret);
    switch (type) {
    case Item::TencentCOS:
        item->setFileDataName(QStringLiteral("examplebucket"));
        item->setResponseURLPath(QStringLiteral("1250000000"));
        item->setApiURL(QStringLiteral("ap-beijing"));
        break;
    case Item::AliyunOSS:
        item->setFileDataName(QStringLiteral("bkt"));
        item->setApiURL(QStringLiteral("oss-cn-hangzhou"));
        break;
    case Item::AmazonS3:
        item->setFileDataName(QStringLiteral("photos"));
        item->setApiURL(QStringLiteral("eu-west-1"));
        break;
    case Item::CloudflareR2:
        item->setFileDataName(QStringLiteral("photos"));
        item->setApiURL(QStringLiteral("account1"));
        break;
    case Item::AzureBlob:
        item->setServiceKey(QStringLiteral("ms"));
        item->setFileDataName(QStringLiteral("images"));
        item->setApiURL(QStringLiteral("acct"));
        // Azure account keys are base64 text, so the plain test key is encoded first.
        item->setServiceValue(QString::fromLatin1(QByteArray("azure-account-key").toBase64()));
        break;
    case Item::UPYun:
        item->setServiceKey(QStringLiteral("op"));
        item->setServiceValue(QStringLiteral("password123"));
        item->setFileDataName(QStringLiteral("pics"));
        break;
    case Item::Qiniu:
        item->setFileDataName(QStringLiteral("bucket"));
        item->setResponsePrefix(QStringLiteral("https://cdn.example/"));
        break;
    default:
        break;
    }
    return item;
}

} // namespace velto::test
