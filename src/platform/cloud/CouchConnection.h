#pragma once

#include "platform/HttpClient.h"
#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/CouchFailure.h"

#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <chrono>
#include <optional>
#include <utility>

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
// request is bounded by the timeout, and after shutdown() every request fails at once as a
// network failure instead of being sent.
class CouchConnection
{
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

    explicit CouchConnection(CouchAccount account, std::chrono::milliseconds timeout = kDefaultTimeout,
                             HttpClient *http = nullptr);

    const CouchAccount &account() const { return m_account; }

    // `path` segments are sent percent-encoded one by one ('/' inside a segment included), so a
    // name can never reach another database or endpoint. A 2xx answer that is not JSON fails
    // as a malformed answer.
    CouchResult request(const QByteArray &method, const QStringList &path, const QUrlQuery &query = {},
                        const std::optional<QJsonDocument> &body = std::nullopt,
                        CouchFailure::Subject subject = CouchFailure::Subject::Document) const;

    // The address of a path under the server URL (no credentials in it).
    QUrl url(const QStringList &path, const QUrlQuery &query = {}) const;

    // The account's status from the server's session endpoint: Available when the server
    // signs the user in (or needs no sign-in at all: the caller is an administrator), NoAccount
    // when it refuses the user name and password, CouldNotDetermine with the error when the
    // server cannot be asked or answers something else.
    std::pair<CloudAccountStatus, CloudError> accountStatus() const;
    static std::pair<CloudAccountStatus, CloudError> accountStatusFrom(const CouchResult &session,
                                                                       const QString &userName);

    void shutdown() { m_shutDown = true; }

private:
    const CouchAccount m_account;
    const std::chrono::milliseconds m_timeout;
    HttpClient *const m_http;
    std::atomic_bool m_shutDown{false};
};

} // namespace velto::platform::cloud
