#pragma once

#include "foundation/web/QMROAuthDelegate.h"
#include "platform/OAuth1Signer.h"
#include "platform/OAuthAttempt.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QMROAuthWindowController;

namespace velto::platform {
class Clock;
}

// The connection to one Evernote host (the international service or Yinxiang): OAuth 1.0a
// sign-in in the sign-in sheet and the credentials it yields. The provider's "/oauth" answers both
// credential steps; its "/OAuth.action" page is shown in the sheet. The credentials (the
// authentication token, edam_noteStoreUrl, edam_userId, edam_expires) are one keychain item,
// service kKeychainService and account the host; the session is authenticated while the item
// is there and unexpired. Signing out forgets it.
//
// Threading: main thread.
class EvernoteSession : public QMROAuthDelegate
{
    Q_OBJECT

public:
    static inline const QString kKeychainService = QStringLiteral("VeltoEvernoteSession");
    static inline const QString kCallbackPrefix = QStringLiteral("rirozovu://evernote");

    struct Credentials
    {
        QString authenticationToken;
        QString noteStoreUrl;
        QString userId;
        QString webApiUrlPrefix;
        qint64 expires = 0; // milliseconds since the epoch
    };
    using Completion = std::function<void(const std::optional<QString> &error)>;

    // `provider` is the ServiceHosts name of the host ("evernote" or "yinxiang").
    explicit EvernoteSession(const QString &provider, QObject *parent = nullptr);
    ~EvernoteSession() override;

    // The application's two sessions; set by the application at start-up.
    static EvernoteSession *evernoteUSSession();
    static EvernoteSession *evernoteChinaSession();
    static void setSessions(EvernoteSession *us, EvernoteSession *china);

    void setConsumerKey(const QString &key, const QString &secret);
    void setClock(const velto::platform::Clock *clock) { m_clock = clock; }
    QString provider() const { return m_provider; }
    // The host ("www.evernote.com"; with the port when it has one).
    QString host() const;
    bool isAuthenticated() const;
    std::optional<Credentials> credentials() const;
    // Runs the interactive sign-in in a sheet on `window`. The completion runs once: an error
    // when a request or the sheet failed, nothing when the user signed in or cancelled.
    void authenticateWithWindow(QWidget *window, Completion completion);
    // A call-back handed to the application from outside ("en-" followed by the consumer key as
    // its scheme): it finishes the pending sign-in when its token answers it. False for any other
    // address, or when no sign-in waits.
    bool handleOpenURL(const QUrl &url);
    void logout();

    void oauthViewControllerDidFailWithError(QMROAuthWindowController *sheet, const QString &description) override;
    void oauthViewControllerReceivedOAuthCallbackURL(QMROAuthWindowController *sheet, const QUrl &url) override;

private:
    void finish(const std::optional<QString> &error);
    void requestToken(const QString &verifier);

    QString m_provider;
    velto::platform::OAuth1Credentials m_consumer;
    const velto::platform::Clock *m_clock = nullptr;
    Completion m_completion;
    velto::platform::OAuthAttemptPtr m_attempt;
    QString m_temporarySecret;
    QPointer<QMROAuthWindowController> m_sheet;
};
