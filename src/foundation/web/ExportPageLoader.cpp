#include "foundation/web/ExportPageLoader.h"

#include "foundation/web/ExportPageSchemeHandler.h"
#include "foundation/web/ExportRequestInterceptor.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "foundation/web/QMRWebViewPool.h"
#include "platform/ProcessPriority.h"
#include "platform/UrlSchemes.h"

#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <utility>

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
    // The engine counts a page no window shows as in the background and, where it may raise the
    // priority again later (as root, or with a nice limit), lowers its process's priority. The
    // user waits for what this page loads and prints: on a busy machine a lowered process got
    // about a third of the processor time of the other work. Its memory-saving treatment of such
    // a page stays (turning the background state off for all pages made an export's processes
    // use hundreds of megabytes more).
    connect(m_page, &QWebEnginePage::renderProcessPidChanged, this,
            [](qint64 pid) { velto::platform::keepAtOwnPriority(pid); });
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
    PreviewWebPage *page = std::exchange(m_page, nullptr);
    if (m_prints->running > 0) {
        // The web engine goes down with a page deleted under a running print: the page and its
        // profile stay, out of the loader's hands, until the print reported.
        page->setNavigationDelegate(nullptr, nullptr);
        page->setParent(nullptr);
        m_profile->setParent(nullptr);
        m_prints->orphanedPage = page;
        m_prints->orphanedProfile = m_profile;
        return;
    }
    // A page must go before its profile.
    delete page;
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
    load(html.toUtf8(), baseURL);
}

void ExportPageLoader::load(const QByteArray &utf8, const QUrl &baseURL)
{
    ++m_loadId;
    m_scheme->setPage(utf8, m_loadId);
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
    // The emptying of an earlier stop() is still on its way (or waits for a print): were this
    // load started now, that navigation could still land and cut it off without a report. It
    // starts once the emptying is over (or, should that never report, a moment later).
    if (!m_emptyAfterPrints)
        startWaitingLoadLater();
}

void ExportPageLoader::startWaitingLoadLater()
{
    QTimer::singleShot(kBlankWaitMs, this, [this, loadId = m_loadId] {
        if (m_blankPending && !m_emptyAfterPrints && m_loadId == loadId)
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
    m_scheme->setPage({}, 0);
    if (m_prints->running > 0) {
        // The page's print request is still on its way to the engine, which cannot serve it
        // once the page's navigation was stopped: the page is emptied after the print.
        m_blankPending = true;
        m_emptyAfterPrints = true;
        return;
    }
    emptyPage();
}

void ExportPageLoader::emptyPage()
{
    // What the stop itself reports is not the end of the emptying.
    m_blankPending = false;
    m_page->triggerAction(QWebEnginePage::Stop);
    m_allowedNavigation = QUrl(QStringLiteral("about:blank"));
    m_blankPending = true;
    m_page->load(m_allowedNavigation);
}

void ExportPageLoader::printToPdf(const std::function<void(const QByteArray &)> &callback, const QPageLayout &layout)
{
    ++m_prints->running;
    m_page->printToPdf(
        [self = QPointer<ExportPageLoader>(this), prints = m_prints, callback](const QByteArray &pdf) {
            // Counted until the callback is done: what it does with the loader (stop it, let it
            // go, print again) waits for this print like anything else.
            if (callback)
                callback(pdf);
            if (--prints->running > 0)
                return;
            if (prints->orphanedPage) {
                // The loader went during the print: its page, then its profile.
                std::exchange(prints->orphanedPage, nullptr)->deleteLater();
                std::exchange(prints->orphanedProfile, nullptr)->deleteLater();
                return;
            }
            if (!self || !self->m_emptyAfterPrints)
                return;
            self->m_emptyAfterPrints = false;
            self->emptyPage();
            if (self->m_isLoading)
                self->startWaitingLoadLater();
        },
        layout);
}

void ExportPageLoader::finishLoad(bool ok)
{
    m_isLoading = false;
    // Again before the page prints or the sheet runs its scripts in it, should the engine have
    // lowered it after its process started.
    velto::platform::keepAtOwnPriority(m_page->renderProcessPid());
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
