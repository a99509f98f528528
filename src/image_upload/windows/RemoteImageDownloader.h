#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkDiskCache;
class QNetworkReply;

// Fetches pictures from the web for a document, within bounds: http(s) only, a few at once, a
// time limit per picture, a size cap, a few redirects that stay on http(s). A picture counts only
// with a 2xx status and bytes that decode as an image (or an SVG document by its root element).
// Answers are kept in a disk cache under the user's cache folder, so a picture the list has shown
// is not fetched a second time.
//
// Main thread only; completions run on the main thread, never inside fetch().
class RemoteImageDownloader : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        int maxConcurrent = 4;
        int timeoutMs = 30000;
        qint64 maxBytes = 20LL * 1024 * 1024;
        int maxRedirects = 5;
    };
    // The bytes, or empty bytes and why they were refused.
    using Completion = std::function<void(const QByteArray &data, const QString &error)>;

    explicit RemoteImageDownloader(QObject *parent = nullptr);
    ~RemoteImageDownloader() override;

    // The process's limits and cache folder (tests shorten and move them).
    static Limits &limits();
    static void setCacheDirectory(const QString &folder);
    static QString cacheDirectory();

    void fetch(const QUrl &url, Completion completion);
    // Cached bytes of the URL that decode as a picture; nothing when none are kept.
    std::optional<QByteArray> cachedBytes(const QUrl &url) const;
    // Fetches still running or waiting.
    int pendingCount() const { return int(m_waiting.size()) + m_running; }

    // Why the bytes are no picture; empty when they are one.
    static QString imageBytesError(const QByteArray &data);
    // The file extension for picture bytes ("svg" for an SVG document).
    static QString fileExtensionOfImageBytes(const QByteArray &data);

private:
    struct Job
    {
        QUrl url;
        Completion completion;
    };
    void startNext();
    void finish(QNetworkReply *reply, const Completion &completion, const QByteArray &data, const QString &error);

    QNetworkAccessManager *m_network = nullptr;
    QNetworkDiskCache *m_cache = nullptr;
    QList<Job> m_waiting;
    int m_running = 0;
};
