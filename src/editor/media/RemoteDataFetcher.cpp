/*
 * Chooses one of three routes by the URL's scheme: a background read for local files, a network
 * request for http and https, and an error for the rest. The routes share one closure that
 * delivers the result, so the check on the context is made in a single place.
 */
#include "editor/media/RemoteDataFetcher.h"

#include "platform/Dispatch.h"
#include "platform/Localization.h"
#include "platform/RegularFiles.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

using velto::platform::localizedString;

QNetworkAccessManager &RemoteDataFetcher::network()
{
    // Made once and never deleted. A network manager belongs to the thread that creates it, so web
    // fetches have to start on the main thread.
    static auto *manager = new QNetworkAccessManager();
    return *manager;
}

void RemoteDataFetcher::fetch(const QUrl &url, QObject *context, Completion completion)
{
    QPointer<QObject> guard(context);
    auto finish = [guard, completion](const QByteArray &data, const QString &error) {
        // Tested when the result arrives, since the context may have been destroyed during the
        // transfer.
        if (guard)
            completion(data, error);
    };
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        velto::platform::Dispatch::globalAsync([path, finish] {
            // Regular files only, within the cap: a pipe or a link to a device fails at once.
            QString error;
            const QByteArray data =
                velto::platform::RegularFiles::read(path, &error, kMaxBytes).value_or(QByteArray());
            velto::platform::Dispatch::mainAsync([finish, data, error] { finish(data, error); });
        });
        return;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        velto::platform::Dispatch::mainAsync(
            [finish, url] { finish({}, localizedString("Unsupported address: %1").arg(url.toString())); });
        return;
    }
    QNetworkRequest request(url);
    // Follows a redirect from http to https but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(kTimeoutMs);
    QNetworkReply *reply = network().get(request);
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 received, qint64 total) {
        // The total is -1 when the server names no length, so the bytes received are checked as
        // well.
        if (received > kMaxBytes || total > kMaxBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, finish, tooLarge] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // abort() itself emits finished with a cancel error, so the flag is set before it and
        // tested ahead of the general error.
        if (*tooLarge) {
            finish({}, localizedString("The download is too large."));
        } else if (reply->error() != QNetworkReply::NoError) {
            finish({}, reply->errorString());
        } else if (status >= 400) {
            finish({}, localizedString("The server answered %1.").arg(status));
        } else {
            finish(reply->readAll(), QString());
        }
    });
}
