/*
 * Loads pictures by URL, decodes them away from the main thread and keeps them in a cache limited
 * by bytes. A request is answered from the cache, then from the record of failed URLs, and only
 * then by a fetch. A single closure records the outcome of a fetch before calling the completion,
 * so later requests profit even if this caller is gone. Answers that need no fetch are queued too,
 * so the completion never runs inside loadImageWithURL for them.
 */
#include "editor/media/EditorImageLoader.h"

#include "editor/media/RemoteDataFetcher.h"
#include "foundation/helpers/ImageHelpers.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>

#include <cmath>

using velto::platform::Dispatch;
using velto::platform::localizedString;

namespace {

QSize scaledDownSize(const QSize &size)
{
    // Multiplied in 64 bits: 50000 x 50000 is 2.5 billion, too much for an int.
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels <= EditorImageLoader::kMaxPixels || size.isEmpty())
        return size;
    // The square root spreads the reduction over both sides: at four times the limit the factor is
    // 0.5 and each side is halved. A very thin picture keeps at least 1 pixel per side.
    const double factor = std::sqrt(double(EditorImageLoader::kMaxPixels) / double(pixels));
    return QSize(qMax(1, int(size.width() * factor)), qMax(1, int(size.height() * factor)));
}

// The first frame, through Qt's readers, else through the application's decoders.
QImage readFirstFrame(const QByteArray &data, bool scaleDown)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (reader.canRead()) {
        if (scaleDown) {
            const QSize size = reader.size();
            // Set before read, so that a format able to do so can decode directly at the smaller
            // size.
            if (size.isValid() && scaledDownSize(size) != size)
                reader.setScaledSize(scaledDownSize(size));
        }
        QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    QImage image = qmr::image::decodeImageData(data);
    if (!image.isNull() && scaleDown && scaledDownSize(image.size()) != image.size())
        image = image.scaled(scaledDownSize(image.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

EditorImageLoader::EditorImageLoader()
    : m_cache(256LL * 1024 * 1024)
{
}

EditorImageLoader &EditorImageLoader::shared()
{
    static EditorImageLoader loader;
    return loader;
}

void EditorImageLoader::clearCache()
{
    m_cache.clear();
    m_failed.clear();
}

QImage EditorImageLoader::decodeImage(const QByteArray &data, bool scaleDown)
{
    return readFirstFrame(data, scaleDown);
}

// A local file's key includes its size and modification time, so an edited file misses the old
// entry and is loaded again.
QString EditorImageLoader::cacheKey(const QUrl &url) const
{
    if (!url.isLocalFile())
        return url.toString();
    const QFileInfo info(url.toLocalFile());
    return QStringLiteral("%1|%2|%3").arg(url.toString()).arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
}

void EditorImageLoader::loadImageWithURL(const QUrl &url, unsigned options, QObject *context, Completion completion)
{
    // The completion runs only while the context lives; with a null context it is never called.
    QPointer<QObject> guard(context);
    const QString key = cacheKey(url);
    if (const QImage *cached = m_cache.object(key)) {
        // Copied because the cache owns the object and may evict it before the queued call runs;
        // the copy shares the pixels.
        const QImage image = *cached;
        Dispatch::mainAsync([guard, completion, image] {
            if (guard)
                completion(image, QString());
        });
        return;
    }
    if (m_failed.contains(url.toString()) && !(options & RetryFailed)) {
        Dispatch::mainAsync([guard, completion] {
            if (guard)
                completion(QImage(), localizedString("The picture failed to load before."));
        });
        return;
    }
    const bool scaleDown = options & ScaleDownLargeImages;
    const auto deliver = [this, url, key, guard, completion](const QImage &image, const QString &error) {
        if (image.isNull()) {
            m_failed.insert(url.toString());
        } else {
            m_failed.remove(url.toString());
            const qint64 cost = qMax<qint64>(1, image.sizeInBytes());
            // QCache refuses an object that costs more than its limit, so the cost is capped: an
            // oversized picture is kept, at the price of all other entries.
            m_cache.insert(key, new QImage(image), cost > m_cache.maxCost() ? m_cache.maxCost() : cost);
        }
        if (guard)
            completion(image, error);
    };
    RemoteDataFetcher::fetch(url, context, [deliver, scaleDown](const QByteArray &data, const QString &error) {
        if (data.isEmpty()) {
            deliver(QImage(), error.isEmpty() ? localizedString("The picture is empty.") : error);
            return;
        }
        // Only the decoding leaves the main thread; the result goes back there before deliver
        // touches the cache and the failure record.
        Dispatch::globalAsync([data, scaleDown, deliver] {
            const QImage image = readFirstFrame(data, scaleDown);
            Dispatch::mainAsync([image, deliver] {
                deliver(image, image.isNull() ? localizedString("The picture could not be decoded.") : QString());
            });
        });
    });
}
