/*
 * Turns a method, a path and an optional body into an authenticated HTTP request and blocks the
 * caller until an outcome is there. Each send registers an exchange that the HTTP callback and
 * shutdown race to finish, and the caller waits on its semaphore. JSON requests and the account
 * check are layers over that one send, and failures come back inside the result. Once shutdown has
 * run, further sends are refused.
 */
#include "platform/cloud/CouchConnection.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QEventLoop>
#include <QSemaphore>
#include <QThread>

#include <memory>

namespace velto::platform::cloud {

// One request under way: its answer, handed over once by whichever comes first, the answer or
// the shutdown.
struct CouchConnection::Exchange
{
    QSemaphore done;
    QMutex mutex; // guards the fields below
    bool finished = false;
    HttpResponse response;
    std::optional<HttpError> error;

    // The first call wins and later ones change nothing, so the semaphore is released once. The
    // fields are stored before the release, so the woken waiter finds them complete.
    void finish(const HttpResponse &answer, const std::optional<HttpError> &failure)
    {
        {
            QMutexLocker lock(&mutex);
            if (finished)
                return;
            finished = true;
            response = answer;
            error = failure;
        }
        done.release();
    }
};

CouchConnection::CouchConnection(CouchAccount account, std::chrono::milliseconds timeout, HttpClient *http)
    : m_account(std::move(account))
    , m_timeout(timeout)
    , m_http(http ? http : &HttpClient::shared())
{
}

// Each segment is percent-encoded on its own, so a slash inside a name does not split it: base
// path "/couch/" with segment "a/b" gives "/couch/a%2Fb". User info is stripped from the base;
// credentials travel in the header instead.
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

CouchConnection::~CouchConnection()
{
    shutdown();
}

void CouchConnection::shutdown()
{
    // Set before the list is taken: a concurrent send either has its exchange in the list already
    // or sees the flag under the mutex and refuses. The other order would let an exchange slip in
    // and miss its cancellation.
    m_shutDown = true;
    std::vector<std::weak_ptr<Exchange>> pending;
    {
        QMutexLocker lock(&m_mutex);
        pending.swap(m_pending);
    }
    HttpError cancelled;
    cancelled.code = HttpError::Cancelled;
    for (const std::weak_ptr<Exchange> &weak : pending)
        if (const std::shared_ptr<Exchange> exchange = weak.lock())
            exchange->finish(HttpResponse(), cancelled);
}

CouchResult CouchConnection::send(const QByteArray &method, const QStringList &path, const QUrlQuery &query,
                                  const HttpBody &body, CouchFailure::Subject subject,
                                  std::optional<std::chrono::milliseconds> timeout) const
{
    CouchResult result;
    HttpRequest request;
    request.method = method;
    request.url = url(path, query);
    request.timeout = timeout.value_or(m_timeout);
    request.setHeader("Accept", "application/json");
    // An empty user name sends the request without credentials.
    if (!m_account.userName.isEmpty()) {
        const QByteArray pair = m_account.userName.toUtf8() + ':' + m_account.secret.toUtf8();
        request.setHeader("Authorization", "Basic " + pair.toBase64());
    }
    request.body = body;

    // Shared with the callback, so an answer arriving after a cancelled send has returned still
    // finds a live object.
    const auto exchange = std::make_shared<Exchange>();
    {
        QMutexLocker lock(&m_mutex);
        if (m_shutDown) {
            result.failure = CouchFailure{CloudError(CloudErrorCode::NetworkFailure), std::nullopt};
            return result;
        }
        // The list holds weak pointers, so entries of completed requests are dropped here to keep
        // it from growing.
        std::erase_if(m_pending, [](const std::weak_ptr<Exchange> &weak) { return weak.expired(); });
        m_pending.push_back(exchange);
    }
    m_http->send(request, m_http, [exchange](const HttpResponse &response, const std::optional<HttpError> &error) {
        exchange->finish(response, error);
    });
    // Blocking the HTTP client's own thread would stop the events that bring the answer, so they
    // are processed while waiting. Other non-input events may run in here too.
    if (QThread::currentThread() == m_http->thread()) {
        QEventLoop loop;
        while (!exchange->done.tryAcquire())
            loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
    } else {
        exchange->done.acquire();
    }

    QMutexLocker lock(&exchange->mutex);
    result.response = exchange->response;
    result.failure = CouchFailure::from(result.response, exchange->error, subject);
    return result;
}

CouchResult CouchConnection::request(const QByteArray &method, const QStringList &path, const QUrlQuery &query,
                                     const std::optional<QJsonDocument> &body, CouchFailure::Subject subject) const
{
    // A failure from send is returned before parsing, so an error page that is not JSON cannot
    // replace the real cause. A successful answer with an empty body counts as malformed.
    CouchResult result = send(method, path, query, body ? HttpBody::json(*body) : HttpBody(), subject);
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

// Only a refusal by the server means NoAccount; other failures give CouldNotDetermine, so an
// outage does not look like a rejected password.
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
    // A null name is valid, as CouchDB reports an anonymous session that way; a missing name is
    // malformed.
    if (!context.isObject() || !(name.isString() || name.isNull()) || !roles.isArray())
        return {CloudAccountStatus::CouldNotDetermine,
                CouchFailure::malformedAnswer(QStringLiteral("the session has no user context")).error};
    if (name.isString() && !userName.isEmpty() && name.toString() == userName)
        return {CloudAccountStatus::Available, {}};
    // The admin role suffices whatever the name: null with ["_admin"] is Available, null with []
    // is NoAccount.
    if (roles.toArray().contains(QJsonValue(QStringLiteral("_admin"))))
        return {CloudAccountStatus::Available, {}};
    return {CloudAccountStatus::NoAccount, refused};
}

} // namespace velto::platform::cloud
