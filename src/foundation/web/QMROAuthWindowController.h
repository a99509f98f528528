#pragma once

#include "foundation/web/QMROAuthDelegate.h"
#include "platform/LoopbackRedirectListener.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWebEngineLoadingInfo;
class QWebEngineView;
class OAuthWebPage;


// The sign-in sheet: a window-modal dialog in which the user signs in to a provider. It loads the
// authorization address, lets the user go through the provider's pages, and stops at the first
// main-frame navigation whose address begins with the call-back prefix: that address is never
// loaded, it goes to the delegate once per presentation and the sheet closes. A subframe's
// navigation to the prefix is refused silently. Cancel closes without telling the delegate.
//
// Browser mode (providers that refuse embedded browsers): the sheet shows "Continue in your
// browser" with Cancel, hands the authorization address to the browser opener, and takes the
// call-back from a LoopbackRedirectListener it owns; the delegate contract and the once-only rule
// are the same, and Cancel or the end of the presentation closes the listener.
//
// The sheet knows no provider: the opener gives it the address and the prefix (and, for a
// provider whose pages drop the response type, the endpoint to repair).
//
// Threading: main thread.
class QMROAuthWindowController : public QDialog
{
    Q_OBJECT

public:
    enum class Mode { Embedded, Browser };
    using UrlOpener = std::function<void(const QUrl &url)>;

    static constexpr int kMaxRepairReloads = 2;

    QMROAuthWindowController(const QUrl &authorizationURL, const QString &oauthCallbackPrefix,
                             QMROAuthDelegate *delegate, QWidget *parent = nullptr);
    ~QMROAuthWindowController() override;

    QUrl authorizationURL() const { return m_authorizationURL; }
    void setAuthorizationURL(const QUrl &url) { m_authorizationURL = url; }
    QString oauthCallbackPrefix() const { return m_oauthCallbackPrefix; }
    void setOAuthCallbackPrefix(const QString &prefix) { m_oauthCallbackPrefix = prefix; }
    QMROAuthDelegate *delegate() const { return m_delegate; }
    void setDelegate(QMROAuthDelegate *delegate) { m_delegate = delegate; }
    bool isDidSendCallback() const { return m_isDidSendCallback; }
    qint64 retryLoadAuthTime() const { return m_retryLoadAuthTime; }

    Mode mode() const { return m_mode; }
    // Browser mode for the next presentations, the call-back arriving at `listener` (owned from
    // now on; it is closed when a presentation ends). The listener's handler stays the opener's:
    // it calls takeCallbackURL() for the call-backs it accepts.
    void useBrowser(velto::platform::LoopbackRedirectListener *listener);
    velto::platform::LoopbackRedirectListener *redirectListener() const { return m_listener; }
    // Where browser mode opens addresses; the default is the desktop's browser.
    static void setBrowserOpener(UrlOpener opener);
    // Opens an address with the browser opener (sign-ins that run wholly in the browser).
    static void openInBrowser(const QUrl &url);

    // An endpoint whose pages sometimes lose "response_type": such a navigation makes the sheet
    // load the authorization address again, at most twice per loading.
    void setRepairEndpoint(const QString &endpoint) { m_repairEndpoint = endpoint; }

    // Shows the sheet window-modal on `window` (none: application-modal) and loads the address.
    void presentSheetForWindow(QWidget *window);
    // Ends the presentation in a later turn of the main loop.
    void dismissSheet();
    // The Cancel button: closes; the delegate hears nothing.
    void doCancel();
    // Hands a call-back to the delegate when it begins with the prefix and none was sent in this
    // presentation, then closes. Answers whether the address was a call-back.
    bool takeCallbackURL(const QUrl &url);

    QWebEngineView *webView() const { return m_webView; }

Q_SIGNALS:
    // The presentation ended (call-back, failure or Cancel).
    void presentationEnded();

protected:
    void reject() override;

private:
    void loadWebView();
    void translateUI();
    bool decideNavigation(const QUrl &url, bool isMainFrame);
    bool isImgurOAuthAndFixedTheBugWithRequestURL(const QUrl &url);
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void finishPresentation();

    QUrl m_authorizationURL;
    QString m_oauthCallbackPrefix;
    QPointer<QMROAuthDelegate> m_delegate;
    bool m_isDidSendCallback = false;
    qint64 m_retryLoadAuthTime = 0;
    bool m_presented = false;
    bool m_intercepted = false;
    bool m_closing = false;
    Mode m_mode = Mode::Embedded;
    QString m_repairEndpoint;

    QLineEdit *m_addressLine;
    QWebEngineView *m_webView;
    OAuthWebPage *m_page;
    QLabel *m_browserLabel;
    QProgressBar *m_activityIndicator;
    QPushButton *m_tranClose;
    QPointer<velto::platform::LoopbackRedirectListener> m_listener;
};
