#pragma once

#include "image_upload/engine/QMRStorageAreaOption.h"
#include "image_upload/engine/UploadError.h"
#include "image_upload/records/QMRImagesUploadServiceItem.h"

#include "publishing/services/ImageUploadServices.h"

#include <QByteArray>
#include <QDate>
#include <QJsonDocument>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QMRCache;
class QMRDataTask;

namespace velto::platform {
class Clock;
class HttpClient;
class ServiceHosts;
struct HttpRequest;
struct HttpResponse;
} // namespace velto::platform

// Uploads image bytes to the service one record describes and reports the public URL: the one
// entry point of every upload. Each call completes exactly once, on the main thread, with (URL,
// nothing), (nothing, the error) or (nothing, nothing) when the service took the image without
// giving a URL (Google Photos) or the type is not served. A call that fails before sending (a type
// not served, no bytes, a missing secret or token, a field that would change where the request
// goes) completes before it returns; otherwise later. The engine may be let go right after a call:
// pending requests keep it alive until they complete.
//
// Made with create() (it must be owned by a shared pointer). One engine serves any number of
// concurrent uploads; Google Photos uploads wait in a queue while this engine fetches the access
// token, which the process-wide token cache then keeps for 1800 seconds.
//
// Threading: main thread only.
class QMRImagesUploadManager : public ImageUploader, public std::enable_shared_from_this<QMRImagesUploadManager>
{
public:
    using CompletionHandler =
        std::function<void(const std::optional<QString> &url, const std::optional<UploadError> &error)>;

    // What the engine talks through; null members take the application's shared ones. Tests give
    // a fixed clock and their own cache.
    struct Environment
    {
        velto::platform::HttpClient *http = nullptr;
        const velto::platform::Clock *clock = nullptr;
        QMRCache *cache = nullptr;
        velto::platform::ServiceHosts *hosts = nullptr;
    };

    // The application's Google OAuth client, a setting of the OAuth sign-in (none is built in).
    struct GoogleClient
    {
        QString clientId;
        QString clientSecret; // sent only when set
    };
    static void setGoogleClientProvider(std::function<GoogleClient()> provider);
    // The registered client; empty fields when none is registered.
    static GoogleClient googleClient();

    static constexpr qint64 kGoogleTokenLifetime = 1800;
    static constexpr qint64 kQiniuTokenLifetime = 43200;
    static inline const QByteArray kBoundary = "0xKhTmLbOuNdArY";

    static std::shared_ptr<QMRImagesUploadManager> initWithServiceItem(QMRImagesUploadServiceItemPtr item);
    static std::shared_ptr<QMRImagesUploadManager> initWithServiceItem(QMRImagesUploadServiceItemPtr item,
                                                                      Environment environment);

    QMRImagesUploadServiceItemPtr serviceItem() const { return m_serviceItem; }

    void uploadImageWithData(const QByteArray &data, const QString &fileName, CompletionHandler completionHandler);
    // ImageUploader: the same upload, the error as its text.
    void uploadImage(const QByteArray &bytes, const QString &fileName, Completion completion) override;

    void cacheTokenItemWithKey(const QString &key, const QString &val, qint64 second);
    std::optional<QString> fetchTokenItemWithKey(const QString &key);
    // The JSON value the bytes hold (an object as QVariantMap, an array as QVariantList); an
    // invalid value for no bytes or no JSON.
    static QVariant responseDataWithNSData(const QByteArray &data);

    static QList<QMRStorageAreaOption> fetchAliyunCOSStogreAreaData();
    static QList<QMRStorageAreaOption> fetchTencenCOSStogreAreaData();
    static QList<QMRStorageAreaOption> fetchStogreAreaDataByAreaString(const QString &text);

    // The Qiniu upload token for the file; `fileKey` gets the object key. The policy's scope is
    // the bucket alone (insert-only: an existing object is never overwritten).
    static QString generateQiniuTokenWithServiceItem(const QMRImagesUploadServiceItem &item, const QString &fileName,
                                                     QString *fileKey, const velto::platform::Clock &clock);
    // The token "AccessKey:sign:encodedPolicy" of a put policy's JSON text.
    static QString qiniuTokenWithPolicy(const QString &accessKey, const QString &secretKey, const QByteArray &policy);

    // The object-key template expanded for the file name on `today` with the random number.
    static QString expandKeyTemplate(const QString &keyTemplate, const QString &fileName, const QDate &today,
                                     qint64 random);
    // The file name with its base turned into a URL slug of at most 50 characters (an empty slug
    // becomes `fallback`) and its extension put back.
    static QString slugFileName(const QString &fileName, const QString &fallback);
    // The first string met walking the key path ("data/url") through the JSON value; empty when
    // none is met.
    static QString valueAtKeyPath(const QVariant &json, const QString &keyPath);
    // The object key with "-{random}" before its extension: the name of a second try when the
    // store refused to overwrite an existing object.
    static QString keyWithRandomSuffix(const QString &key, qint64 random);
    // The Code and Message elements of an XML error body; nothing when the body is empty or no XML.
    static std::optional<QVariantMap> xmlDictionary(const QByteArray &body);

    // The multipart body of the custom form and S.EE (boundary kBoundary).
    static QByteArray customFormBody(const QMRImagesUploadServiceItem &item, const QByteArray &data,
                                     const QString &fileName);
    static QByteArray smmsBody(const QByteArray &data, const QString &fileName);

private:
    QMRImagesUploadManager(QMRImagesUploadServiceItemPtr item, Environment environment);

    struct WaitingUpload
    {
        QByteArray data;
        QString fileName;
        CompletionHandler handler;
    };

    const velto::platform::Clock &clock() const;
    QDate today() const;
    qint64 nowSeconds() const;

    // Token and form schemes.
    void fetchGooglePhotosTokenWithCompletion(std::function<void(const std::optional<QString> &,
                                                                 const std::optional<UploadError> &)> completion);
    void uploadToGooglePhotos(const QByteArray &data, const QString &fileName, CompletionHandler completion);
    void doUploadImagesToGooglePhotosWithToken(const QString &token, const QByteArray &data, const QString &fileName,
                                               CompletionHandler completion);
    void doUploadImagesToImgurWithToken(const QString &token, const QByteArray &data, const QString &fileName,
                                        CompletionHandler completion);
    void uploadImagesToCustomWithData(const QByteArray &data, const QString &fileName, CompletionHandler completion);
    void uploadImagesToSMMSWithData(const QByteArray &data, const QString &fileName, CompletionHandler completion);
    void uploadImagesToQiniuWithData(const QByteArray &data, const QString &fileName, CompletionHandler completion);
    void uploadImagesToUPYunWithData(const QByteArray &data, const QString &fileName, CompletionHandler completion);

    // Signed object-store schemes.
    void uploadImagesToTencenCOSWithData(const QByteArray &data, const QString &fileName,
                                         CompletionHandler completion);
    void uploadImagesToAmazonS3LikeWithData(const QByteArray &data, const QString &fileName,
                                            CompletionHandler completion);
    // The object key of the signed stores for the file name.
    QString objectKeyForFileName(const QString &fileName) const;
    void putCosObject(const QByteArray &data, const QString &key, bool retried, CompletionHandler completion);
    void putS3LikeObject(const QByteArray &data, const QString &fileName, const QString &key, bool retried,
                         CompletionHandler completion);
    // The signed PUT of the S3-like store for the key; nothing (and the error) when a field is
    // not valid.
    std::optional<velto::platform::HttpRequest> s3LikeRequest(const QByteArray &data, const QString &fileName,
                                                             const QString &key, UploadError *error) const;

    void start(const std::shared_ptr<QMRDataTask> &task);

    QMRImagesUploadServiceItemPtr m_serviceItem;
    Environment m_environment;
    QString m_servicePassword;
    bool m_isFetchingToken = false;
    QList<WaitingUpload> m_waitForUploadItems;
};
