#include "foundation/web/ExportPageLoader.h"

#include "foundation/web/ExportPageSchemeHandler.h"
#include "foundation/web/ExportRequestInterceptor.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "foundation/web/QMRWebViewPool.h"
#include "platform/UrlSchemes.h"

#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

ExportPageLoader::ExportPageLoader(QObject *parent)
    : QObject(parent)
    , m_profile(QMRWebViewPool::createPreviewWebConfig(this))
{
    m_scheme = new ExportPageSchemeHandler(m_profile);
    m_profile->installUrlSchemeHandler(velto::platform::kExportPageScheme, m_scheme);
    m_profile->setUrlRequestInterceptor(new ExportRequestInterceptor(m_profile));
    QWebEngineSettings *settings = m_profile->settings();
    settings->setAttribute(QWebEngineSettings::PrintElementBackgrounds, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);

    m_page = new PreviewWebPage(m_profile, this);
    m_page->setNavigationDelegate(this, this);
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.url() == QUrl(QStringLiteral("about:blank"))) {
            // The emptying of stop() is over: a load that waited for it starts now.
            if (m_blankPending && info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                startWaitingLoad();
            return;
        }
        if (!m_isLoading || info.url() != m_expectedURL)
            return;
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            finishLoad(true);
        else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            finishLoad(false);
    });
}

ExportPageLoader::~ExportPageLoader()
{
    // A page must go before its profile.
    delete m_page;
    m_page = nullptr;
}

QWebEnginePage *ExportPageLoader::page() const
{
    return m_page;
}

void ExportPageLoader::attachView(QWebEngineView *view)
{
    if (view)
        view->setPage(m_page);
}

void ExportPageLoader::setDoc(const std::weak_ptr<QMRZNDocumentBaseInfo> &doc)
{
    m_scheme->setDoc(doc);
    if (auto *files = qobject_cast<QMRWKURLSchemeHandler *>(
            const_cast<QWebEngineUrlSchemeHandler *>(m_profile->urlSchemeHandler(velto::platform::kLocalFileScheme))))
        files->setDoc(doc);
}

void ExportPageLoader::load(const QString &html, const QUrl &baseURL)
{
    ++m_loadId;
    m_scheme->setPage(html.toUtf8(), m_loadId);
    m_scheme->setBaseURL(baseURL);
    // Raw HTML may name files "localfile://path?…" as preview pages do: same base folder.
    if (auto *files = qobject_cast<QMRWKURLSchemeHandler *>(
            const_cast<QWebEngineUrlSchemeHandler *>(m_profile->urlSchemeHandler(velto::platform::kLocalFileScheme))))
        files->setBaseURL(baseURL);
    m_expectedURL = ExportPageSchemeHandler::pageURL(m_loadId);
    m_isLoading = true;
    if (!m_blankPending) {
        m_allowedNavigation = m_expectedURL;
        m_page->load(m_expectedURL);
        return;
    }
    // The emptying of an earlier stop() is still on its way: were this load started now, that
    // navigation could still land and cut it off without a report. It starts once the emptying
    // is over (or, should that never report, a moment later).
    QTimer::singleShot(kBlankWaitMs, this, [this, loadId = m_loadId] {
        if (m_blankPending && m_loadId == loadId)
            startWaitingLoad();
    });
}

void ExportPageLoader::startWaitingLoad()
{
    m_blankPending = false;
    if (!m_isLoading)
        return;
    m_allowedNavigation = m_expectedURL;
    m_page->load(m_expectedURL);
}

void ExportPageLoader::stop()
{
    m_isLoading = false;
    m_page->triggerAction(QWebEnginePage::Stop);
    m_allowedNavigation = QUrl(QStringLiteral("about:blank"));
    m_blankPending = true;
    m_page->load(m_allowedNavigation);
    m_scheme->setPage({}, 0);
}

void ExportPageLoader::finishLoad(bool ok)
{
    m_isLoading = false;
    Q_EMIT loaded(ok);
}

bool ExportPageLoader::previewPageShouldNavigate(const QUrl &url, QWebEnginePage::NavigationType type,
                                                 bool isMainFrame)
{
    Q_UNUSED(type);
    if (isMainFrame) {
        // Only the loads the loader starts; a page script setting location, a link, a form or a
        // redirect would replace the export with something else.
        if (url.isEmpty() || url != m_allowedNavigation)
            return false;
        m_allowedNavigation.clear();
        return true;
    }
    // Frames of the page's own kind may load (remote ones are blocked by the interceptor).
    return ExportRequestInterceptor::isRequestAllowed(url, QWebEngineUrlRequestInfo::ResourceTypeSubFrame);
}

void ExportPageLoader::previewPageRequestedNewWindow(const QUrl &url, bool userClicked)
{
    Q_UNUSED(url);
    Q_UNUSED(userClicked);
    // An export page opens no windows.
}

void ExportPageLoader::previewPageRenderProcessTerminated()
{
    if (m_isLoading)
        finishLoad(false);
}
