/*
 * Routes image bytes to the upload path that the service record's type selects, and holds the
 * helpers those paths share for tokens, object keys, reply parsing and region lists. Each upload's
 * handler is wrapped first, so later code may report an outcome without checking whether one was
 * already given. Google Photos uploads that arrive during a token fetch are queued in the engine
 * and released together when the fetch ends. Callbacks that outlast a call hold a shared reference
 * to the engine, so it must be owned by a shared pointer.
 */
#include "image_upload/engine/QMRImagesUploadManager.h"

#include "image_upload/engine/QMRDataTask.h"
#include "image_upload/engine/UploadServiceHosts.h"

#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/platform/QMRCache.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/Keychain.h"
#include "platform/ServiceHosts.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QXmlStreamReader>

using velto::platform::Clock;
using Item = QMRImagesUploadServiceItem;

namespace {

// A function-local static is built on first use, so a provider can be registered during static
// initialization without depending on the order of source files.
std::function<QMRImagesUploadManager::GoogleClient()> &googleClientProvider()
{
    static std::function<QMRImagesUploadManager::GoogleClient()> provider;
    return provider;
}

// The handler called at most once, whatever path reaches it.
QMRImagesUploadManager::CompletionHandler once(QMRImagesUploadManager::CompletionHandler handler)
{
    // std::function is copied as it is handed along, so the handler lives behind a shared pointer:
    // a call through one copy disarms all the others.
    auto shared = std::make_shared<QMRImagesUploadManager::CompletionHandler>(std::move(handler));
    return [shared](const std::optional<QString> &url, const std::optional<UploadError> &error) {
        if (!*shared)
            return;
        // The handler is taken out and the shared slot cleared before the call. A handler that
        // reaches this wrapper again while running then stops at the check above instead of
        // running twice.
        const auto handler = std::move(*shared);
        *shared = nullptr;
        handler(url, error);
    };
}

} // namespace

void QMRImagesUploadManager::setGoogleClientProvider(std::function<GoogleClient()> provider)
{
    googleClientProvider() = std::move(provider);
}

QMRImagesUploadManager::GoogleClient QMRImagesUploadManager::googleClient()
{
    // The provider is asked on each call, so a changed client setting is picked up without
    // registering again.
    return googleClientProvider() ? googleClientProvider()() : GoogleClient();
}

std::shared_ptr<QMRImagesUploadManager> QMRImagesUploadManager::initWithServiceItem(QMRImagesUploadServiceItemPtr item)
{
    return initWithServiceItem(std::move(item), Environment());
}

std::shared_ptr<QMRImagesUploadManager> QMRImagesUploadManager::initWithServiceItem(QMRImagesUploadServiceItemPtr item,
                                                                                   Environment environment)
{
    // The private constructor rules out make_shared. Handing the object to a shared_ptr here is
    // also what makes shared_from_this() usable later.
    return std::shared_ptr<QMRImagesUploadManager>(new QMRImagesUploadManager(std::move(item), environment));
}

// A null item is replaced by a default one, so m_serviceItem can be dereferenced without a check.
// Null environment members are filled in one by one, which lets a caller replace just the clock,
// for example.
QMRImagesUploadManager::QMRImagesUploadManager(QMRImagesUploadServiceItemPtr item, Environment environment)
    : m_serviceItem(item ? std::move(item) : std::make_shared<Item>())
    , m_environment(environment)
{
    if (!m_environment.http)
        m_environment.http = &velto::platform::HttpClient::shared();
    if (!m_environment.clock)
        m_environment.clock = &Clock::system();
    if (!m_environment.cache)
        m_environment.cache = &QMRCache::sharedInstance();
    if (!m_environment.hosts)
        m_environment.hosts = &velto::platform::ServiceHosts::shared();
    // Has to follow the host fallback above, because it registers into whichever registry was
    // chosen. It runs for each engine made.
    upload_hosts::registerDefaults(*m_environment.hosts);
}

const Clock &QMRImagesUploadManager::clock() const
{
    return *m_environment.clock;
}

QDate QMRImagesUploadManager::today() const
{
    // Converted to local time before the date is taken, so the day changes at local midnight:
    // 23:30 UTC already counts as the next day at UTC+8.
    return clock().now().toLocalTime().date();
}

qint64 QMRImagesUploadManager::nowSeconds() const
{
    return clock().now().toSecsSinceEpoch();
}

void QMRImagesUploadManager::start(const std::shared_ptr<QMRDataTask> &task)
{
    task->resume();
}

void QMRImagesUploadManager::uploadImage(const QByteArray &bytes, const QString &fileName, Completion completion)
{
    uploadImageWithData(bytes, fileName,
                        [completion = std::move(completion)](const std::optional<QString> &url,
                                                             const std::optional<UploadError> &error) {
                            // The null check belongs here: uploadImageWithData() receives this
                            // lambda, which is never empty, so its own null check cannot catch a
                            // missing completion.
                            if (!completion)
                                return;
                            completion(url, error ? std::optional<QString>(error->description) : std::nullopt);
                        });
}

void QMRImagesUploadManager::uploadImageWithData(const QByteArray &data, const QString &fileName,
                                                 CompletionHandler completionHandler)
{
    // A missing handler becomes one that does nothing, so the paths below can call it
    // unconditionally.
    CompletionHandler completion = once(completionHandler ? std::move(completionHandler)
                                                          : CompletionHandler([](const auto &, const auto &) {}));
    const quint64 type = m_serviceItem->serviceType();
    // Relies on GooglePhotos and AzureBlob being the lowest and highest served values. This test
    // comes before the empty-image test, so an unserved type with no bytes ends with neither URL
    // nor error.
    if (type < Item::GooglePhotos || type > Item::AzureBlob) {
        completion(std::nullopt, std::nullopt);
        return;
    }
    if (data.isEmpty()) {
        completion(std::nullopt, UploadError{QStringLiteral("ImagesUpload"), 400, QStringLiteral("The image is empty.")});
        return;
    }
    switch (type) {
    case Item::Imgur: {
        // The secret is read on the first Imgur upload and then kept in the engine, so a later
        // keychain change is not noticed while it is set. A failed read leaves it empty, and the
        // next upload tries again.
        if (m_servicePassword.isEmpty() && !m_serviceItem->serviceValue().isEmpty()) {
            const auto stored = velto::platform::Keychain::password(Item::kKeychainService, m_serviceItem->serviceValue());
            if (stored.ok())
                m_servicePassword = stored.secret;
        }
        if (m_servicePassword.isEmpty()) {
            completion(std::nullopt, UploadError{QStringLiteral("Imgur"), 401,
                                                 QStringLiteral("The Imgur account is not signed in.")});
            return;
        }
        doUploadImagesToImgurWithToken(m_servicePassword, data, fileName, completion);
        return;
    }
    case Item::GooglePhotos:
        uploadToGooglePhotos(data, fileName, completion);
        return;
    case Item::Custom:
        uploadImagesToCustomWithData(data, fileName, completion);
        return;
    case Item::Qiniu:
        uploadImagesToQiniuWithData(data, fileName, completion);
        return;
    case Item::UPYun:
        uploadImagesToUPYunWithData(data, fileName, completion);
        return;
    case Item::TencentCOS:
        uploadImagesToTencenCOSWithData(data, fileName, completion);
        return;
    case Item::SMMS:
        uploadImagesToSMMSWithData(data, fileName, completion);
        return;
    // Accepted types without a case of their own end up here, AzureBlob among them. A new type
    // placed inside the range is sent this way too until it gets its own case.
    default:
        uploadImagesToAmazonS3LikeWithData(data, fileName, completion);
        return;
    }
}

void QMRImagesUploadManager::uploadToGooglePhotos(const QByteArray &data, const QString &fileName,
                                                  CompletionHandler completion)
{
    // While a fetch is running the upload is only parked. The upload that starts a fetch is not in
    // the queue; its data travels in the callback below.
    if (m_isFetchingToken) {
        m_waitForUploadItems.append({data, fileName, completion});
        return;
    }
    auto self = shared_from_this();
    fetchGooglePhotosTokenWithCompletion([self, data, fileName, completion](const std::optional<QString> &token,
                                                                            const std::optional<UploadError> &error) {
        // The queue is copied and emptied before any handler runs. A handler may start another
        // upload that appends to the member list, which would disturb a loop running over it.
        const QList<WaitingUpload> waiting = self->m_waitForUploadItems;
        self->m_waitForUploadItems.clear();
        if (!token) {
            // Every upload that waited for this token ends with its error, so no batch waits forever.
            for (const WaitingUpload &upload : waiting)
                upload.handler(std::nullopt, error);
            completion(std::nullopt, error);
            return;
        }
        // The waiting uploads go first and the one that started the fetch goes last: if A starts
        // it while B and C wait, the order is B, C, A.
        for (const WaitingUpload &upload : waiting)
            self->doUploadImagesToGooglePhotosWithToken(*token, upload.data, upload.fileName, upload.handler);
        self->doUploadImagesToGooglePhotosWithToken(*token, data, fileName, completion);
    });
}

void QMRImagesUploadManager::cacheTokenItemWithKey(const QString &key, const QString &val, qint64 second)
{
    // Tests for null, not empty: an empty but non-null string is still cached, while an empty key
    // is ignored.
    if (key.isEmpty() || val.isNull())
        return;
    m_environment.cache->cacheItemWithKey(key, val, second);
}

std::optional<QString> QMRImagesUploadManager::fetchTokenItemWithKey(const QString &key)
{
    const QVariant value = m_environment.cache->fetchItemWithKey(key);
    // A cached value of another type counts as absent, so callers get either a real string or
    // nothing.
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QVariant QMRImagesUploadManager::responseDataWithNSData(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    return document.toVariant();
}

// Object keys -------------------------------------------------------------------------------

QString QMRImagesUploadManager::expandKeyTemplate(const QString &keyTemplate, const QString &fileName,
                                                  const QDate &today, qint64 random)
{
    // Only the name is parsed; the file need not exist. The suffix is the text after the last dot,
    // so "a.tar.gz" splits into "a.tar" and "gz".
    const QFileInfo info(fileName);
    const QString extension = info.suffix();
    QString base = fileName;
    // A name ending in a dot has an empty suffix, but the dot must still go: "photo." loses 0 + 1
    // characters and becomes "photo".
    if (!extension.isEmpty() || fileName.endsWith(QLatin1Char('.')))
        base.chop(extension.size() + 1);

    // The C locale keeps the digits plain ASCII whatever the user's language, since they become
    // part of an object key.
    QStringList parts = today.isValid() ? QLocale::c().toString(today, QStringLiteral("yyyy-MM-dd")).split(QLatin1Char('-'))
                                        : QStringList();
    // Guarantees three parts, so the indexing below stays in range even for an invalid date.
    if (parts.size() != 3)
        parts = {QStringLiteral("2019"), QStringLiteral("01"), QStringLiteral("01")};
    // On a March day, "{mon}/{filename}-{random}{.suffix}" with "cat.png" and 42 becomes
    // "03/cat-42.png". Unknown placeholders stay in the key as written.
    QString key = keyTemplate;
    key.replace(QLatin1String("{year}"), parts[0]);
    key.replace(QLatin1String("{mon}"), parts[1]);
    key.replace(QLatin1String("{day}"), parts[2]);
    key.replace(QLatin1String("{filename}"), base);
    key.replace(QLatin1String("{random}"), QString::number(random));
    key.replace(QLatin1String("{.suffix}"), QLatin1Char('.') + extension);
    return key;
}

QString QMRImagesUploadManager::slugFileName(const QString &fileName, const QString &fallback)
{
    const QFileInfo info(fileName);
    const QString extension = info.suffix();
    QString base = fileName;
    if (!extension.isEmpty())
        base.chop(extension.size() + 1);
    // The limit covers the base alone, so a full slug with ".png" comes to 54 characters. The
    // fallback and the extension are used as given, without being slugged.
    QString slug = qmr::string::stringByReturnURLStyleStringWithMaxLength(base, 50);
    if (slug.isEmpty())
        slug = fallback;
    return extension.isEmpty() ? slug : slug + QLatin1Char('.') + extension;
}

QString QMRImagesUploadManager::keyWithRandomSuffix(const QString &key, qint64 random)
{
    const int slash = key.lastIndexOf(QLatin1Char('/'));
    const int dot = key.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QStringLiteral("-%1").arg(random);
    // The dot must lie in the last path segment and not begin it. With 7, "img/cat.png" becomes
    // "img/cat-7.png", while "a.b/cat" becomes "a.b/cat-7" and "img/.env" becomes "img/.env-7".
    // Without a slash, slash is -1 and the same test holds.
    if (dot > slash + 1)
        return key.left(dot) + suffix + key.mid(dot);
    return key + suffix;
}

QString QMRImagesUploadManager::valueAtKeyPath(const QVariant &json, const QString &keyPath)
{
    if (keyPath.isEmpty() || json.typeId() != QMetaType::QVariantMap)
        return QString();
    QVariantMap current = json.toMap();
    // A segment that is missing, or is neither object nor string, is skipped and the walk stays at
    // the same object. A string ends the walk even when segments remain: "data/url" on an object
    // whose "data" is "x" returns "x". Numbers are not converted.
    for (const QString &segment : keyPath.split(QLatin1Char('/'))) {
        const QVariant value = current.value(segment);
        if (value.typeId() == QMetaType::QVariantMap)
            current = value.toMap();
        else if (value.typeId() == QMetaType::QString)
            return value.toString();
    }
    return QString();
}

std::optional<QVariantMap> QMRImagesUploadManager::xmlDictionary(const QByteArray &body)
{
    if (body.trimmed().isEmpty())
        return std::nullopt;
    QXmlStreamReader reader(body);
    QVariantMap map;
    int depth = 0;
    bool sawRoot = false;
    QString element;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            sawRoot = true;
            // Only direct children of the root (depth 2) are collected. An Error root with a Code
            // child holding "NoSuchKey" gives Code = "NoSuchKey"; elements nested deeper are
            // ignored.
            element = depth == 2 ? reader.name().toString() : QString();
        } else if (reader.isEndElement()) {
            --depth;
            element.clear();
        } else if (reader.isCharacters() && !element.isEmpty()) {
            // Appends because the reader may deliver one element's text in several pieces.
            // Siblings with the same name are joined as well, and an element without text gets no
            // entry.
            map.insert(element, map.value(element).toString() + reader.text().toString());
        }
    }
    // A parse error anywhere discards the pairs gathered so far, so a truncated body never yields
    // a partial map.
    if (reader.hasError() || !sawRoot)
        return std::nullopt;
    return map;
}

// Region lists ------------------------------------------------------------------------------

QList<QMRStorageAreaOption> QMRImagesUploadManager::fetchAliyunCOSStogreAreaData()
{
    // Each row holds the region's value first and its display name second. Options come back in
    // row order, so moving a row moves the option.
    static const char16_t *const table[][2] = {
        {u"oss-cn-hangzhou", u"华东1（杭州）"},
        {u"oss-cn-shanghai", u"华东2（上海）"},
        {u"oss-cn-qingdao", u"华北1（青岛）"},
        {u"oss-cn-beijing", u"华北2（北京）"},
        {u"oss-cn-zhangjiakou", u"华北3（张家口）"},
        {u"oss-cn-huhehaote", u"华北5（呼和浩特）"},
        {u"oss-cn-wulanchabu", u"华北6（乌兰察布）"},
        {u"oss-cn-shenzhen", u"华南1（深圳）"},
        {u"oss-cn-heyuan", u"华南2（河源）"},
        {u"oss-cn-guangzhou", u"华南3（广州）"},
        {u"oss-cn-chengdu", u"西南1（成都）"},
        {u"oss-cn-hongkong", u"中国（香港）"},
        {u"oss-cn-hangzhou-finance-1", u"华东1 金融云"},
        {u"oss-cn-shanghai-finance-1", u"华东2 金融云"},
        {u"oss-cn-shenzhen-finance-1", u"华南1 金融云"},
        {u"oss-cn-beijing-finance-1", u"华北2 金融云（邀测）"},
        {u"oss-cn-north-2-gov-1", u"华北2 阿里政务云1"},
        {u"oss-ap-southeast-1", u"新加坡"},
        {u"oss-ap-southeast-2", u"澳大利亚（悉尼）"},
        {u"oss-ap-southeast-3", u"马来西亚（吉隆坡）"},
        {u"oss-ap-southeast-5", u"印度尼西亚（雅加达）"},
        {u"oss-ap-northeast-1", u"日本（东京）"},
        {u"oss-ap-south-1", u"印度（孟买）"},
        {u"oss-eu-central-1", u"德国（法兰克福）"},
        {u"oss-eu-west-1", u"英国（伦敦）"},
        {u"oss-us-west-1", u"美国（硅谷）"},
        {u"oss-us-east-1", u"美国（弗吉尼亚）"},
        {u"oss-me-east-1", u"阿联酋（迪拜）"},
        {u"oss-ap-southeast-6", u"菲律宾（马尼拉）"},
        {u"oss-me-central-1", u"沙特（利雅得-合作伙伴运营）"},
        {u"oss-ap-northeast-2", u"韩国（首尔）"},
    };
    QList<QMRStorageAreaOption> options;
    for (const auto &entry : table)
        options.append(QMRStorageAreaOption::formOptionsObjectWithValue(QString::fromUtf16(entry[0]),
                                                                        QString::fromUtf16(entry[1])));
    return options;
}

QList<QMRStorageAreaOption> QMRImagesUploadManager::fetchTencenCOSStogreAreaData()
{
    // Same column order as the Aliyun table: value, then display name.
    static const char16_t *const table[][2] = {
        {u"ap-beijing", u"北京"},
        {u"ap-nanjing", u"南京"},
        {u"ap-shanghai", u"上海（华东）"},
        {u"ap-guangzhou", u"广州（华南）"},
        {u"ap-chengdu", u"成都（西南）"},
        {u"ap-chongqing", u"重庆"},
        {u"ap-shenzhen-fsi", u"深圳金融"},
        {u"ap-shanghai-fsi", u"上海金融"},
        {u"ap-beijing-fsi", u"北京金融"},
        {u"ap-beijing-1", u"北京一区"},
        {u"ap-hongkong", u"中国香港"},
        {u"ap-singapore", u"新加坡"},
        {u"ap-mumbai", u"孟买"},
        {u"ap-seoul", u"首尔"},
        {u"ap-bangkok", u"曼谷"},
        {u"ap-tokyo", u"东京"},
        {u"na-siliconvalley", u"硅谷"},
        {u"na-ashburn", u"弗吉尼亚"},
        {u"na-toronto", u"多伦多"},
        {u"eu-frankfurt", u"法兰克福"},
        {u"eu-moscow", u"莫斯科"},
    };
    QList<QMRStorageAreaOption> options;
    for (const auto &entry : table)
        options.append(QMRStorageAreaOption::formOptionsObjectWithValue(QString::fromUtf16(entry[0]),
                                                                        QString::fromUtf16(entry[1])));
    return options;
}

QList<QMRStorageAreaOption> QMRImagesUploadManager::fetchStogreAreaDataByAreaString(const QString &text)
{
    QList<QMRStorageAreaOption> options;
    // Expects "name:value" pairs separated by bars: "Tokyo:ap-1|Osaka:ap-2" gives two options with
    // the values "ap-1" and "ap-2".
    for (const QString &piece : text.split(QLatin1Char('|'))) {
        const QStringList parts = piece.split(QLatin1Char(':'));
        // A piece without exactly one colon is dropped and the rest are kept, so empty text gives
        // an empty list and a value cannot itself contain a colon.
        if (parts.size() != 2)
            continue;
        // The text puts the name first but the option takes the value first, hence last() before
        // first(). Spaces around either part are removed.
        options.append(QMRStorageAreaOption::formOptionsObjectWithValue(parts.last().trimmed(), parts.first().trimmed()));
    }
    return options;
}
