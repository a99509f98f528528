/*
 * Downloads pictures over http(s) through one network manager backed by a disk cache, and hands
 * each caller either usable image bytes or a localized reason for the refusal. A request waits in
 * a queue until the event loop runs the starter, which opens requests while slots are free.
 * Redirect, size and time checks can abort a running request; its finished handler then judges
 * refusal, status, network error and content in that order. Ending a request frees its slot and
 * posts the starter again, so the queue drains itself.
 */
#include "image_upload/windows/RemoteImageDownloader.h"

#include "foundation/data/QMRData.h"
#include "foundation/helpers/ImageHelpers.h"
#include "foundation/platform/QMRPlatform.h"
#include "platform/Localization.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QXmlStreamReader>

using velto::platform::localizedString;

namespace {

QString &cacheFolder()
{
    static QString folder;
    return folder;
}

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The first start element decides, so a prolog or comments before the root do not matter. Bytes
// that are not XML put the reader in an error state, which makes atEnd() true and ends the loop
// with false.
bool isSvgDocument(const QByteArray &data)
{
    QXmlStreamReader reader(data);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            return reader.name().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0;
    }
    return false;
}

} // namespace

RemoteImageDownloader::Limits &RemoteImageDownloader::limits()
{
    static Limits value;
    return value;
}

// The constructor reads the folder once, so this affects only downloaders created afterwards. An
// empty folder brings the default back.
void RemoteImageDownloader::setCacheDirectory(const QString &folder)
{
    cacheFolder() = folder;
}

QString RemoteImageDownloader::cacheDirectory()
{
    if (!cacheFolder().isEmpty())
        return cacheFolder();
    return QDir(QMRData::applicationCacheDirURL().toLocalFile()).filePath(QStringLiteral("RemoteImages"));
}

RemoteImageDownloader::RemoteImageDownloader(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)), m_cache(new QNetworkDiskCache(this))
{
    m_cache->setCacheDirectory(cacheDirectory());
    m_network->setCache(m_cache);
}

RemoteImageDownloader::~RemoteImageDownloader() = default;

QString RemoteImageDownloader::imageBytesError(const QByteArray &data)
{
    if (data.isEmpty())
        return localizedString("The server sent no data.");
    // SVG is tested first and accepted by its root element alone, without going through the image
    // decoder.
    if (isSvgDocument(data))
        return {};
    if (qmr::image::decodeImageData(data).isNull())
        return localizedString("The server sent no picture.");
    return {};
}

QString RemoteImageDownloader::fileExtensionOfImageBytes(const QByteArray &data)
{
    if (isSvgDocument(data))
        return QStringLiteral("svg");
    return QMRPlatform::imageFileExtWithData(data);
}

std::optional<QByteArray> RemoteImageDownloader::cachedBytes(const QUrl &url) const
{
    // The cache hands over ownership of the device it returns, hence the unique_ptr.
    std::unique_ptr<QIODevice> device(m_cache->data(url));
    if (!device)
        return std::nullopt;
    const QByteArray data = device->readAll();
    // The network layer stores answers before their content is judged here, so a cached web page
    // or empty body has to be filtered out again.
    if (!imageBytesError(data).isEmpty())
        return std::nullopt;
    return data;
}

void RemoteImageDownloader::fetch(const QUrl &url, Completion completion)
{
    if (!url.isValid() || !isWebScheme(url)) {
        // Posted rather than called, so the caller sees the same order of events as for a real
        // download. This request never enters the queue or the pending count.
        QTimer::singleShot(0, this, [completion] { completion({}, localizedString("Only web addresses are downloaded.")); });
        return;
    }
    m_waiting.append({url, std::move(completion)});
    QTimer::singleShot(0, this, &RemoteImageDownloader::startNext);
}

void RemoteImageDownloader::startNext()
{
    // With a limit of 4 and 6 jobs waiting, four start now and two stay queued until finish()
    // lowers the running count.
    while (m_running < limits().maxConcurrent && !m_waiting.isEmpty()) {
        const Job job = m_waiting.takeFirst();
        QNetworkRequest request(job.url);
        // Under this policy a redirect is followed only once redirectAllowed() is emitted, which
        // the handler below does for web schemes.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setMaximumRedirectsAllowed(limits().maxRedirects);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
        QNetworkReply *reply = m_network->get(request);
        ++m_running;
        // Shared by the handlers of this one reply. The reason must be set before abort(), because
        // abort() emits finished() and that handler reads it.
        auto refusal = std::make_shared<QString>();
        const qint64 cap = limits().maxBytes;
        connect(reply, &QNetworkReply::redirected, reply, [reply, refusal](const QUrl &target) {
            if (isWebScheme(target)) {
                Q_EMIT reply->redirectAllowed();
                return;
            }
            *refusal = localizedString("The server redirected to an address that is not a web address.");
            reply->abort();
        });
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply, refusal, cap](qint64 received, qint64 total) {
            // The total is -1 while the size is unknown, so the received count is checked too. A
            // picture of exactly the cap passes.
            if (received > cap || total > cap) {
                *refusal = localizedString("The picture is larger than %1 MB.").arg(cap / (1024 * 1024));
                reply->abort();
            }
        });
        // Runs from the start of the request across redirects and the whole transfer, and progress
        // does not restart it. As a child of the reply it goes away with it.
        auto *timer = new QTimer(reply);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, reply, [reply, refusal] {
            *refusal = localizedString("The server did not answer in time.");
            reply->abort();
        });
        timer->start(limits().timeoutMs);
        const Completion completion = job.completion;
        connect(reply, &QNetworkReply::finished, this, [this, reply, refusal, completion] {
            if (!refusal->isEmpty()) {
                finish(reply, completion, {}, *refusal);
                return;
            }
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Status 0 means no HTTP answer arrived, so it falls through to let the network error
            // below give the more precise reason.
            if (status != 0 && (status < 200 || status > 299)) {
                finish(reply, completion, {}, localizedString("The server answered with status %1.").arg(status));
                return;
            }
            if (reply->error() != QNetworkReply::NoError) {
                finish(reply, completion, {}, reply->errorString());
                return;
            }
            if (status == 0) {
                finish(reply, completion, {}, localizedString("The server answered with status %1.").arg(status));
                return;
            }
            const QByteArray data = reply->readAll();
            const QString error = imageBytesError(data);
            finish(reply, completion, error.isEmpty() ? data : QByteArray(), error);
        });
    }
}

void RemoteImageDownloader::finish(QNetworkReply *reply, const Completion &completion, const QByteArray &data,
                                   const QString &error)
{
    // Deferred because this runs inside the reply's own finished() signal.
    reply->deleteLater();
    --m_running;
    QTimer::singleShot(0, this, &RemoteImageDownloader::startNext);
    // Called last, when the slot is already free, so pendingCount() no longer includes this
    // picture when the caller asks.
    completion(data, error);
}
