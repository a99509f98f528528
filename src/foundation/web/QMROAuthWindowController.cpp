/*
 * Runs a sign-in in a dialog, either in an embedded web page or through the desktop's browser.
 * presentSheetForWindow() resets the state and starts the load; in embedded mode
 * decideNavigation() then lets a navigation through, refuses it, repairs it or hands it to
 * takeCallbackURL(). Call-back, load failure and Cancel meet in dismissSheet(), which marks the
 * sheet as closing at once and leaves the rest to finishPresentation() in a later turn of the main
 * loop. m_presented and m_closing tell late events whether they still count.
 */
#include "foundation/web/QMROAuthWindowController.h"

#include "foundation/platform/QMRPlatform.h"
#include "foundation/web/OAuthWebPage.h"
#include "foundation/web/OAuthWebProfile.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"
#include "platform/LoopbackRedirectListener.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

Q_LOGGING_CATEGORY(lcOAuthSheet, "velto.oauth.sheet")

using velto::platform::localizedString;

namespace {

QMROAuthWindowController::UrlOpener &browserOpener()
{
    // Made on first use and shared by all sheets, so a replaced opener also holds for sheets that
    // already exist.
    static QMROAuthWindowController::UrlOpener opener = [](const QUrl &url) { QMRPlatform::openURL(url); };
    return opener;
}

// Chromium's "aborted" (a navigation stopped or replaced, as when the policy refused it).
constexpr int kAbortedErrorCode = -3;

} // namespace

QMROAuthWindowController::QMROAuthWindowController(const QUrl &authorizationURL, const QString &oauthCallbackPrefix,
                                                   QMROAuthDelegate *delegate, QWidget *parent)
    : QDialog(parent), m_authorizationURL(authorizationURL), m_oauthCallbackPrefix(oauthCallbackPrefix),
      m_delegate(delegate)
{
    setObjectName(QStringLiteral("QMROAuthWindowController"));
    resize(520, 640);
    auto *layout = new QVBoxLayout(this);
    m_addressLine = new QLineEdit(this);
    m_addressLine->setReadOnly(true);
    m_addressLine->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_addressLine);

    m_page = new OAuthWebPage(
        OAuthWebProfile::shared(),
        [this](const QUrl &url, QWebEnginePage::NavigationType, bool isMainFrame) {
            return decideNavigation(url, isMainFrame);
        },
        this);
    m_webView = new QWebEngineView(this);
    m_webView->setPage(m_page);
    m_webView->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(m_webView, 1);

    m_browserLabel = new QLabel(localizedString("Continue in your browser"), this);
    m_browserLabel->setAlignment(Qt::AlignCenter);
    m_browserLabel->setWordWrap(true);
    m_browserLabel->hide();
    layout->addWidget(m_browserLabel, 1);

    auto *buttons = new QHBoxLayout;
    m_activityIndicator = new QProgressBar(this);
    m_activityIndicator->setRange(0, 0);
    m_activityIndicator->setMaximumWidth(120);
    m_activityIndicator->setTextVisible(false);
    m_activityIndicator->hide();
    buttons->addWidget(m_activityIndicator);
    buttons->addStretch(1);
    m_tranClose = new QPushButton(this);
    m_tranClose->setObjectName(QStringLiteral("tranClose"));
    connect(m_tranClose, &QPushButton::clicked, this, &QMROAuthWindowController::doCancel);
    buttons->addWidget(m_tranClose);
    layout->addLayout(buttons);

    connect(m_page, &QWebEnginePage::loadingChanged, this, &QMROAuthWindowController::loadingChanged);
    // The user sees the host alone, without path or query; the lock appears for https and no other
    // scheme.
    connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) {
        const bool secure = url.scheme() == QLatin1String("https");
        m_addressLine->setText((secure ? QStringLiteral("\U0001F512 ") : QString()) + url.host());
    });
    translateUI();
}

QMROAuthWindowController::~QMROAuthWindowController()
{
    if (m_listener)
        m_listener->close();
}

void QMROAuthWindowController::setBrowserOpener(UrlOpener opener)
{
    // An empty function restores the default, so the stored opener can be called without a test.
    browserOpener() = opener ? std::move(opener) : [](const QUrl &url) { QMRPlatform::openURL(url); };
}

void QMROAuthWindowController::openInBrowser(const QUrl &url)
{
    browserOpener()(url);
}

void QMROAuthWindowController::useBrowser(velto::platform::LoopbackRedirectListener *listener)
{
    // deleteLater() rather than delete, since the old listener may still be in the middle of a
    // call; handing in the same listener again keeps it.
    if (m_listener && m_listener != listener)
        m_listener->deleteLater();
    m_mode = Mode::Browser;
    m_listener = listener;
    if (listener)
        listener->setParent(this);
    m_webView->hide();
    m_addressLine->hide();
    m_browserLabel->show();
}

void QMROAuthWindowController::translateUI()
{
    m_tranClose->setText(localizedString("Publish/tranCancel"));
    setWindowTitle(localizedString("Sign In"));
}

void QMROAuthWindowController::presentSheetForWindow(QWidget *window)
{
    // These flags must be set before loadWebView(): decideNavigation() refuses navigations while
    // m_presented is false or m_closing is true.
    m_isDidSendCallback = false;
    m_closing = false;
    m_presented = true;
    if (window) {
        // setParent() with the parent alone would clear the window flags and embed the sheet in
        // the window as a plain child widget; passing the flags keeps it a dialog.
        setParent(window, windowFlags() | Qt::Dialog);
        setWindowModality(Qt::WindowModal);
    } else {
        setWindowModality(Qt::ApplicationModal);
    }
    m_activityIndicator->show();
    open();
    loadWebView();
}

void QMROAuthWindowController::loadWebView()
{
    // The repair counter restarts here and not in the repair, which loads the page directly; if
    // the repair came through here, its limit would never be reached.
    m_retryLoadAuthTime = 0;
    m_intercepted = false;
    m_activityIndicator->show();
    if (m_mode == Mode::Browser) {
        browserOpener()(m_authorizationURL);
        return;
    }
    m_page->load(m_authorizationURL);
}

bool QMROAuthWindowController::isImgurOAuthAndFixedTheBugWithRequestURL(const QUrl &url)
{
    if (m_repairEndpoint.isEmpty())
        return false;
    const QString text = url.toString(QUrl::FullyEncoded);
    if (!text.startsWith(m_repairEndpoint) || text.contains(QLatin1String("response_type")))
        return false;
    // The old count decides: 0 and 1 reload, while 2 and above let the navigation go on
    // unrepaired, which ends a loop after two reloads.
    const qint64 before = m_retryLoadAuthTime++;
    if (before > 1)
        return false;
    // The page is still waiting for the answer to this navigation, so the new load is left to a
    // later turn; by then the sheet may be gone or closing, hence the checks.
    velto::platform::Dispatch::mainAsync([self = QPointer<QMROAuthWindowController>(this)] {
        if (self && self->m_presented && !self->m_closing)
            self->m_page->load(self->m_authorizationURL);
    });
    return true;
}

bool QMROAuthWindowController::decideNavigation(const QUrl &url, bool isMainFrame)
{
    if (!m_presented || m_closing)
        return false;
    if (isMainFrame && isImgurOAuthAndFixedTheBugWithRequestURL(url))
        return false;
    // The address is compared in percent-encoded form, so a prefix holding unencoded characters
    // such as spaces would not match.
    if (!m_oauthCallbackPrefix.isEmpty() && url.toString(QUrl::FullyEncoded).startsWith(m_oauthCallbackPrefix)) {
        // Set for subframes too: a refused navigation can be reported as a failed load, which
        // loadingChanged() must not take for a failed sign-in.
        m_intercepted = true;
        if (isMainFrame)
            takeCallbackURL(url);
        return false;
    }
    return true;
}

bool QMROAuthWindowController::takeCallbackURL(const QUrl &url)
{
    // Every string starts with the empty one, so without the first test an unset prefix would turn
    // each address into a call-back.
    if (m_oauthCallbackPrefix.isEmpty() || !url.toString(QUrl::FullyEncoded).startsWith(m_oauthCallbackPrefix))
        return false;
    if (!m_delegate)
        return true;
    if (!m_isDidSendCallback && m_presented && !m_closing) {
        // Set before the delegate is called, so that a second call-back arriving during that call
        // is not sent again.
        m_isDidSendCallback = true;
        m_delegate->oauthViewControllerReceivedOAuthCallbackURL(this, url);
    }
    dismissSheet();
    return true;
}

void QMROAuthWindowController::loadingChanged(const QWebEngineLoadingInfo &info)
{
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        m_activityIndicator->show();
        return;
    }
    m_activityIndicator->hide();
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus || !m_presented || m_closing)
        return;
    // A navigation the policy refused (a call-back, a repaired address) and a stopped load end
    // in "aborted": neither is a failure of the sign-in.
    if (info.errorCode() == kAbortedErrorCode || (m_intercepted && info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain))
        return;
    qCInfo(lcOAuthSheet) << "sign-in page failed to load:" << info.errorDomain() << info.errorCode();
    m_page->triggerAction(QWebEnginePage::Stop);
    if (m_delegate) {
        m_delegate->oauthViewControllerDidFailWithError(this, info.errorString());
        dismissSheet();
    }
}

void QMROAuthWindowController::dismissSheet()
{
    if (m_closing)
        return;
    // From here until the next presentation, navigations are refused and further call-backs,
    // failures and dismissals have no effect. The closing itself waits, because the caller can be
    // inside a signal or a navigation decision of the web page.
    m_closing = true;
    velto::platform::Dispatch::mainAsync([self = QPointer<QMROAuthWindowController>(this)] {
        if (self)
            self->finishPresentation();
    });
}

void QMROAuthWindowController::finishPresentation()
{
    if (m_listener)
        m_listener->close();
    m_page->triggerAction(QWebEnginePage::Stop);
    const bool wasPresented = m_presented;
    m_presented = false;
    m_activityIndicator->hide();
    // The base version is called by name: this class's reject() leads back to dismissSheet(),
    // which returns at once while m_closing is set, and the dialog would stay open.
    QDialog::reject();
    // Sent last, when nothing here touches the state any more, so a slot can start a new
    // presentation.
    if (wasPresented)
        Q_EMIT presentationEnded();
}

void QMROAuthWindowController::doCancel()
{
    dismissSheet();
}

void QMROAuthWindowController::reject()
{
    // Escape and the window's close button are Cancel.
    doCancel();
}
