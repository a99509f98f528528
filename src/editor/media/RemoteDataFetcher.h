#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

// Reads the bytes a URL names without blocking the main thread: web addresses through the
// network (a time limit, at most five redirects, a size cap), local files on a background
// thread (the same cap). The completion runs on the main thread with the bytes, or with empty
// bytes and the reason; it is not called once `context` is gone.
class RemoteDataFetcher
{
public:
    static constexpr int kTimeoutMs = 20000;
    static constexpr int kMaxRedirects = 5;
    static constexpr qint64 kMaxBytes = 64LL * 1024 * 1024;

    using Completion = std::function<void(const QByteArray &data, const QString &error)>;

    static void fetch(const QUrl &url, QObject *context, Completion completion);
    // The network manager of the main thread's fetches (made on first use).
    static QNetworkAccessManager &network();
};
