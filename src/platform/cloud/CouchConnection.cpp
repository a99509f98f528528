#include "platform/cloud/CouchConnection.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QEventLoop>
#include <QSemaphore>
#include <QThread>

#include <memory>

namespace velto::platform::cloud {

namespace {

struct Exchange
{
    QSemaphore done;
    HttpResponse response;
    std::optional<HttpError> error;
};

} // namespace

CouchConnection::CouchConnection(CouchAccount account, std::chrono::milliseconds timeout, HttpClient *http)
    : m_account(std::move(account))
    , m_timeout(timeout)
    , m_http(http ? http : &HttpClient::shared())
{
}

QUrl CouchConnection::url(const QStringList &path, const QUrlQuery &query) const
{
    QByteArray encoded = m_account.serverUrl.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                             .toEncoded();
    while (encoded.endsWith('/'))
        encoded.chop(1);
    for (const QString &segment : path)
        encoded += '/' + QUrl::toPercentEncoding(segment);
    QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

CouchResult CouchConnection::request(const QByteArray &method, const QStringList &path, const QUrlQuery &query,
                                     const std::optional<QJsonDocument> &body, CouchFailure::Subject subject) const
{
    CouchResult result;
    if (m_shutDown) {
        result.failure = CouchFailure{CloudError(CloudErrorCode::NetworkFailure), std::nullopt};
        return result;
    }

    HttpRequest request;
    request.method = method;
    request.url = url(path, query);
    request.timeout = m_timeout;
    request.setHeader("Accept", "application/json");
    if (!m_account.userName.isEmpty()) {
        const QByteArray pair = m_account.userName.toUtf8() + ':' + m_account.secret.toUtf8();
        request.setHeader("Authorization", "Basic " + pair.toBase64());
    }
    if (body)
        request.body = HttpBody::json(*body);

    const auto exchange = std::make_shared<Exchange>();
    m_http->send(request, m_http, [exchange](const HttpResponse &response, const std::optional<HttpError> &error) {
        exchange->response = response;
        exchange->error = error;
        exchange->done.release();
    });
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        QEventLoop loop;
        while (!exchange->done.tryAcquire())
            loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
    } else {
        exchange->done.acquire();
    }

    result.response = exchange->response;
    result.failure = CouchFailure::from(result.response, exchange->error, subject);
    if (result.failure)
        return result;
    QJsonParseError parseError;
    result.json = QJsonDocument::fromJson(result.response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || result.json.isNull())
        result.failure = CouchFailure::malformedAnswer(QStringLiteral("the answer is not JSON"));
    return result;
}

std::pair<CloudAccountStatus, CloudError> CouchConnection::accountStatus() const
{
    return accountStatusFrom(request("GET", {QStringLiteral("_session")}), m_account.userName);
}

std::pair<CloudAccountStatus, CloudError> CouchConnection::accountStatusFrom(const CouchResult &session,
                                                                             const QString &userName)
{
    const CloudError refused(CloudErrorCode::NotAuthenticated,
                             QStringLiteral("The cloud server did not accept the user name and password."));
    if (session.failure) {
        const CloudErrorCode code = session.failure->error.code();
        if (code == CloudErrorCode::NotAuthenticated || code == CloudErrorCode::PermissionFailure)
            return {CloudAccountStatus::NoAccount, refused};
        return {CloudAccountStatus::CouldNotDetermine, session.failure->error};
    }
    const QJsonValue context = session.json.object().value(QLatin1String("userCtx"));
    const QJsonValue name = context.toObject().value(QLatin1String("name"));
    const QJsonValue roles = context.toObject().value(QLatin1String("roles"));
    if (!context.isObject() || !(name.isString() || name.isNull()) || !roles.isArray())
        return {CloudAccountStatus::CouldNotDetermine,
                CouchFailure::malformedAnswer(QStringLiteral("the session has no user context")).error};
    if (name.isString() && !userName.isEmpty() && name.toString() == userName)
        return {CloudAccountStatus::Available, {}};
    if (roles.toArray().contains(QJsonValue(QStringLiteral("_admin"))))
        return {CloudAccountStatus::Available, {}};
    return {CloudAccountStatus::NoAccount, refused};
}

} // namespace velto::platform::cloud
