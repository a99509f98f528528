#pragma once

#include "platform/HttpClient.h"
#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/CouchFailure.h"

#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <QMutex>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velto::platform::cloud {

// Where a person's cloud database lives on a server speaking the CouchDB API, and how to sign in.
// The secret comes from the keychain and is only ever put in the Authorization header.
struct CouchAccount
{
    QUrl serverUrl;
    QString userName;
    QString secret;
};

// The outcome of one exchange: the decoded JSON answer, or what failed.
struct CouchResult
{
    QJsonDocument json;
    HttpResponse response;
    std::optional<CouchFailure> failure;

    bool ok() const { return !failure.has_value(); }
};

// Blocking JSON requests to the server, for the storage units that run on worker threads (or
// on the main thread, where a local event loop waits). Requests go through the platform's HTTP
// client, so TLS is verified and credentials only travel over https or to this machine; every
// request is bounded by the timeout, and shutdown() ends the requests under way and every later
// one at once as a network failure instead of waiting for (or sending) them.
//
// `http` must live on a thread that runs an event loop other than the callers' (the store gives
// each connection a network thread of its own); the shared client lives on the main thread, so a
// caller on another thread then needs the main thread's loop running.
class CouchConnection
{
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

    explicit CouchConnection(CouchAccount account, std::chrono::milliseconds timeout = kDefaultTimeout,
                             HttpClient *http = nullptr);
    ~CouchConnection();
    CouchConnection(const CouchConnection &) = delete;
    CouchConnection &operator=(const CouchConnection &) = delete;

    const CouchAccount &account() const { return m_account; }

    // `path` segments are sent percent-encoded one by one ('/' inside a segment included), so a
    // name can never reach another database or endpoint. A 2xx answer that is not JSON fails
    // as a malformed answer.
    CouchResult request(const QByteArray &method, const QStringList &path, const QUrlQuery &query = {},
                        const std::optional<QJsonDocument> &body = std::nullopt,
                        CouchFailure::Subject subject = CouchFailure::Subject::Document) const;
    // The same with any body and the answer's bytes left undecoded (attachments), and a timeout
    // of its own when set (long polls).
    CouchResult send(const QByteArray &method, const QStringList &path, const QUrlQuery &query, const HttpBody &body,
                     CouchFailure::Subject subject,
                     std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;

    // The address of a path under the server URL (no credentials in it).
    QUrl url(const QStringList &path, const QUrlQuery &query = {}) const;

    // The account's status from the server's session endpoint: Available when the server
    // signs the user in (or needs no sign-in at all: the caller is an administrator), NoAccount
    // when it refuses the user name and password, CouldNotDetermine with the error when the
    // server cannot be asked or answers something else.
    std::pair<CloudAccountStatus, CloudError> accountStatus() const;
    static std::pair<CloudAccountStatus, CloudError> accountStatusFrom(const CouchResult &session,
                                                                       const QString &userName);

    void shutdown();
    bool isShutDown() const { return m_shutDown; }

private:
    struct Exchange;

    const CouchAccount m_account;
    const std::chrono::milliseconds m_timeout;
    HttpClient *const m_http;
    std::atomic_bool m_shutDown{false};
    mutable QMutex m_mutex; // guards m_pending
    mutable std::vector<std::weak_ptr<Exchange>> m_pending;
};

} // namespace velto::platform::cloud
