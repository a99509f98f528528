/*
 * Signs the user in to Tumblr through the browser and sends signed API requests. authenticate()
 * fetches a temporary token and opens the authorization page; handleOpenURL() later takes the
 * call-back and trades it for the token pair in m_credentials. m_attempt, m_temporarySecret and
 * m_completion carry the sign-in across that gap. userInfo() and blogRequest() stand apart from
 * it: they sign with what the caller passes and share sendForResponse().
 */
#include "publishing/TumblrApiClient.h"

#include "foundation/web/QMROAuthWindowController.h"
#include "platform/HttpClient.h"
#include "platform/Localization.h"
#include "publishing/signin/SignInCredentials.h"
#include "publishing/signin/SignInHosts.h"
#include "publishing/signin/SignInSupport.h"


using velto::platform::HttpClient;
using velto::platform::HttpError;
using velto::platform::HttpRequest;
using velto::platform::HttpResponse;
using velto::platform::OAuth1Signer;
using velto::platform::OAuthAttempt;

// Created on first use and not deleted, so the client stays usable until the process ends and its
// destructor does not run during static teardown.
TumblrApiClient &TumblrApiClient::shared()
{
    static TumblrApiClient *client = new TumblrApiClient;
    return *client;
}

TumblrApiClient::TumblrApiClient(QObject *parent) : QObject(parent) {}

void TumblrApiClient::setConsumerKey(const QString &key, const QString &secret)
{
    m_consumer.consumerKey = key;
    m_consumer.consumerSecret = secret;
}

QString TumblrApiClient::callbackAddress(const QString &urlScheme)
{
    return urlScheme + QStringLiteral("://tumblrcallback");
}

// Starting again ends the pending attempt and replaces its completion without calling it.
void TumblrApiClient::authenticate(const QString &urlScheme, Completion completion)
{
    if (m_attempt)
        m_attempt->end();
    m_completion = std::move(completion);
    if (m_consumer.consumerKey.isEmpty()) {
        finish(SignInCredentials::notConfiguredMessage(QStringLiteral("Tumblr")));
        return;
    }
    const QString callback = callbackAddress(urlScheme);
    QString error;
    const std::optional<QUrl> url = signin_hosts::url(signin_hosts::kTumblrWww, QStringLiteral("/oauth/request_token"), &error);
    if (!url) {
        finish(error);
        return;
    }
    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.setHeader("Authorization", OAuth1Signer::authorizationHeader("POST", *url, {}, m_consumer,
                                                                         {{QStringLiteral("oauth_callback"), callback}}));
    // The call-back address is captured by value because the attempt is made from it only after
    // this method has returned.
    HttpClient::shared().sendChecked(request, this, [this, callback](const HttpResponse &response,
                                                                     const std::optional<HttpError> &failure) {
        if (failure) {
            finish(failure->description());
            return;
        }
        const QMap<QString, QString> reply = signin_support::formReply(response.body);
        const QString token = reply.value(QStringLiteral("oauth_token"));
        if (token.isEmpty()) {
            finish(velto::platform::localizedString("The sign-in service did not answer a request token."));
            return;
        }
        // Kept for handleOpenURL(), which signs the exchange with the temporary token and this
        // secret together.
        m_temporarySecret = reply.value(QStringLiteral("oauth_token_secret"));
        m_attempt = std::make_shared<OAuthAttempt>(QStringLiteral("tumblr"), callback, OAuthAttempt::Grant::OAuth1);
        m_attempt->setTemporaryToken(token);
        const std::optional<QUrl> page =
            signin_support::oauth1AuthorizationPage(signin_hosts::kTumblrWww, QStringLiteral("/oauth/authorize"), token);
        if (!page) {
            finish(velto::platform::localizedString("The sign-in service address is not valid."));
            return;
        }
        // The browser does not tell this client when the user closes the page, so the completion
        // stays stored until a call-back or a newer sign-in.
        QMROAuthWindowController::openInBrowser(*page);
    });
}

// True means "this address was for this client", not "signed in"; the outcome of the exchange
// arrives through the completion of authenticate().
bool TumblrApiClient::handleOpenURL(const QString &urlText)
{
    if (!m_attempt || !OAuthAttempt::isRedirect(urlText, m_attempt->redirect()))
        return false;
    const OAuthAttempt::Result result = m_attempt->consume(urlText);
    // A refused call-back is still this client's address, so the answer is true, but no exchange
    // starts and the completion is not called.
    if (!result.accepted())
        return true;
    velto::platform::OAuth1Credentials temporary = m_consumer;
    temporary.token = m_attempt->temporaryToken();
    temporary.tokenSecret = m_temporarySecret;
    const std::optional<QUrl> url = signin_hosts::url(signin_hosts::kTumblrWww, QStringLiteral("/oauth/access_token"));
    if (!url) {
        finish(velto::platform::localizedString("The sign-in service address is not valid."));
        return true;
    }
    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.setHeader("Authorization",
                      OAuth1Signer::authorizationHeader("POST", *url, {}, temporary,
                                                        {{QStringLiteral("oauth_verifier"),
                                                          result.parameters.value(QStringLiteral("oauth_verifier"))}}));
    HttpClient::shared().sendChecked(request, this, [this](const HttpResponse &response,
                                                           const std::optional<HttpError> &failure) {
        // The secret of the temporary token is dropped on failure as well as on success.
        m_temporarySecret.clear();
        if (failure) {
            finish(failure->description());
            return;
        }
        const QMap<QString, QString> reply = signin_support::formReply(response.body);
        if (reply.value(QStringLiteral("oauth_token")).isEmpty()) {
            finish(velto::platform::localizedString("The sign-in service did not answer an access token."));
            return;
        }
        // Set only after a complete reply, so a failed sign-in leaves the credentials of the
        // previous one in place. The consumer pair is copied in as well, which lets credentials()
        // be handed straight to userInfo(). The assignment comes before finish() so that the
        // completion can already read the new tokens.
        m_credentials = m_consumer;
        m_credentials.token = reply.value(QStringLiteral("oauth_token"));
        m_credentials.tokenSecret = reply.value(QStringLiteral("oauth_token_secret"));
        finish(std::nullopt);
    });
    return true;
}

// When the address cannot be built the completion runs before this method returns; otherwise it
// runs when the reply arrives. Callers must cope with both.
void TumblrApiClient::userInfo(const velto::platform::OAuth1Credentials &credentials, ReplyCompletion completion)
{
    QString error;
    const std::optional<QUrl> url = signin_hosts::url(signin_hosts::kTumblr, QStringLiteral("/v2/user/info"), &error);
    if (!url) {
        completion({}, error);
        return;
    }
    HttpRequest request;
    request.url = *url;
    request.setHeader("Authorization", OAuth1Signer::authorizationHeader("GET", *url, {}, credentials));
    sendForResponse(request, std::move(completion));
}

void TumblrApiClient::sendForResponse(const HttpRequest &request, ReplyCompletion completion)
{
    HttpClient::shared().sendJson(request, this, [completion](const QJsonDocument &document, const HttpResponse &,
                                                              const std::optional<HttpError> &failure) {
        if (failure) {
            completion({}, failure->description());
            return;
        }
        // A reply without a "response" object gives an empty object and no error, so callers have
        // to check for the fields they need.
        completion(document.object().value(QStringLiteral("response")).toObject(), std::nullopt);
    });
}

// "myblog" becomes "myblog.tumblr.com", while "blog.example.org" is taken as a full host name and
// returned unchanged.
QString TumblrApiClient::blogIdentifier(const QString &name)
{
    return name.contains(QLatin1Char('.')) ? name : name + QStringLiteral(".tumblr.com");
}

void TumblrApiClient::blogRequest(const QByteArray &method, const QString &blogIdentifier, const QString &operation,
                                  const velto::platform::OAuth1Parameters &parameters, const QString &token,
                                  const QString &tokenSecret, ReplyCompletion completion)
{
    QString error;
    // The identifier is percent-encoded to stay one path segment; the operation is inserted as
    // given, so a slash in it divides the path. The two-argument arg() fills both markers in one
    // pass. Chained calls could take an escape such as "%20" from the encoded identifier for
    // another marker.
    std::optional<QUrl> url = signin_hosts::url(
        signin_hosts::kTumblr,
        QStringLiteral("/v2/blog/%1/%2").arg(QString::fromLatin1(OAuth1Signer::percentEncode(blogIdentifier)), operation),
        &error);
    if (!url) {
        completion({}, error);
        return;
    }
    // The token pair comes from the caller, not from m_credentials, so a later sign-in does not
    // change whose account this request acts for.
    velto::platform::OAuth1Credentials credentials = m_consumer;
    credentials.token = token;
    credentials.tokenSecret = tokenSecret;
    HttpRequest request;
    request.method = method;
    const bool inQuery = method == "GET";
    if (inQuery && !parameters.isEmpty()) {
        // The pairs are encoded with the signer's own rules, so that the query sent matches the
        // one signed: a tag "a b" is written as "tag=a%20b". The query must be set before the
        // header is made, because the header signs this address.
        QStringList pairs;
        for (const auto &[name, value] : parameters)
            pairs.append(QString::fromLatin1(OAuth1Signer::percentEncode(name) + '=' + OAuth1Signer::percentEncode(value)));
        url->setQuery(pairs.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    request.url = *url;
    if (!inQuery)
        request.body = velto::platform::HttpBody::form(parameters);
    // For GET the parameters already stand in the address, and listing them again would count them
    // twice in the signature. With limit=20, a GET signs the address ending in "?limit=20" and an
    // empty list; a POST signs the bare address and the list.
    request.setHeader("Authorization",
                      OAuth1Signer::authorizationHeader(method, *url, inQuery ? velto::platform::OAuth1Parameters() : parameters,
                                                        credentials));
    sendForResponse(request, std::move(completion));
}

// The member is emptied before the call, so a completion runs at most once and may itself start a
// new sign-in.
void TumblrApiClient::finish(const std::optional<QString> &error)
{
    if (Completion completion = std::exchange(m_completion, {}))
        completion(error);
}
