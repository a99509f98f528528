/*
 * Signs the user in to blog and image-upload providers and turns a successful sign-in into a
 * service record. The OAuth routes built here share one pending attempt and one route marker: an
 * add action checks the client id, starts the attempt and opens the browser or a sheet, and the
 * call-back is taken only if both the route and the attempt accept it. The granted token is then
 * exchanged or used directly, and the secret is stored before the record is added. Evernote and
 * Tumblr leave the authorization to their own clients, and S.EE asks for a token in a prompt.
 */
#include "publishing/signin/ServiceSignInFlows.h"

#include "foundation/helpers/StringHelpers.h"
#include "foundation/web/QMROAuthWindowController.h"
#include "platform/ArchiveRegistry.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"
#include "platform/LoopbackRedirectListener.h"
#include "platform/NotificationCenter.h"
#include "publishing/EvernoteSession.h"
#include "publishing/TumblrApiClient.h"
#include "publishing/services/ImageUploadServices.h"
#include "publishing/services/QMRPublishingServiceManager.h"
#include "publishing/signin/SignInCredentials.h"
#include "publishing/signin/SignInHost.h"
#include "publishing/signin/SignInHosts.h"
#include "publishing/signin/SignInSupport.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>

Q_LOGGING_CATEGORY(lcSignIn, "velto.signin")

using velto::platform::HttpClient;
using velto::platform::HttpError;
using velto::platform::HttpHeaders;
using velto::platform::HttpRequest;
using velto::platform::OAuthAttempt;
using velto::platform::localizedString;
using signin_support::localizedFormat;
using qmr::string::makeUUIDString;

namespace {

// A QPointer, so it becomes null by itself when the flows object it points to is destroyed. The
// object constructed last is the current one.
QPointer<ServiceSignInFlows> g_current;

// Encodes everything outside the unreserved characters, including : and /, so the result can stand
// as a single query value or path segment.
QString percent(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Builds the token-exchange request used by the WordPress.com, Google and Yuque routes. It is
// marked as carrying a secret because the fields include the client secret and the one-time code.
HttpRequest formPost(const QUrl &url, const QList<QPair<QString, QString>> &fields)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = velto::platform::HttpBody::form(fields);
    request.carriesSecret = true;
    return request;
}

// Reads an id that a provider may send either as a string or as a number. A string is kept as it
// is, which preserves ids too long for a double. A number goes through qint64 to avoid exponent
// notation: 123456789 stays 123456789, where printing the double directly would give 1.23457e+08.
// Other JSON types give an empty text.
QString jsonText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(qint64(value.toDouble()));
    return {};
}

} // namespace

ServiceSignInFlows::ServiceSignInFlows(Environment environment, QObject *parent)
    : QMROAuthDelegate(parent), m_env(std::move(environment))
{
    g_current = this;
}

ServiceSignInFlows::~ServiceSignInFlows()
{
    // Ends a sign-in that is still pending. The attempt is shared, and the Google listener's
    // handler holds a reference of its own, so it can outlive this object.
    if (m_attempt)
        m_attempt->end();
}

ServiceSignInFlows *ServiceSignInFlows::current()
{
    return g_current;
}

// MARK: - Attempts and call-backs

velto::platform::OAuthAttemptPtr ServiceSignInFlows::startAttempt(Route route, const QString &provider,
                                                                  const QString &redirect, OAuthAttempt::Grant grant,
                                                                  bool pkce)
{
    // There is one slot for all providers, so starting any sign-in cancels the one before it.
    // Ending the old attempt matters because others may still hold a pointer to it; replacing the
    // member alone would leave it pending for them.
    if (m_attempt)
        m_attempt->end();
    m_attempt = std::make_shared<OAuthAttempt>(provider, redirect, grant, pkce, &m_env.timers.clock());
    m_route = route;
    return m_attempt;
}

// The common gate for call-backs of the routes that use m_attempt. The route is compared before
// consume() is called, so a call-back of another kind cannot use up the pending attempt. An empty
// result tells the caller to stop without an alert.
std::optional<QMap<QString, QString>> ServiceSignInFlows::takeCallback(Route route, const QString &url)
{
    if (!m_attempt || m_route != route) {
        qCInfo(lcSignIn) << "call-back ignored: no sign-in of that kind is pending";
        return std::nullopt;
    }
    const OAuthAttempt::Result result = m_attempt->consume(url);
    if (!result.accepted())
        return std::nullopt;
    return result.parameters;
}

void ServiceSignInFlows::handleBrowserCallback(const QString &url)
{
    // The URL itself does not select the handler; the route of the latest attempt does. Only the
    // two routes that open the external browser without a sheet are handled here, as the others
    // get their call-back through a sheet or the provider's own client.
    switch (m_route) {
    case Route::WordPressCom:
        doParseWordpressCOMOAuthCallback(url);
        break;
    case Route::Imgur:
        doParseImgUploadImgurOAuthCallback(url);
        break;
    default:
        qCInfo(lcSignIn) << "call-back ignored: no browser sign-in is pending";
        break;
    }
}

void ServiceSignInFlows::oauthViewControllerDidFailWithError(QMROAuthWindowController *sheet,
                                                             const QString &description)
{
    // A sheet may report its failure after another sign-in has started. The attempt is ended only
    // when the failing sheet belongs to the current route, so a late error from the Blogger sheet
    // leaves a pending Yuque sign-in alone. The error is shown in either case.
    const bool pendingSheet = (sheet == m_bloggerWC && m_route == Route::Blogger) ||
                              (sheet == m_yuqueOAuthWC && m_route == Route::Yuque) ||
                              (sheet == m_imgUploadGoogleWC && m_route == Route::GooglePhotos);
    if (pendingSheet && m_attempt)
        m_attempt->end();
    errorAlert(description);
}

void ServiceSignInFlows::oauthViewControllerReceivedOAuthCallbackURL(QMROAuthWindowController *sheet, const QUrl &url)
{
    // Keeps the URL percent-encoded, so that an encoded & or = inside a value is not mistaken for
    // a separator when the parameters are taken apart.
    const QString text = url.toString(QUrl::FullyEncoded);
    if (sheet == m_bloggerWC)
        doParseBloggerOAuthCallback(text);
    else if (sheet == m_yuqueOAuthWC)
        doParseYuqueOAuthCallback(text);
    else if (sheet == m_imgUploadGoogleWC)
        doParseImgUpladGooglePhotosOAuthCallback(text);
}

// Guards the add actions: without a client id it shows the provider's message and returns false
// before any attempt is started or replaced.
bool ServiceSignInFlows::configured(const QString &clientId, const QString &providerName)
{
    if (!clientId.isEmpty())
        return true;
    errorAlert(SignInCredentials::notConfiguredMessage(providerName));
    return false;
}

void ServiceSignInFlows::errorAlert(const QString &text)
{
    m_env.host.alert(localizedString("Error:"), text);
}

// Builds a provider address and alerts when that fails, so callers just return on an empty result.
// Code that reports failure in its own way calls signin_hosts::url directly instead.
std::optional<QUrl> ServiceSignInFlows::hostUrl(const QString &provider, const QString &path)
{
    QString error;
    std::optional<QUrl> url = signin_hosts::url(provider, path, &error);
    if (!url)
        errorAlert(error);
    return url;
}

// Runs exactly one of the two handlers for a reply. Without a failure handler the error goes to
// the standard alert, so a caller passes one only if it needs other wording or has a completion to
// call.
void ServiceSignInFlows::sendJson(HttpRequest request, std::function<void(const QJsonDocument &)> success,
                                  std::function<void(const HttpError &)> failure)
{
    HttpClient::shared().sendJson(
        request, this,
        [this, success = std::move(success), failure = std::move(failure)](
            const QJsonDocument &document, const velto::platform::HttpResponse &, const std::optional<HttpError> &error) {
            if (error) {
                if (failure)
                    failure(*error);
                else
                    errorAlert(signin_support::errorDescription(*error));
                return;
            }
            success(document);
        });
}

// MARK: - WordPress.com

void ServiceSignInFlows::addWordpressComServicesAction()
{
    if (!configured(m_env.credentials.wordpressComClientId, QStringLiteral("WordPress.com")))
        return;
    const std::optional<QUrl> endpoint = hostUrl(signin_hosts::kWordpressCom, QStringLiteral("/oauth2/authorize"));
    if (!endpoint)
        return;
    const auto attempt = startAttempt(Route::WordPressCom, QStringLiteral("wordpress.com"), kWordpressComRedirect,
                                      OAuthAttempt::Grant::AuthorizationCode);
    // The values go in through a single arg() call, which replaces all markers in one pass. With
    // chained calls, a percent sequence such as %3A inside an encoded value could be taken for the
    // marker %3.
    const QString address = QStringLiteral("%1?client_id=%2&redirect_uri=%3&response_type=code&state=%4")
                                .arg(endpoint->toString(), percent(m_env.credentials.wordpressComClientId),
                                     kWordpressComRedirect, attempt->state());
    QMROAuthWindowController::openInBrowser(QUrl(address));
}

void ServiceSignInFlows::doParseWordpressCOMOAuthCallback(const QString &url)
{
    const std::optional<QMap<QString, QString>> parameters = takeCallback(Route::WordPressCom, url);
    if (!parameters)
        return;
    const std::optional<QUrl> tokenUrl = hostUrl(signin_hosts::kWordpressCom, QStringLiteral("/oauth2/token"));
    if (!tokenUrl)
        return;
    const SignInCredentials &credentials = m_env.credentials;
    // First of two requests: the code is traded for an access token, together with the blog's id
    // and address. The second one, sent from the reply handler, fetches the site's name. The
    // record is added only when both have succeeded.
    sendJson(formPost(*tokenUrl, {{QStringLiteral("client_id"), credentials.wordpressComClientId},
                                  {QStringLiteral("redirect_uri"), kWordpressComRedirect},
                                  {QStringLiteral("client_secret"), credentials.wordpressComClientSecret},
                                  {QStringLiteral("code"), parameters->value(QStringLiteral("code"))},
                                  {QStringLiteral("grant_type"), QStringLiteral("authorization_code")}}),
             [this](const QJsonDocument &document) {
                 const QJsonObject reply = document.object();
                 const QString token = reply.value(QStringLiteral("access_token")).toString();
                 auto item = std::make_shared<QMRPublishingServiceItem>();
                 item->setServiceType(QMRPublishingServiceItem::WordPressCom);
                 item->setBlogId(jsonText(reply.value(QStringLiteral("blog_id"))).toLongLong());
                 item->setUrl(reply.value(QStringLiteral("blog_url")).toString());
                 // Looked up before the name is requested: for a blog that is already listed, the
                 // check has handed the new token to the existing record and nothing more is
                 // fetched.
                 if (checkWordpressCOMBlogExsit(item, token)) {
                     errorAlert(localizedFormat("%@ already added!", {item->url()}));
                     return;
                 }
                 const std::optional<QUrl> siteUrl = hostUrl(
                     signin_hosts::kWordpressCom, QStringLiteral("/rest/v1.1/sites/%1/").arg(item->blogId()));
                 if (!siteUrl)
                     return;
                 HttpRequest request;
                 request.url = *siteUrl;
                 request.setHeader("Authorization", "Bearer " + token.toUtf8());
                 sendJson(request, [this, item, token](const QJsonDocument &site) {
                     const QJsonObject object = site.object();
                     QString name = object.value(QStringLiteral("name")).toString();
                     // The name falls back from the site's name to its description and then to its
                     // address, so that the list entry has some text when the site has no title.
                     if (name.isEmpty())
                         name = object.value(QStringLiteral("description")).toString();
                     if (name.isEmpty())
                         name = item->url();
                     item->setName(name);
                     item->setServiceValue(makeUUIDString());
                     // The token is stored before the record is added, so a failed save leaves no
                     // service in the list that cannot sign in.
                     const velto::platform::KeychainResult saved = item->setSecret(token);
                     if (!saved.ok()) {
                         m_env.host.alert(localizedString("Save Access Token Error:"), saved.message);
                         return;
                     }
                     m_env.services.addServiceItem(item);
                     m_env.host.updateServicesListUI();
                 });
             });
}

// More than a test: when a WordPress.com service with the same blog id exists, it receives the new
// token. Signing in again therefore renews the credentials of a listed blog, even though the user
// is told that it was already added.
bool ServiceSignInFlows::checkWordpressCOMBlogExsit(const QMRPublishingServiceItemPtr &item, const QString &token)
{
    for (const QMRPublishingServiceItemPtr &service : m_env.services.services()) {
        if (service->serviceType() == QMRPublishingServiceItem::WordPressCom && service->blogId() == item->blogId()) {
            service->setSecret(token);
            return true;
        }
    }
    return false;
}

// MARK: - Evernote and Yinxiang

void ServiceSignInFlows::addEvernoteServicesAction(QAbstractButton *sender)
{
    addEvernoteServices(m_env.evernoteUSSession ? m_env.evernoteUSSession : EvernoteSession::evernoteUSSession(), sender,
                        QMRPublishingServiceItem::Evernote);
}

void ServiceSignInFlows::addEvernoteChinaServicesAction(QAbstractButton *sender)
{
    addEvernoteServices(m_env.evernoteChinaSession ? m_env.evernoteChinaSession : EvernoteSession::evernoteChinaSession(),
                        sender, QMRPublishingServiceItem::Yinxiang);
}

// Shared by both Evernote variants, which differ in session, type and display name. The session
// performs the authorization and keeps its own signed-in state, so neither m_attempt nor setSecret
// is used here.
void ServiceSignInFlows::addEvernoteServices(EvernoteSession *session, QAbstractButton *sender, quint64 type)
{
    const QString providerName = type == QMRPublishingServiceItem::Evernote ? QStringLiteral("Evernote")
                                                                            : QStringLiteral("印象笔记");
    if (!session) {
        // An empty client id makes configured() show the not-configured message; its result is not
        // needed.
        configured({}, providerName);
        return;
    }
    // The button may be destroyed while the sign-in is running, so the timer and the completion
    // both go through a QPointer. Whichever comes first enables the button again: the timer covers
    // a completion that is slow or does not come, and a second setEnabled(true) changes nothing.
    QPointer<QAbstractButton> control(sender);
    if (control) {
        control->setEnabled(false);
        velto::platform::Dispatch::mainAfter(kReenableDelayMs, [control] {
            if (control)
                control->setEnabled(true);
        }, m_env.timers);
    }
    if (session->isAuthenticated()) {
        if (control)
            control->setEnabled(true);
        // A signed-in session whose host is already in the list stops here. One whose service is
        // not listed, for instance after the record was removed, continues and gets a new record.
        if (checkEvernoteSessionExsit(session)) {
            errorAlert(localizedFormat("%@ service already added!", {providerName}));
            return;
        }
    }
    QPointer<EvernoteSession> guardedSession(session);
    session->authenticateWithWindow(
        m_env.host.signInWindow(), [this, guardedSession, control, type, providerName](const std::optional<QString> &error) {
            if (control)
                control->setEnabled(true);
            if (error) {
                errorAlert(*error);
                return;
            }
            // No error is not yet proof of success: the session may be gone or still not
            // authenticated, and then no record is made.
            if (!guardedSession || !guardedSession->isAuthenticated())
                return;
            auto item = std::make_shared<QMRPublishingServiceItem>();
            item->setServiceType(type);
            // The host identifies the service and is what checkEvernoteSessionExsit compares. A
            // home address that cannot be built just leaves the URL unset, without an alert, as
            // the record does not depend on it.
            item->setServiceKey(guardedSession->host());
            item->setName(providerName);
            if (const std::optional<QUrl> home = signin_hosts::url(guardedSession->provider()))
                item->setUrl(home->toString());
            m_env.services.addServiceItem(item);
            m_env.host.updateServicesListUI();
        });
}

bool ServiceSignInFlows::checkEvernoteSessionExsit(EvernoteSession *session)
{
    const QString host = session->host();
    for (const QMRPublishingServiceItemPtr &service : m_env.services.services()) {
        const quint64 type = service->serviceType();
        // Both types are checked together with the host, because the host is what tells one
        // session from another.
        if ((type == QMRPublishingServiceItem::Evernote || type == QMRPublishingServiceItem::Yinxiang) &&
            service->serviceKey() == host)
            return true;
    }
    return false;
}

// MARK: - Google (Blogger and Google Photos)

QMROAuthWindowController *ServiceSignInFlows::makeGoogleSheet(const QString &)
{
    // The address and the call-back prefix stay empty here, since both contain data of a single
    // attempt. presentGoogleSheet sets them, along with the listener, before each presentation.
    auto *sheet = new QMROAuthWindowController(QUrl(), QString(), this, m_env.host.signInWindow());
    sheet->useBrowser(nullptr);
    return sheet;
}

QMROAuthWindowController *ServiceSignInFlows::bloggerWC()
{
    // The sheet is created on first use and then reused, so the connection is made just once.
    // Keeping it in a member also lets the delegate methods recognise the sender by comparing
    // pointers.
    if (!m_bloggerWC) {
        m_bloggerWC = makeGoogleSheet(kGoogleProfileScope + QLatin1Char(' ') + kBloggerScope);
        connect(m_bloggerWC, &QMROAuthWindowController::presentationEnded, this, [this] {
            // Closing the sheet cancels the sign-in it was showing. The route is compared first,
            // because by then the slot may hold another provider's attempt.
            if (m_route == Route::Blogger && m_attempt)
                m_attempt->end();
        });
    }
    return m_bloggerWC;
}

QMROAuthWindowController *ServiceSignInFlows::imgUploadGoogleWC()
{
    // Separate from the Blogger sheet although both talk to Google: the sheet's identity decides
    // which parser receives the call-back.
    if (!m_imgUploadGoogleWC) {
        m_imgUploadGoogleWC = makeGoogleSheet(kGoogleProfileScope + QLatin1Char(' ') + kPhotosScopes);
        connect(m_imgUploadGoogleWC, &QMROAuthWindowController::presentationEnded, this, [this] {
            if (m_route == Route::GooglePhotos && m_attempt)
                m_attempt->end();
        });
    }
    return m_imgUploadGoogleWC;
}

// Presents a Google sign-in whose answer comes back over a local listener. The order is fixed: the
// listener has to be running before its redirect address is known, the attempt needs that address,
// and the authorization URL needs the attempt's state and code challenge. Every step that can fail
// comes before startAttempt, so a failure leaves an earlier attempt untouched.
void ServiceSignInFlows::presentGoogleSheet(QMROAuthWindowController *sheet, Route route, const QString &scope)
{
    const std::optional<QUrl> endpoint = hostUrl(signin_hosts::kGoogleAccounts, QStringLiteral("/o/oauth2/auth"));
    if (!endpoint)
        return;
    auto *listener = new velto::platform::LoopbackRedirectListener(kGoogleRedirectPath);
    if (!listener->listen()) {
        // The sheet has not been given the listener yet, so it is deleted here.
        delete listener;
        errorAlert(localizedString("The sign-in could not wait for the browser's answer."));
        return;
    }
    const auto attempt = startAttempt(route, QStringLiteral("google"), listener->redirectUri(),
                                      OAuthAttempt::Grant::AuthorizationCode, true);
    // Google hands out a refresh token for offline access, and prompt=consent makes it do so again
    // for an account that has agreed before. The refresh token is what gets stored later, so both
    // parameters are needed. The challenge is sent now and the matching verifier follows in
    // googleExchange.
    const QString address =
        QStringLiteral("%1?client_id=%2&redirect_uri=%3&response_type=code&scope=%4&access_type=offline"
                       "&prompt=consent&state=%5&code_challenge=%6&code_challenge_method=S256")
            .arg(endpoint->toString(), percent(m_env.credentials.googleClientId), percent(attempt->redirect()),
                 percent(scope), attempt->state(), attempt->codeChallenge());
    QPointer<QMROAuthWindowController> guardedSheet(sheet);
    // Captures this sign-in's own attempt instead of reading m_attempt, so a request that reaches
    // an old listener is judged against the old attempt and not against a newer one.
    listener->setHandler([guardedSheet, attempt](const QUrl &url) {
        const QString text = url.toString(QUrl::FullyEncoded);
        // check() only looks at the answer. An accepted URL is passed to the sheet with the
        // attempt still unconsumed, because takeCallback has to consume it later; consuming it
        // here would make that second step fail.
        const OAuthAttempt::Result result = attempt->check(text);
        if (result.accepted())
            return guardedSheet && guardedSheet->takeCallbackURL(url);
        // Ignored, logged; a refusal by the user ends the sign-in.
        attempt->consume(text);
        // A stray request leaves the attempt pending and the sheet open, so the real answer can
        // still arrive. When consume() has ended the attempt there is nothing left to wait for,
        // and the sheet closes.
        if (!attempt->isPending() && guardedSheet)
            guardedSheet->dismissSheet();
        return false;
    });
    sheet->setAuthorizationURL(QUrl(address));
    // Set for every presentation, because the redirect address comes from the new listener and may
    // differ from the last one.
    sheet->setOAuthCallbackPrefix(attempt->redirect());
    sheet->useBrowser(listener);
    sheet->presentSheetForWindow(m_env.host.signInWindow());
}

void ServiceSignInFlows::addBloggerServicesAction()
{
    if (!configured(m_env.credentials.googleClientId, QStringLiteral("Google")))
        return;
    presentGoogleSheet(bloggerWC(), Route::Blogger, kGoogleProfileScope + QLatin1Char(' ') + kBloggerScope);
}

void ServiceSignInFlows::addImgUploadGooglePhotosAction()
{
    if (!configured(m_env.credentials.googleClientId, QStringLiteral("Google")))
        return;
    presentGoogleSheet(imgUploadGoogleWC(), Route::GooglePhotos, kGoogleProfileScope + QLatin1Char(' ') + kPhotosScopes);
}

// Performs the part common to Blogger and Google Photos: code to tokens, then the user's profile,
// then next. It must be called directly after a successful takeCallback, since it reads the
// redirect and the verifier from m_attempt. Both are copied into the form before the request is
// sent, so the attempt may change while the reply is awaited. next is not called when a step
// fails.
void ServiceSignInFlows::googleExchange(const QMap<QString, QString> &parameters,
                                        std::function<void(const GoogleTokens &, HttpHeaders)> next)
{
    const std::optional<QUrl> tokenUrl = hostUrl(signin_hosts::kGoogleApis, QStringLiteral("/oauth2/v3/token"));
    if (!tokenUrl)
        return;
    const SignInCredentials &credentials = m_env.credentials;
    sendJson(formPost(*tokenUrl, {{QStringLiteral("client_id"), credentials.googleClientId},
                                  {QStringLiteral("redirect_uri"), m_attempt->redirect()},
                                  {QStringLiteral("client_secret"), credentials.googleClientSecret},
                                  {QStringLiteral("code"), parameters.value(QStringLiteral("code"))},
                                  {QStringLiteral("code_verifier"), m_attempt->codeVerifier()},
                                  {QStringLiteral("grant_type"), QStringLiteral("authorization_code")}}),
             [this, next](const QJsonDocument &document) {
                 GoogleTokens tokens;
                 tokens.accessToken = document.object().value(QStringLiteral("access_token")).toString();
                 tokens.refreshToken = document.object().value(QStringLiteral("refresh_token")).toString();
                 HttpHeaders bearer{{"Authorization", "Bearer " + tokens.accessToken.toUtf8()}};
                 const std::optional<QUrl> profileUrl = hostUrl(signin_hosts::kGoogleApis, QStringLiteral("/oauth2/v2/userinfo"));
                 if (!profileUrl)
                     return;
                 HttpRequest request;
                 request.url = *profileUrl;
                 request.headers = bearer;
                 // The handler owns a copy of the tokens and fills in the user's id and name,
                 // which is why the lambda is mutable. next then receives the completed set along
                 // with the ready-made authorization header.
                 sendJson(request, [tokens, bearer, next](const QJsonDocument &profile) mutable {
                     tokens.userId = jsonText(profile.object().value(QStringLiteral("id")));
                     tokens.name = profile.object().value(QStringLiteral("name")).toString();
                     next(tokens, bearer);
                 });
             });
}

void ServiceSignInFlows::doParseBloggerOAuthCallback(const QString &url)
{
    const std::optional<QMap<QString, QString>> parameters = takeCallback(Route::Blogger, url);
    if (!parameters)
        return;
    // The work goes on in bloggerBlogs, as a Google account can own several blogs and each one
    // becomes a service of its own.
    googleExchange(*parameters, [this](const GoogleTokens &tokens, HttpHeaders bearer) { bloggerBlogs(tokens, bearer); });
}

void ServiceSignInFlows::bloggerBlogs(const GoogleTokens &tokens, const HttpHeaders &bearer)
{
    const std::optional<QUrl> blogsUrl = hostUrl(signin_hosts::kGoogleApis, QStringLiteral("/blogger/v3/users/self/blogs"));
    if (!blogsUrl)
        return;
    HttpRequest request;
    request.url = *blogsUrl;
    request.headers = bearer;
    sendJson(request, [this, tokens](const QJsonDocument &document) {
        const QJsonArray items = document.object().value(QStringLiteral("items")).toArray();
        // A reply that is not an object and an account without blogs are reported in the same way.
        if (!document.isObject() || items.isEmpty()) {
            errorAlert(localizedString("Can't find any blog in Blogger!"));
            return;
        }
        QString present;
        for (const QJsonValue &value : items) {
            const QJsonObject blog = value.toObject();
            auto item = std::make_shared<QMRPublishingServiceItem>();
            item->setServiceType(QMRPublishingServiceItem::Blogger);
            item->setBlogId(jsonText(blog.value(QStringLiteral("id"))).toLongLong());
            // All blogs of one account share the Google user id as their key; the blog id tells
            // them apart. checkBloggerBlogExsit uses the key to find the account's other records.
            item->setServiceKey(tokens.userId);
            item->setServiceValue(makeUUIDString());
            const QString name = blog.value(QStringLiteral("name")).toString();
            item->setName(name.isEmpty() ? QStringLiteral("Blogger Blog") : name);
            item->setUrl(blog.value(QStringLiteral("url")).toString());
            if (checkBloggerBlogExsit(item, tokens.refreshToken)) {
                // Addresses of blogs already listed are collected, so that the user sees one alert
                // after the loop and not one for each blog.
                present += item->url() + QLatin1Char(' ');
                continue;
            }
            // The refresh token is stored, not the access token, which is short-lived. If saving
            // fails, this blog is left out and the loop goes on with the next.
            const velto::platform::KeychainResult saved = item->setSecret(tokens.refreshToken);
            if (!saved.ok()) {
                m_env.host.alert(localizedString("Save Access Token Error:"), saved.message);
                continue;
            }
            m_env.services.addServiceItem(item);
        }
        if (!present.isEmpty())
            errorAlert(localizedFormat("%@ already added!", {present}));
        m_env.host.updateServicesListUI();
    });
}

// Searches by blog id and renews tokens on the way: a Blogger service it passes with the same
// Google user id receives the new refresh token, because the token belongs to the account and not
// to one blog. With blogs A and B of one user listed in that order, a search for B updates both
// and returns true.
bool ServiceSignInFlows::checkBloggerBlogExsit(const QMRPublishingServiceItemPtr &item, const QString &token)
{
    for (const QMRPublishingServiceItemPtr &service : m_env.services.services()) {
        if (service->serviceType() != QMRPublishingServiceItem::Blogger)
            continue;
        if (service->serviceKey() == item->serviceKey())
            service->setSecret(token);
        if (service->blogId() == item->blogId())
            return true;
    }
    return false;
}

// MARK: - Tumblr

void ServiceSignInFlows::addTumblrOAuthServicesAction(QAbstractButton *)
{
    // The environment can supply its own client; otherwise the shared one is used. tumblrUserInfo
    // makes the same choice, so both steps talk to the same client.
    TumblrApiClient &client = m_env.tumblr ? *m_env.tumblr : TumblrApiClient::shared();
    QPointer<TumblrApiClient> guarded(&client);
    client.authenticate(kApplicationScheme, [this, guarded](const std::optional<QString> &error) {
        if (error) {
            errorAlert(*error);
            return;
        }
        if (guarded)
            tumblrUserInfo();
    });
}

void ServiceSignInFlows::tumblrUserInfo()
{
    TumblrApiClient &client = m_env.tumblr ? *m_env.tumblr : TumblrApiClient::shared();
    // The credentials are copied once and used both for the request and for the stored secret, so
    // the saved token is the one that fetched the blog list, even if the client's credentials
    // change in the meantime.
    const velto::platform::OAuth1Credentials credentials = client.credentials();
    // The callback goes to the client without a context object, so this pointer is what stops it
    // when the flows object is destroyed before the reply.
    QPointer<ServiceSignInFlows> self(this);
    client.userInfo(credentials, [self, credentials](const QJsonObject &response, const std::optional<QString> &error) {
        if (!self)
            return;
        if (error) {
            self->errorAlert(*error);
            return;
        }
        if (!response.contains(QStringLiteral("user")))
            return;
        const QJsonObject user = response.value(QStringLiteral("user")).toObject();
        if (!user.contains(QStringLiteral("blogs")))
            return;
        const QString userName = user.value(QStringLiteral("name")).toString();
        const QJsonArray blogs = user.value(QStringLiteral("blogs")).toArray();
        QString message;
        for (const QJsonValue &value : blogs) {
            const QJsonObject blog = value.toObject();
            auto item = std::make_shared<QMRPublishingServiceItem>();
            item->setServiceType(QMRPublishingServiceItem::Tumblr);
            // The same number for every Tumblr blog, so it cannot identify one. Duplicates are
            // found by the account name in exString1 together with the blog name.
            item->setBlogId(1);
            item->setServiceValue(makeUUIDString());
            item->setName(blog.value(QStringLiteral("name")).toString());
            item->setUrl(blog.value(QStringLiteral("url")).toString());
            item->setExString1(userName);
            // For a known blog the secret is written to the existing record and the new item
            // serves only for the message texts. For a new blog the item itself becomes the
            // target.
            QMRPublishingServiceItemPtr target = self->checkTumblrBlogExsit(item);
            const bool present = target != nullptr;
            if (!target)
                target = item;
            // Built from the target's service value, not the new item's: a known blog keeps its
            // old id, and the stored text has to contain that one.
            const QString stored = QStringLiteral("%1-%2-%3").arg(credentials.token, target->serviceValue(),
                                                                 credentials.tokenSecret);
            const velto::platform::KeychainResult saved = target->setSecret(stored);
            if (!saved.ok()) {
                // The token is stored before a new record is added: no record without its token.
                message += localizedFormat("Save Access Token Error: %@\n", {saved.message});
                continue;
            }
            if (present) {
                message += localizedFormat("Blog: %@ (%@) auth info is updated!\n", {item->name(), item->url()});
            } else {
                self->m_env.services.addServiceItem(item);
                message += localizedFormat("The blog: %@ (%@) is added!\n", {item->name(), item->url()});
            }
        }
        // Runs once after all blogs. The outcomes were gathered line by line in message, so added,
        // updated and failed blogs appear together in one alert.
        self->m_env.host.updateServicesListUI();
        if (blogs.isEmpty())
            self->errorAlert(localizedString("The blog is not found in you tumblr account!"));
        else
            self->m_env.host.alert(localizedString("Result:"), message);
    });
}

// Returns the record itself where the other checks return a bool, because the caller needs its
// service value to build the secret. Unlike them it changes nothing.
QMRPublishingServiceItemPtr ServiceSignInFlows::checkTumblrBlogExsit(const QMRPublishingServiceItemPtr &item)
{
    for (const QMRPublishingServiceItemPtr &service : m_env.services.services()) {
        if (service->serviceType() == QMRPublishingServiceItem::Tumblr && service->exString1() == item->exString1() &&
            service->name() == item->name())
            return service;
    }
    return nullptr;
}

// MARK: - Yuque

QMROAuthWindowController *ServiceSignInFlows::yuqueOAuthWC()
{
    if (!m_yuqueOAuthWC) {
        // The call-back prefix is a constant here, so it can be given once at construction; only
        // the authorization URL changes between presentations.
        m_yuqueOAuthWC = new QMROAuthWindowController(QUrl(), kYuqueRedirect, this, m_env.host.signInWindow());
        connect(m_yuqueOAuthWC, &QMROAuthWindowController::presentationEnded, this, [this] {
            if (m_route == Route::Yuque && m_attempt)
                m_attempt->end();
        });
    }
    return m_yuqueOAuthWC;
}

void ServiceSignInFlows::addYuqueOAuthServicesAction()
{
    if (!configured(m_env.credentials.yuqueClientId, QStringLiteral("Yuque")))
        return;
    const std::optional<QUrl> endpoint = hostUrl(signin_hosts::kYuque, QStringLiteral("/oauth2/authorize"));
    if (!endpoint)
        return;
    // A fresh state for every presentation.
    const auto attempt = startAttempt(Route::Yuque, QStringLiteral("yuque"), kYuqueRedirect,
                                      OAuthAttempt::Grant::AuthorizationCode);
    const QString address =
        QStringLiteral("%1?client_id=%2&redirect_uri=%3&state=%4&response_type=code&scope=doc,repo,group:read,attach_upload")
            .arg(endpoint->toString(), percent(m_env.credentials.yuqueClientId), kYuqueRedirect, attempt->state());
    // The sheet is prepared after the attempt, because the address carries the attempt's state.
    QMROAuthWindowController *sheet = yuqueOAuthWC();
    sheet->setAuthorizationURL(QUrl(address));
    sheet->presentSheetForWindow(m_env.host.signInWindow());
}

// Joins base and path with exactly one slash, whether or not the base ends in one; the path must
// not begin with a slash. An empty base stands for the default Yuque host.
QString ServiceSignInFlows::yuqueAPIAddress(const QString &base, const QString &path)
{
    if (base.isEmpty()) {
        const std::optional<QUrl> host = signin_hosts::url(signin_hosts::kYuque);
        return (host ? host->toString() : QString()) + QLatin1Char('/') + path;
    }
    return base.endsWith(QLatin1Char('/')) ? base + path : base + QLatin1Char('/') + path;
}

void ServiceSignInFlows::doParseYuqueOAuthCallback(const QString &url)
{
    const std::optional<QMap<QString, QString>> parameters = takeCallback(Route::Yuque, url);
    if (!parameters)
        return;
    const std::optional<QUrl> tokenUrl = hostUrl(signin_hosts::kYuque, QStringLiteral("/oauth2/token"));
    if (!tokenUrl)
        return;
    const SignInCredentials &credentials = m_env.credentials;
    sendJson(formPost(*tokenUrl, {{QStringLiteral("client_id"), credentials.yuqueClientId},
                                  {QStringLiteral("redirect_uri"), kYuqueRedirect},
                                  {QStringLiteral("client_secret"), credentials.yuqueClientSecret},
                                  {QStringLiteral("code"), parameters->value(QStringLiteral("code"))},
                                  {QStringLiteral("grant_type"), QStringLiteral("authorization_code")}}),
             [this](const QJsonDocument &document) {
                 const QString token = document.object().value(QStringLiteral("access_token")).toString();
                 const std::optional<QUrl> host = hostUrl(signin_hosts::kYuque, {});
                 if (!host)
                     return;
                 // The trailing slash is part of the stored base, which serves for the user
                 // request, the profile address and the record's xmlrpc field alike.
                 const QString base = host->toString() + QLatin1Char('/');
                 HttpRequest request;
                 request.url = QUrl(yuqueAPIAddress(base, QStringLiteral("api/v2/user")));
                 request.setHeader("User-Agent", "Velto");
                 request.setHeader("X-Auth-Token", token.toUtf8());
                 sendJson(
                     request,
                     [this, token, base](const QJsonDocument &reply) {
                         const QJsonValue data = reply.object().value(QStringLiteral("data"));
                         // An answer without a data object names no user, so no record can be
                         // built from it and the user is asked to try again.
                         if (!data.isObject()) {
                             m_env.host.paneAlert(localizedString("Please try again!"));
                             return;
                         }
                         const QJsonObject user = data.toObject();
                         const QString name = user.value(QStringLiteral("name")).toString();
                         auto item = std::make_shared<QMRPublishingServiceItem>();
                         item->setServiceType(QMRPublishingServiceItem::Yuque);
                         item->setBlogId(11);
                         // jsonText is needed because the id may be a JSON number, while the
                         // service key is a text.
                         item->setServiceKey(jsonText(user.value(QStringLiteral("id"))));
                         item->setServiceValue(makeUUIDString());
                         item->setName(name.isEmpty() ? localizedString("Yuque")
                                                      : localizedFormat("Yuque (@%@)", {name}));
                         // The user's login appended to the base gives the address of the profile
                         // page.
                         item->setUrl(yuqueAPIAddress(base, user.value(QStringLiteral("login")).toString()));
                         item->setXmlrpc(base);
                         item->setExNum1(1);
                         const velto::platform::KeychainResult saved = item->setSecret(token);
                         if (!saved.ok()) {
                             m_env.host.alert(localizedString("Save Access Token Error:"), saved.message);
                             return;
                         }
                         m_env.services.addServiceItem(item);
                         // This route posts a notification and asks the host to scroll, where the
                         // other blog routes call updateServicesListUI.
                         m_env.center.post(kQMRNeedUpdatePreferencesPublishServicesNotification, nullptr, {});
                         m_env.host.scrollServicesListToEnd();
                     },
                     [this](const HttpError &error) {
                         // This handler covers only the user request; an error in the token
                         // exchange before it goes to the standard alert. A bad server response at
                         // this point is reported as a token problem, anything else with its own
                         // description.
                         if (error.code == HttpError::BadServerResponse)
                             m_env.host.paneAlert(localizedString("The Yuque Token is invalid or has been revoked."));
                         else
                             m_env.host.paneAlert(error.description());
                     });
             });
}

// MARK: - Image-upload services

std::shared_ptr<ImageUploadServices> ServiceSignInFlows::uploadServices() const
{
    // May return null, so callers check the result before using it. They receive a shared pointer
    // and can keep the services alive across a network request.
    return m_env.imageUploadServices ? m_env.imageUploadServices : ImageUploadServices::shared();
}

// Creates a record without knowing its concrete class: the services supply the class name, the
// registry makes the object and the fields go in as an archive map. The result is null when there
// are no services or the registry makes no object, and the callers then report that uploads are
// unavailable.
velto::platform::ArchivableRecordPtr ServiceSignInFlows::makeUploadRecord(const QVariantMap &fields) const
{
    const std::shared_ptr<ImageUploadServices> services = uploadServices();
    if (!services)
        return nullptr;
    velto::platform::ArchivableRecordPtr record =
        velto::platform::ArchiveRegistry::shared().make(services->recordClassName());
    if (record)
        record->restoreArchiveFields(fields);
    return record;
}

// Two records count as the same service when both type and key match. The key is the Google user
// id or the Imgur account name, so one provider can be listed with several accounts. On a match
// the existing record receives the new token before true is returned.
bool ServiceSignInFlows::checkImagesUploadExsit(const velto::platform::ArchivableRecordPtr &item, const QString &token)
{
    const std::shared_ptr<ImageUploadServices> services = uploadServices();
    if (!services)
        return false;
    const QVariantMap fields = item->archiveFields();
    for (const velto::platform::ArchivableRecordPtr &service : services->services()) {
        const QVariantMap existing = service->archiveFields();
        // Compared as numbers, so the integer type in which a map happens to hold the value makes
        // no difference.
        if (existing.value(QStringLiteral("serviceType")).toULongLong() == fields.value(QStringLiteral("serviceType")).toULongLong() &&
            existing.value(QStringLiteral("serviceKey")).toString() == fields.value(QStringLiteral("serviceKey")).toString()) {
            services->setSecretOfServiceItem(service, token);
            return true;
        }
    }
    return false;
}

void ServiceSignInFlows::doParseImgUpladGooglePhotosOAuthCallback(const QString &url)
{
    const std::optional<QMap<QString, QString>> parameters = takeCallback(Route::GooglePhotos, url);
    if (!parameters)
        return;
    googleExchange(*parameters, [this](const GoogleTokens &tokens, HttpHeaders) {
        const std::shared_ptr<ImageUploadServices> services = uploadServices();
        const QString name = tokens.name.isEmpty() ? QStringLiteral("Google Account") : tokens.name;
        const velto::platform::ArchivableRecordPtr record = makeUploadRecord(
            {{QStringLiteral("serviceType"), QVariant::fromValue<quint64>(200)},
             {QStringLiteral("name"), name},
             {QStringLiteral("serviceKey"), tokens.userId},
             {QStringLiteral("serviceValue"), makeUUIDString()},
             {QStringLiteral("apiURL"), QStringLiteral("https://%1/%2").arg(signin_hosts::kGoogleProfileHost, tokens.userId)}});
        if (!services || !record) {
            errorAlert(localizedString("No image-upload services are available."));
            return;
        }
        // Checked before the album step, so signing in again to a listed account renews its token
        // without looking for or creating an album.
        if (checkImagesUploadExsit(record, tokens.refreshToken)) {
            errorAlert(localizedFormat("%@ already added!", {name}));
            return;
        }
        // The two tokens have different jobs: the access token is used at once for the album
        // requests, the refresh token is what is saved with the record.
        googlePhotosCreateVeltoAlbumsWithToken(
            tokens.accessToken, [this, record, services, tokens](const std::optional<QString> &albumId,
                                                                  const std::optional<QString> &error) {
                if (error || !albumId) {
                    errorAlert(error.value_or(localizedString("unkown error!")));
                    return;
                }
                // The album id is known only now. The record is reached only through its archive
                // map, so the whole map is read, extended and written back.
                QVariantMap fields = record->archiveFields();
                fields.insert(QStringLiteral("responseURLPath"), *albumId);
                record->restoreArchiveFields(fields);
                QString failure;
                if (!services->setSecretOfServiceItem(record, tokens.refreshToken, &failure)) {
                    m_env.host.alert(localizedString("Save Access Token Error:"), failure);
                } else {
                    services->addServiceItem(record);
                }
                m_env.host.updateImagesUploadServicesListUI();
            });
    });
}

// Asks the provider to share the album, without making success a condition: done, if given, is
// called after a failure as well. The address comes from signin_hosts::url and not hostUrl, so
// that a failure here shows no alert.
void ServiceSignInFlows::shareGoogleAlbum(const QString &albumId, const QString &accessToken, std::function<void()> done)
{
    const std::optional<QUrl> url =
        signin_hosts::url(signin_hosts::kGooglePhotos, QStringLiteral("/v1/albums/%1:share").arg(percent(albumId)));
    if (!url) {
        if (done)
            done();
        return;
    }
    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.body = velto::platform::HttpBody::json(QJsonDocument(QJsonObject{
        {QStringLiteral("sharedAlbumOptions"),
         QJsonObject{{QStringLiteral("isCollaborative"), true}, {QStringLiteral("isCommentable"), true}}}}));
    // The provider no longer shares albums made by applications: the outcome is not used.
    HttpClient::shared().send(request, this, [done](const velto::platform::HttpResponse &, const std::optional<HttpError> &) {
        if (done)
            done();
    });
}

// Finds the application's album or creates it, and passes either its id or an error text to
// completion, never both. Each path through the code ends in one completion call, which the caller
// relies on to finish the sign-in. Errors are handed over and not shown here, so the user does not
// see two alerts.
void ServiceSignInFlows::googlePhotosCreateVeltoAlbumsWithToken(
    const QString &accessToken,
    std::function<void(const std::optional<QString> &, const std::optional<QString> &)> completion)
{
    const QString fallback = localizedString("unkown error!");
    const std::optional<QUrl> listUrl = signin_hosts::url(signin_hosts::kGooglePhotos, QStringLiteral("/v1/albums"));
    if (!listUrl) {
        completion(std::nullopt, fallback);
        return;
    }
    HttpRequest request;
    request.url = *listUrl;
    request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
    sendJson(
        request,
        [this, accessToken, completion, fallback, listUrl](const QJsonDocument &document) {
            if (!document.isObject()) {
                completion(std::nullopt, fallback);
                return;
            }
            for (const QJsonValue &value : document.object().value(QStringLiteral("albums")).toArray()) {
                const QJsonObject album = value.toObject();
                // The title only has to contain the expected text, so an album that was renamed by
                // adding words to it is still found. The first match is used.
                if (album.value(QStringLiteral("title")).toString().contains(kSharedAlbumTitle)) {
                    const QString id = album.value(QStringLiteral("id")).toString();
                    // For an existing album, completion waits until the share request has
                    // finished, whatever its outcome.
                    shareGoogleAlbum(id, accessToken, [completion, id] { completion(id, std::nullopt); });
                    return;
                }
            }
            HttpRequest create;
            create.method = "POST";
            create.url = *listUrl;
            create.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
            create.body = velto::platform::HttpBody::json(QJsonDocument(
                QJsonObject{{QStringLiteral("album"), QJsonObject{{QStringLiteral("title"), kSharedAlbumTitle}}}}));
            sendJson(
                create,
                [this, accessToken, completion, fallback](const QJsonDocument &created) {
                    const QString id = created.object().value(QStringLiteral("id")).toString();
                    // A reply without an id is a failure even though the request succeeded,
                    // because the record cannot refer to the album without it.
                    if (id.isEmpty()) {
                        completion(std::nullopt, fallback);
                        return;
                    }
                    // For a new album the share request runs on its own and completion is called
                    // straight away, so no done handler is passed.
                    shareGoogleAlbum(id, accessToken, {});
                    completion(id, std::nullopt);
                },
                [completion](const HttpError &error) {
                    completion(std::nullopt, signin_support::errorDescription(error));
                });
        },
        [completion](const HttpError &error) { completion(std::nullopt, signin_support::errorDescription(error)); });
}

void ServiceSignInFlows::addImgUploadImgurAction()
{
    if (!configured(m_env.credentials.imgurClientId, QStringLiteral("Imgur")))
        return;
    const std::optional<QUrl> endpoint = hostUrl(signin_hosts::kImgurApi, QStringLiteral("/oauth2/authorize"));
    if (!endpoint)
        return;
    // The implicit grant: no Imgur secret ships with the application.
    const auto attempt = startAttempt(Route::Imgur, QStringLiteral("imgur"), kImgurRedirect, OAuthAttempt::Grant::Implicit);
    // The address asks for a token and not a code, so the call-back already carries the access
    // token and no exchange request follows.
    const QString address = QStringLiteral("%1?client_id=%2&response_type=token&state=%3")
                                .arg(endpoint->toString(), percent(m_env.credentials.imgurClientId), attempt->state());
    QMROAuthWindowController::openInBrowser(QUrl(address));
}

// Makes the record directly from the call-back's parameters, without any request. The account name
// serves as display name, as key for the duplicate check and as part of the address.
void ServiceSignInFlows::doParseImgUploadImgurOAuthCallback(const QString &url)
{
    const std::optional<QMap<QString, QString>> parameters = takeCallback(Route::Imgur, url);
    if (!parameters)
        return;
    const std::shared_ptr<ImageUploadServices> services = uploadServices();
    const QString token = parameters->value(QStringLiteral("access_token"));
    QString name = parameters->value(QStringLiteral("account_username"));
    if (name.isEmpty())
        name = QStringLiteral("Imgur Account");
    // Written as text: the address is part of the service's identity, also for "Imgur Account".
    const velto::platform::ArchivableRecordPtr record =
        makeUploadRecord({{QStringLiteral("serviceType"), QVariant::fromValue<quint64>(201)},
                          {QStringLiteral("name"), name},
                          {QStringLiteral("serviceKey"), name},
                          {QStringLiteral("serviceValue"), makeUUIDString()},
                          {QStringLiteral("apiURL"), QStringLiteral("https://%1.%2/").arg(name, signin_hosts::kImgurWebHost)}});
    // Checked after the record is made, since makeUploadRecord returns null by itself when there
    // are no services. One test covers both cases.
    if (!services || !record) {
        errorAlert(localizedString("No image-upload services are available."));
        return;
    }
    if (checkImagesUploadExsit(record, token)) {
        errorAlert(localizedFormat("%@ already added!", {name}));
        return;
    }
    QString failure;
    bool added = false;
    // The token is saved first and the record is added only if that worked. The list is refreshed
    // either way, while the success alert depends on added.
    if (!services->setSecretOfServiceItem(record, token, &failure)) {
        m_env.host.alert(localizedString("Save Access Token Error:"), failure);
    } else {
        services->addServiceItem(record);
        added = true;
    }
    m_env.host.updateImagesUploadServicesListUI();
    if (added)
        m_env.host.successAlert();
}

// Adds S.EE from a token that the user pastes, so there is no attempt and no call-back. The prompt
// opens without blocking, and the work happens in the handler for finished.
void ServiceSignInFlows::addMSMSImgUploadAction()
{
    auto *box = new QMessageBox(QMessageBox::Warning, localizedString("Add S.EE"),
                                localizedString("Add S.EE"), QMessageBox::NoButton, m_env.host.signInWindow());
    box->setObjectName(QStringLiteral("SEETokenPrompt"));
    // The box frees itself when closed, along with the text field, which is its child. Deletion is
    // deferred, so the finished handler can still read both.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(localizedString("Please fill S.EE Secret Token, you can get the token in S.EE's dashboard."));
    auto *field = new QLineEdit(box);
    field->setObjectName(QStringLiteral("SEETokenField"));
    field->setFixedSize(300, 24);
    // QMessageBox offers no place for an input field, so one is put into its grid layout.
    // rowCount() is the first row below the existing ones, and the field spans all columns.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addWidget(field, grid->rowCount(), 0, 1, grid->columnCount());
    QPushButton *ok = box->addButton(localizedString("OK"), QMessageBox::AcceptRole);
    box->addButton(localizedString("Cancel"), QMessageBox::RejectRole);
    QPushButton *getToken = box->addButton(localizedString("Get S.EE Secret Token"), QMessageBox::ActionRole);
    box->setDefaultButton(ok);
    QPointer<ServiceSignInFlows> self(this);
    connect(box, &QMessageBox::finished, this, [self, box, ok, getToken, field] {
        if (!self)
            return;
        QAbstractButton *clicked = box->clickedButton();
        // This button closes the box as well, so the handler just opens the page with the token.
        // To enter it, the user starts the action again.
        if (clicked == getToken) {
            if (const std::optional<QUrl> page = self->hostUrl(signin_hosts::kSee, QStringLiteral("/user/developers/")))
                QMROAuthWindowController::openInBrowser(*page);
            return;
        }
        // Cancel and closing the box both end here without adding anything.
        if (clicked != ok)
            return;
        const std::optional<QUrl> endpoint = self->hostUrl(signin_hosts::kSee, QStringLiteral("/api/v1/file/upload"));
        if (!endpoint)
            return;
        const std::shared_ptr<ImageUploadServices> services = self->uploadServices();
        const velto::platform::ArchivableRecordPtr record =
            self->makeUploadRecord({{QStringLiteral("serviceType"), QVariant::fromValue<quint64>(206)},
                                    {QStringLiteral("name"), QStringLiteral("S.EE")},
                                    {QStringLiteral("serviceKey"), makeUUIDString()},
                                    {QStringLiteral("serviceValue"), field->text().trimmed()},
                                    {QStringLiteral("apiURL"), endpoint->toString()},
                                    {QStringLiteral("fileDataName"), QStringLiteral("smfile")}});
        if (!services || !record) {
            self->errorAlert(localizedString("No image-upload services are available."));
            return;
        }
        services->addServiceItem(record);
        self->m_env.host.updateImagesUploadServicesListUI();
        self->m_env.host.successAlert();
    });
    box->open();
    // Set after the box is open, so that typing goes to the field at once and not to the default
    // button.
    field->setFocus();
}
