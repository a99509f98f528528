/*
 * Downloads one image synchronously by running a private event loop until the reply finishes, the
 * timer fires or the size limit is passed, then returns the bytes if status, declared type and
 * length all pass; otherwise the answer is nullopt.
 */
#include "export/epub/EpubRemoteImages.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

std::optional<QByteArray> EpubRemoteImages::fetch(const QUrl &url, int timeoutMs, qint64 maxBytes)
{
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return std::nullopt;
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // Redirects are followed up to five times, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool tooLarge = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        // The total is -1 while no length is known, so the received count has to be checked too.
        if (received > maxBytes || total > maxBytes) {
            tooLarge = true;
            loop.quit();
        }
    });
    timer.start(timeoutMs);
    loop.exec();
    std::optional<QByteArray> result;
    // After a time-out the reply is still unfinished, which leaves the result empty.
    if (reply->isFinished() && !tooLarge && reply->error() == QNetworkReply::NoError) {
        const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString().trimmed().toLower();
        const QByteArray data = reply->readAll();
        if (type.startsWith(QLatin1String("image/")) && !data.isEmpty() && data.size() <= maxBytes)
            result = data;
    }
    reply->abort();
    delete reply;
    return result;
}
