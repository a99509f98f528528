#pragma once

#include "foundation/web/QMROAuthDelegate.h"
#include "platform/HttpClient.h"
#include "platform/OAuthAttempt.h"
#include "publishing/services/QMRPublishingServiceItem.h"
#include "publishing/signin/SignInCredentials.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class EvernoteSession;
class ImageUploadServices;
class QAbstractButton;
class QMRPublishingServiceManager;
class QMROAuthWindowController;
class SignInHost;
class TumblrApiClient;

namespace velto::platform {
class Clock;
class NotificationCenter;
class TimerDriver;
} // namespace velto::platform

// The provider sign-ins of the Publishing pane: WordPress.com (type 11), Evernote and Yinxiang
// (15, 16), Blogger (17), Tumblr (20) and Yuque (23) publishing services, and Google Photos (200),
// Imgur (201) and S.EE (206) upload services. Each flow ends by adding one record per blog or
// account with the provider's token in the keychain.
//
// Every sign-in is an OAuthAttempt: the call-back that comes back (from a sheet, the browser or
// the loopback listener) counts only when it answers the attempt that opened the sheet or the
// browser, once, before it expires. A newer sign-in, Cancel or a failure ends the attempt.
// Google refuses embedded browsers: its sheets run in browser mode with a loopback redirect
// and PKCE. No code, token or secret reaches a log or an alert.
//
// Threading: main thread; the handlers of the requests run there.
class ServiceSignInFlows : public QMROAuthDelegate
{
    Q_OBJECT

public:
    static inline const QString kApplicationScheme = QStringLiteral("rirozovu");
    static inline const QString kWordpressComRedirect = QStringLiteral("rirozovu://wpcomresponse");
    static inline const QString kYuqueRedirect = QStringLiteral("rirozovu://callback");
    static inline const QString kImgurRedirect = QStringLiteral("rirozovu://imgur");
    static inline const QString kGoogleRedirectPath = QStringLiteral("/oauthredirect");
    static inline const QString kGoogleProfileScope = QStringLiteral("profile");
    static inline const QString kBloggerScope = QStringLiteral("https://www.googleapis.com/auth/blogger");
    static inline const QString kPhotosScopes =
        QStringLiteral("https://www.googleapis.com/auth/photoslibrary.appendonly "
                       "https://www.googleapis.com/auth/photoslibrary.readonly.appcreateddata");
    static inline const QString kSharedAlbumTitle = QStringLiteral("Velto Share");
    static inline const QString kImagesUploadKeychainService = QStringLiteral("VeltoImagesUploadService");
    static constexpr qint64 kReenableDelayMs = 1000;

    struct Environment
    {
        SignInHost &host;
        QMRPublishingServiceManager &services;
        SignInCredentials credentials;
        velto::platform::NotificationCenter &center;
        velto::platform::TimerDriver &timers;
        // Null: the Evernote sessions and Tumblr client of the application.
        EvernoteSession *evernoteUSSession = nullptr;
        EvernoteSession *evernoteChinaSession = nullptr;
        TumblrApiClient *tumblr = nullptr;
        // Null: the registered image-upload services.
        std::shared_ptr<ImageUploadServices> imageUploadServices;
    };

    explicit ServiceSignInFlows(Environment environment, QObject *parent = nullptr);
    ~ServiceSignInFlows() override;

    // The flows object of the open Publishing pane, which the application's call-back
    // forwarding reaches; null while none is open.
    static ServiceSignInFlows *current();

    // WordPress.com.
    void addWordpressComServicesAction();
    void doParseWordpressCOMOAuthCallback(const QString &url);
    bool checkWordpressCOMBlogExsit(const QMRPublishingServiceItemPtr &item, const QString &token);
    // Evernote and Yinxiang.
    void addEvernoteServicesAction(QAbstractButton *sender);
    void addEvernoteChinaServicesAction(QAbstractButton *sender);
    bool checkEvernoteSessionExsit(EvernoteSession *session);
    // Blogger.
    QMROAuthWindowController *bloggerWC();
    void addBloggerServicesAction();
    void doParseBloggerOAuthCallback(const QString &url);
    bool checkBloggerBlogExsit(const QMRPublishingServiceItemPtr &item, const QString &token);
    // Tumblr.
    void addTumblrOAuthServicesAction(QAbstractButton *sender = nullptr);
    QMRPublishingServiceItemPtr checkTumblrBlogExsit(const QMRPublishingServiceItemPtr &item);
    // Yuque.
    QMROAuthWindowController *yuqueOAuthWC();
    void addYuqueOAuthServicesAction();
    void doParseYuqueOAuthCallback(const QString &url);
    static QString yuqueAPIAddress(const QString &base, const QString &path);
    // Google Photos.
    QMROAuthWindowController *imgUploadGoogleWC();
    void addImgUploadGooglePhotosAction();
    void doParseImgUpladGooglePhotosOAuthCallback(const QString &url);
    void googlePhotosCreateVeltoAlbumsWithToken(
        const QString &accessToken,
        std::function<void(const std::optional<QString> &albumId, const std::optional<QString> &error)> completion);
    // Imgur.
    void addImgUploadImgurAction();
    void doParseImgUploadImgurOAuthCallback(const QString &url);
    // Google Photos and Imgur.
    bool checkImagesUploadExsit(const velto::platform::ArchivableRecordPtr &item, const QString &token);
    // S.EE.
    void addMSMSImgUploadAction();

    // A call-back the browser handed to the application ("rirozovu://wpcomresponse…",
    // "rirozovu://imgur…"): routed by the pending sign-in.
    void handleBrowserCallback(const QString &url);

    void oauthViewControllerDidFailWithError(QMROAuthWindowController *sheet, const QString &description) override;
    void oauthViewControllerReceivedOAuthCallbackURL(QMROAuthWindowController *sheet, const QUrl &url) override;

private:
    enum class Route { None, WordPressCom, Blogger, Yuque, GooglePhotos, Imgur };
    struct GoogleTokens
    {
        QString accessToken;
        QString refreshToken;
        QString userId;
        QString name;
    };

    velto::platform::OAuthAttemptPtr startAttempt(Route route, const QString &provider, const QString &redirect,
                                                  velto::platform::OAuthAttempt::Grant grant, bool pkce = false);
    // Consumes the pending attempt when it is the route's; the accepted parameters, else nothing.
    std::optional<QMap<QString, QString>> takeCallback(Route route, const QString &url);
    bool configured(const QString &clientId, const QString &providerName);
    void errorAlert(const QString &text);
    QMROAuthWindowController *makeGoogleSheet(const QString &scope);
    void presentGoogleSheet(QMROAuthWindowController *sheet, Route route, const QString &scope);
    void googleExchange(const QMap<QString, QString> &parameters,
                        std::function<void(const GoogleTokens &tokens, velto::platform::HttpHeaders bearer)> next);
    void bloggerBlogs(const GoogleTokens &tokens, const velto::platform::HttpHeaders &bearer);
    void addEvernoteServices(EvernoteSession *session, QAbstractButton *sender, quint64 type);
    void tumblrUserInfo();
    void shareGoogleAlbum(const QString &albumId, const QString &accessToken, std::function<void()> done);
    velto::platform::ArchivableRecordPtr makeUploadRecord(const QVariantMap &fields) const;
    std::shared_ptr<ImageUploadServices> uploadServices() const;
    std::optional<QUrl> hostUrl(const QString &provider, const QString &path);
    void sendJson(velto::platform::HttpRequest request,
                  std::function<void(const QJsonDocument &document)> success,
                  std::function<void(const velto::platform::HttpError &error)> failure = {});

    Environment m_env;
    Route m_route = Route::None;
    velto::platform::OAuthAttemptPtr m_attempt;
    QPointer<QMROAuthWindowController> m_bloggerWC;
    QPointer<QMROAuthWindowController> m_yuqueOAuthWC;
    QPointer<QMROAuthWindowController> m_imgUploadGoogleWC;
};
