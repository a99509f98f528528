/*
 * Signs the user in to one Evernote host and keeps the result in the keychain, where later calls
 * read it back. authenticateWithWindow() fetches a temporary token and shows the provider's page
 * in a sheet; the call-back comes in through the sheet or handleOpenURL(), and requestToken()
 * trades it for the stored credentials. The steps share m_attempt, m_temporarySecret and
 * m_completion, and they end in finish(). setConsumerKey() has to run before a sign-in, or the
 * sign-in ends with a not-configured message.
 */
#include "publishing/EvernoteSession.h"

#include "foundation/web/QMROAuthWindowController.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/Keychain.h"
#include "platform/Localization.h"
#include "publishing/signin/SignInCredentials.h"
#include "publishing/signin/SignInHosts.h"
#include "publishing/signin/SignInSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

using velto::platform::HttpClient;
using velto::platform::HttpError;
using velto::platform::HttpRequest;
using velto::platform::HttpResponse;
using velto::platform::Keychain;
using velto::platform::OAuthAttempt;

namespace {

// QPointers do not own the sessions: they turn null when a session is destroyed, so callers of the
// two getters must expect null then and before setSessions().
QPointer<EvernoteSession> g_us;
QPointer<EvernoteSession> g_china;

} // namespace

EvernoteSession::EvernoteSession(const QString &provider, QObject *parent)
    : QMROAuthDelegate(parent), m_provider(provider)
{
}

// A sign-in still open is ended here, but its completion is not called.
EvernoteSession::~EvernoteSession()
{
    if (m_attempt)
        m_attempt->end();
}

EvernoteSession *EvernoteSession::evernoteUSSession()
{
    return g_us;
}

EvernoteSession *EvernoteSession::evernoteChinaSession()
{
    return g_china;
}

void EvernoteSession::setSessions(EvernoteSession *us, EvernoteSession *china)
{
    g_us = us;
    g_china = china;
}

// Fills the consumer pair only. The token fields of m_consumer stay empty, because requestToken()
// adds the temporary token to a copy.
void EvernoteSession::setConsumerKey(const QString &key, const QString &secret)
{
    m_consumer.consumerKey = key;
    m_consumer.consumerSecret = secret;
}

// Also serves as the keychain account, so a changed address or port points at a different stored
// item. QUrl reports -1 when the address names no port: "localhost" stays "localhost", while port
// 8080 gives "localhost:8080". Empty when the provider has no valid address.
QString EvernoteSession::host() const
{
    const std::optional<QUrl> base = signin_hosts::url(m_provider);
    if (!base)
        return {};
    return base->port() == -1 ? base->host() : QStringLiteral("%1:%2").arg(base->host()).arg(base->port());
}

// Reads the keychain on each call and caches nothing, so a logout or a new sign-in shows at once.
// Text that is not a JSON object parses to an empty object, which leaves the token empty and ends
// as "no credentials", like a missing item.
std::optional<EvernoteSession::Credentials> EvernoteSession::credentials() const
{
    const velto::platform::KeychainResult stored = Keychain::password(kKeychainService, host());
    if (!stored.ok())
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(stored.secret.toUtf8()).object();
    Credentials credentials;
    credentials.authenticationToken = object.value(QStringLiteral("authenticationToken")).toString();
    credentials.noteStoreUrl = object.value(QStringLiteral("noteStoreUrl")).toString();
    credentials.userId = object.value(QStringLiteral("userId")).toString();
    credentials.webApiUrlPrefix = object.value(QStringLiteral("webApiUrlPrefix")).toString();
    // JSON numbers are doubles; a millisecond time such as 1700000000000 lies far below 2^53 and
    // converts back exactly. A missing value becomes 0.
    credentials.expires = qint64(object.value(QStringLiteral("expires")).toDouble());
    if (credentials.authenticationToken.isEmpty())
        return std::nullopt;
    return credentials;
}

bool EvernoteSession::isAuthenticated() const
{
    const std::optional<Credentials> stored = credentials();
    if (!stored)
        return false;
    const velto::platform::Clock &clock = m_clock ? *m_clock : velto::platform::Clock::system();
    // An expiry of 0 or less counts as no expiry. Otherwise the token is good up to, but not
    // including, that millisecond: with expires 5000, a clock at 4999 passes and one at 5000 does
    // not.
    return stored->expires <= 0 || clock.now().toMSecsSinceEpoch() < stored->expires;
}

void EvernoteSession::logout()
{
    Keychain::deletePassword(kKeychainService, host());
}

// A completion without an error is no proof of success: it also follows a cancel, a refused
// call-back and a newer sign-in. Callers that need to know ask isAuthenticated() afterwards.
void EvernoteSession::authenticateWithWindow(QWidget *window, Completion completion)
{
    // The old attempt ends before its sheet is dismissed, so that the sheet's presentationEnded
    // handler finds it no longer pending and does not report a cancel.
    if (m_attempt)
        m_attempt->end();
    if (m_sheet)
        m_sheet->dismissSheet();
    if (m_completion) // a newer sign-in ends the one before, without a message
        std::exchange(m_completion, {})(std::nullopt);
    // Stored before the first check below, because finish() can deliver an early error only to a
    // completion that is already in place.
    m_completion = std::move(completion);
    if (m_consumer.consumerKey.isEmpty()) {
        finish(SignInCredentials::notConfiguredMessage(QStringLiteral("Evernote")));
        return;
    }
    QString error;
    const std::optional<QUrl> url = signin_hosts::url(m_provider, QStringLiteral("/oauth"), &error);
    if (!url) {
        finish(error);
        return;
    }
    HttpRequest request;
    request.url = *url;
    // The first OAuth step has no token yet, so the consumer pair alone signs it. The call-back
    // address travels as an extra signed parameter in the header.
    request.setHeader("Authorization", velto::platform::OAuth1Signer::authorizationHeader(
                                           "GET", *url, {}, m_consumer, {{QStringLiteral("oauth_callback"), kCallbackPrefix}}));
    // The window is held in a QPointer since it may be closed while the request runs; the sheet
    // then gets a null window.
    HttpClient::shared().sendChecked(request, this, [this, window = QPointer<QWidget>(window)](
                                                        const HttpResponse &response, const std::optional<HttpError> &failure) {
        if (failure) {
            finish(signin_support::errorDescription(*failure));
            return;
        }
        const QMap<QString, QString> reply = signin_support::formReply(response.body);
        const QString token = reply.value(QStringLiteral("oauth_token"));
        // The reply's secret is kept until requestToken(), which needs it together with the token
        // to sign the second step.
        m_temporarySecret = reply.value(QStringLiteral("oauth_token_secret"));
        if (token.isEmpty()) {
            finish(velto::platform::localizedString("The sign-in service did not answer a request token."));
            return;
        }
        // The attempt starts only once a request token is here, so handleOpenURL() turns
        // call-backs away while the first request is still running.
        m_attempt = std::make_shared<OAuthAttempt>(m_provider, kCallbackPrefix, OAuthAttempt::Grant::OAuth1, false, m_clock);
        m_attempt->setTemporaryToken(token);
        const std::optional<QUrl> page = signin_support::oauth1AuthorizationPage(m_provider, QStringLiteral("/OAuth.action"), token);
        if (!page) {
            finish(velto::platform::localizedString("The sign-in service address is not valid."));
            return;
        }
        auto *sheet = new QMROAuthWindowController(*page, kCallbackPrefix, this, window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        m_sheet = sheet;
        // The handler keeps its own reference to the attempt and compares it with m_attempt, so
        // closing the sheet of an earlier sign-in cannot cancel a later one.
        const velto::platform::OAuthAttemptPtr attempt = m_attempt;
        connect(sheet, &QMROAuthWindowController::presentationEnded, this, [this, attempt] {
            // Closed without a call-back: Cancel ends the sign-in without a message.
            if (attempt == m_attempt && attempt->isPending()) {
                attempt->end();
                finish(std::nullopt);
            }
        });
        connect(sheet, &QMROAuthWindowController::presentationEnded, sheet, &QObject::deleteLater);
        sheet->presentSheetForWindow(window);
    });
}

// The attempt ends first, so the sheet closing afterwards is not taken for a cancel.
void EvernoteSession::oauthViewControllerDidFailWithError(QMROAuthWindowController *, const QString &description)
{
    if (m_attempt)
        m_attempt->end();
    finish(description);
}

bool EvernoteSession::handleOpenURL(const QUrl &url)
{
    // The empty-key check matters for the scheme test too: without a key the expected scheme would
    // be a bare "en-".
    if (m_consumer.consumerKey.isEmpty() || !m_attempt || !m_attempt->isPending())
        return false;
    // Schemes reach us lower-cased by the URL parser.
    if (url.scheme().compare(QLatin1String("en-") + m_consumer.consumerKey, Qt::CaseInsensitive) != 0)
        return false;
    // The pending attempt checks the call-back's token as it would the sheet's own.
    QString callback = kCallbackPrefix;
    if (url.hasQuery())
        callback += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    oauthViewControllerReceivedOAuthCallbackURL(m_sheet, QUrl(callback));
    return true;
}

// Both routes of the call-back meet here. A refused one ends the sign-in and completes without an
// error, as a cancel does; an accepted one passes its verifier on.
void EvernoteSession::oauthViewControllerReceivedOAuthCallbackURL(QMROAuthWindowController *, const QUrl &url)
{
    if (!m_attempt)
        return;
    const OAuthAttempt::Result result = m_attempt->consume(url.toString(QUrl::FullyEncoded));
    if (!result.accepted()) {
        m_attempt->end();
        finish(std::nullopt);
        return;
    }
    requestToken(result.parameters.value(QStringLiteral("oauth_verifier")));
}

// Second OAuth step. It reads the temporary token from m_attempt without a null check, so it may
// be called only while an attempt exists.
void EvernoteSession::requestToken(const QString &verifier)
{
    const std::optional<QUrl> url = signin_hosts::url(m_provider, QStringLiteral("/oauth"));
    if (!url) {
        finish(velto::platform::localizedString("The sign-in service address is not valid."));
        return;
    }
    velto::platform::OAuth1Credentials temporary = m_consumer;
    temporary.token = m_attempt->temporaryToken();
    temporary.tokenSecret = m_temporarySecret;
    HttpRequest request;
    request.url = *url;
    request.setHeader("Authorization", velto::platform::OAuth1Signer::authorizationHeader(
                                           "GET", *url, {}, temporary, {{QStringLiteral("oauth_verifier"), verifier}}));
    HttpClient::shared().sendChecked(request, this, [this](const HttpResponse &response,
                                                           const std::optional<HttpError> &failure) {
        // The temporary secret has served its purpose once this reply is in, whether it succeeded
        // or not.
        m_temporarySecret.clear();
        if (failure) {
            finish(signin_support::errorDescription(*failure));
            return;
        }
        const QMap<QString, QString> reply = signin_support::formReply(response.body);
        if (reply.value(QStringLiteral("oauth_token")).isEmpty()) {
            finish(velto::platform::localizedString("The sign-in service did not answer an access token."));
            return;
        }
        // These keys are the ones credentials() reads; change both together, or stored sign-ins
        // lose the value. An absent "edam_expires" is stored as 0, which isAuthenticated() takes
        // as no expiry.
        const QJsonObject stored{
            {QStringLiteral("authenticationToken"), reply.value(QStringLiteral("oauth_token"))},
            {QStringLiteral("noteStoreUrl"), reply.value(QStringLiteral("edam_noteStoreUrl"))},
            {QStringLiteral("userId"), reply.value(QStringLiteral("edam_userId"))},
            {QStringLiteral("webApiUrlPrefix"), reply.value(QStringLiteral("edam_webApiUrlPrefix"))},
            {QStringLiteral("expires"), reply.value(QStringLiteral("edam_expires")).toDouble()},
        };
        // Saved before finish(), so a completion that asks for credentials() already finds the new
        // item. A failed save is reported as a failed sign-in.
        const velto::platform::KeychainResult saved = Keychain::setPassword(
            kKeychainService, host(), QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
        if (!saved.ok()) {
            finish(velto::platform::localizedString("Save Access Token Error:") + QLatin1Char(' ') + saved.message);
            return;
        }
        finish(std::nullopt);
    });
}

// Takes the completion out of the member before calling it. Later calls for the same sign-in then
// do nothing, and a completion that starts another sign-in does not have its new completion wiped.
void EvernoteSession::finish(const std::optional<QString> &error)
{
    if (Completion completion = std::exchange(m_completion, {}))
        completion(error);
}
