#pragma once

#include "platform/HttpClient.h"
#include "platform/OAuth1Signer.h"
#include "platform/OAuthAttempt.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The Tumblr API client: OAuth 1.0a sign-in through the user's browser and the "user/info"
// request of API v2. The browser's call-back comes back to the application, which hands it to
// handleOpenURL(); it counts only when its oauth_token is the pending temporary token. Each
// request takes the credentials it is signed with.
//
// Threading: main thread.
class TumblrApiClient : public QObject
{
    Q_OBJECT

public:
    using Completion = std::function<void(const std::optional<QString> &error)>;
    using ReplyCompletion = std::function<void(const QJsonObject &response, const std::optional<QString> &error)>;

    static TumblrApiClient &shared();
    explicit TumblrApiClient(QObject *parent = nullptr);

    void setConsumerKey(const QString &key, const QString &secret);
    // The call-back address the sign-in asks for with `urlScheme`.
    static QString callbackAddress(const QString &urlScheme);

    // Asks for a request token, opens the provider's authorization page in the browser and
    // completes when the call-back has been exchanged for the token credentials (nothing), or
    // with the error's localised description. A newer sign-in ends the pending one.
    void authenticate(const QString &urlScheme, Completion completion);
    // The application's call-back; answers whether it was this client's address.
    bool handleOpenURL(const QString &urlText);

    // The credentials of the last sign-in.
    velto::platform::OAuth1Credentials credentials() const { return m_credentials; }
    QString oauthToken() const { return m_credentials.token; }
    QString oauthTokenSecret() const { return m_credentials.tokenSecret; }

    // GET "user/info" signed with `credentials`; the reply's "response" object.
    void userInfo(const velto::platform::OAuth1Credentials &credentials, ReplyCompletion completion);
    // A call of API v2 on "blog/<blogIdentifier>/<operation>" signed with this client's consumer
    // and the caller's own token pair (each publish sheet holds its blog's), so calls for two
    // accounts never borrow each other's token. GET sends the parameters in the query, any other
    // method as a form body. The reply's "response" object, or the error's description.
    void blogRequest(const QByteArray &method, const QString &blogIdentifier, const QString &operation,
                     const velto::platform::OAuth1Parameters &parameters, const QString &token,
                     const QString &tokenSecret, ReplyCompletion completion);
    // The blog identifier of a blog name: the name with ".tumblr.com" when it holds no dot.
    static QString blogIdentifier(const QString &name);

private:
    void finish(const std::optional<QString> &error);
    // Sends the signed request; the completion gets the reply's "response" object.
    void sendForResponse(const velto::platform::HttpRequest &request, ReplyCompletion completion);

    velto::platform::OAuth1Credentials m_consumer;
    velto::platform::OAuth1Credentials m_credentials;
    velto::platform::OAuthAttemptPtr m_attempt;
    QString m_temporarySecret;
    Completion m_completion;
};
