/*
 * Hosts a pooled web view in a widget and decides, as its navigation delegate, where each link
 * leads. The state that steers this is m_isContentLoaded: the load methods clear it, loadFinished
 * sets it, and previewPageShouldNavigate lets everything pass while it is false. viewDidLoad
 * attaches the view and both delegates, and the destructor undoes this because the view outlives
 * the widget.
 */
#include "app/resources/QMRWebViewVC.h"

#include "foundation/helpers/QMRCommon.h"
#include "foundation/web/PreviewWebView.h"
#include "foundation/web/QMRWebViewPool.h"
#include "foundation/web/ScriptMessageBridge.h"
#include "platform/Desktop.h"

#include <QFileInfo>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <QWebEngineSettings>

QMRWebViewVC::QMRWebViewVC(const QString &wkIID, QWidget *parent, QMRWebViewPool *pool)
    : QWidget(parent), m_wkIID(wkIID.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : wkIID)
{
    viewDidLoad(pool ? *pool : QMRWebViewPool::shared());
}

QMRWebViewVC::~QMRWebViewVC()
{
    // The pool owns the view: hand it back rather than taking it down with this widget.
    if (m_webView) {
        // The page and the view live on in the pool and would otherwise keep pointers to a
        // destroyed delegate.
        m_webView->previewPage()->setNavigationDelegate(nullptr, nullptr);
        m_webView->setNavigationDelegate(nullptr);
        // Must happen before the QWidget destructor runs, which deletes all remaining child
        // widgets.
        m_webView->setParent(nullptr);
        m_webView->hide();
    }
}

PreviewWebView *QMRWebViewVC::webView() const
{
    return m_webView.data();
}

void QMRWebViewVC::viewDidLoad(QMRWebViewPool &pool)
{
    m_webView = pool.fetchWKWebViewWithUUID(m_wkIID);
    // A pooled view may carry the editor preview's bridge.
    m_webView->userContentController()->removeScriptMessageHandlerForName(QString::fromLatin1(ScriptMessageBridge::kObjcAPI));
    m_webView->userContentController()->removeScriptMessageHandlerForName(QString::fromLatin1(ScriptMessageBridge::kLinePos));
    // Help pages are local files that load their style sheets and images beside them.
    m_webView->previewPage()->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_webView);
    m_webView->show();
    m_webView->setNavigationDelegate(this);
    m_webView->previewPage()->setNavigationDelegate(this, this);
    // A failed load sets the flag too, so the link rules apply again after an error. With this
    // widget as context the connection ends with it, although the page lives on.
    connect(m_webView->previewPage(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
        m_isContentLoaded = true;
        Q_EMIT contentLoaded(ok);
    });
}

void QMRWebViewVC::loadHTMLFileWithURL(const QUrl &fileURL, const QUrl &baseURL)
{
    Q_UNUSED(baseURL); // the file's own folder is readable through LocalContentCanAccessFileUrls
    // Cleared before the load starts, so that its own navigation requests and redirects are not
    // taken for clicked links.
    m_isContentLoaded = false;
    if (m_webView)
        m_webView->load(fileURL);
}

void QMRWebViewVC::loadHTMLString(const QString &html, const QUrl &baseURL)
{
    m_isContentLoaded = false;
    if (m_webView)
        m_webView->setHtml(html, baseURL);
}

bool QMRWebViewVC::previewPageShouldNavigate(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame)
{
    Q_UNUSED(isMainFrame);
    if (!m_isContentLoaded)
        return true; // our own load
    if (type != QWebEnginePage::NavigationTypeLinkClicked && type != QWebEnginePage::NavigationTypeRedirect
        && type != QWebEnginePage::NavigationTypeOther)
        return true; // typed, reload, back and forward, forms
    if (url.isLocalFile()) {
        // Tested before the file is looked at, so a link with a fragment is left to the web view
        // even when it names another local file.
        if (url.hasFragment())
            return true; // a jump inside a help page
        const QFileInfo file(url.toLocalFile());
        if (file.isFile() && file.suffix().compare(QLatin1String("html"), Qt::CaseInsensitive) == 0) {
            const QUrl target = QUrl::fromLocalFile(file.absoluteFilePath());
            const QUrl folder = QUrl::fromLocalFile(file.absolutePath() + QLatin1Char('/'));
            // The clicked navigation is cancelled below and the file is loaded from the event loop
            // instead, so that no new load starts while the page still waits for this answer.
            // Going through loadHTMLFileWithURL also clears the loaded flag again.
            QTimer::singleShot(0, this, [this, target, folder] { loadHTMLFileWithURL(target, folder); });
        }
        // A local link to a folder, a missing file or a file of another type ends here without
        // effect.
        return false;
    }
    openOutside(url);
    return false;
}

void QMRWebViewVC::previewPageRequestedNewWindow(const QUrl &url, bool userClicked)
{
    // Windows requested by a script without a click are ignored.
    if (userClicked)
        openOutside(url);
}

void QMRWebViewVC::openOutside(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))
        return; // other schemes are dropped
    if (m_opener)
        m_opener(url);
    else
        velto::platform::Desktop::openUrl(url);
}
