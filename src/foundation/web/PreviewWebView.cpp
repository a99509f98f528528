/*
 * Joins a view with its own profile, page and script bridge, and separates one user of the view
 * from the next. Replacing a delegate cuts the old one's connections from both the view and the
 * page.
 */
#include "foundation/web/PreviewWebView.h"

#include "foundation/web/PreviewWebPage.h"

#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "foundation/web/QMRWebViewPool.h"
#include "foundation/web/ScriptMessageBridge.h"

#include "platform/UrlSchemes.h"

#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>

PreviewWebView::PreviewWebView(QWidget *parent)
    : QWebEngineView(parent)
    , m_profile(QMRWebViewPool::createPreviewWebConfig(this))
    , m_bridge(new ScriptMessageBridge(this))
{
    m_page = new PreviewWebPage(m_profile, this);
    auto *channel = new QWebChannel(this);
    // Scripts in the page find the bridge in the channel's object list under this exact name.
    channel->registerObject(QStringLiteral("veltoScriptMessages"), m_bridge);
    m_page->setWebChannel(channel);
    setPage(m_page);
}

PreviewWebView::~PreviewWebView()
{
    // A page must go before its profile, which is also a child of this view.
    delete m_page;
    m_page = nullptr;
}

QMRWKURLSchemeHandler *PreviewWebView::urlSchemeHandlerForURLScheme(const QString &scheme) const
{
    return qobject_cast<QMRWKURLSchemeHandler *>(
        const_cast<QWebEngineUrlSchemeHandler *>(m_profile->urlSchemeHandler(scheme.toLatin1())));
}

void PreviewWebView::setNavigationDelegate(QObject *delegate)
{
    // An object that holds both roles stays connected until it loses the second: clearing the
    // navigation delegate alone leaves it, and clearing the UI delegate afterwards cuts it.
    if (m_navigationDelegate && m_navigationDelegate != delegate && m_navigationDelegate != m_uiDelegate)
        disconnectFrom(m_navigationDelegate);
    // The page's own navigation questions belong to the same user: a new user sets them again.
    if (m_navigationDelegate != delegate || !delegate)
        m_page->setNavigationDelegate(nullptr, nullptr);
    // The new user must therefore call setNavigationDelegate on the page after this call, not
    // before, or its registration is wiped.
    m_navigationDelegate = delegate;
}

void PreviewWebView::setUIDelegate(QObject *delegate)
{
    if (m_uiDelegate && m_uiDelegate != delegate && m_uiDelegate != m_navigationDelegate)
        disconnectFrom(m_uiDelegate);
    m_uiDelegate = delegate;
}

PreviewWebPage *PreviewWebView::previewPage() const
{
    return m_page;
}

void PreviewWebView::disconnectFrom(QObject *listener)
{
    // Null for signal and slot matches every connection between the two objects.
    QObject::disconnect(this, nullptr, listener, nullptr);
    QObject::disconnect(m_page, nullptr, listener, nullptr);
}
