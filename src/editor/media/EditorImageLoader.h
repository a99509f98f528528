#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

// Fetches, decodes and caches the pictures shown inside the editor text: web addresses through
// the network (time limit, redirect limit, size cap), local files with QImageReader (first frame
// only; WebP and HEIC through the application's own decoders), large pictures scaled down. Work
// runs off the main thread; completions run on the main thread while their context lives.
//
// Pictures are cached by URL (a local file also by its size and modification time, so a changed
// file is read again). A web address that failed is not asked again unless the load says so.
class EditorImageLoader
{
public:
    enum Option : unsigned {
        DecodeFirstFrameOnly = 0x1,
        ScaleDownLargeImages = 0x2,
        RetryFailed = 0x4,
        RefreshCached = 0x8,
    };
    // Pictures with more pixels than this are scaled down to it, keeping their shape.
    static constexpr qint64 kMaxPixels = 4096LL * 4096LL;

    // The picture (null on failure) and the reason of a failure.
    using Completion = std::function<void(const QImage &image, const QString &error)>;

    static EditorImageLoader &shared();

    void loadImageWithURL(const QUrl &url, unsigned options, QObject *context, Completion completion);
    // Decodes picture bytes (the loader's decoders), scaled down when large.
    static QImage decodeImage(const QByteArray &data, bool scaleDown = true);
    void clearCache();

private:
    EditorImageLoader();
    QString cacheKey(const QUrl &url) const;

    QCache<QString, QImage> m_cache;
    QSet<QString> m_failed;
};
