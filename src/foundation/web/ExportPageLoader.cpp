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
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
            m_sawStart = true;
            m_idleLooks = 0;
            return;
        }
        // The end of a loading before the awaited one started, or the page loads again already
        // (a refused navigation of a page script): the end that matters is reported later.
        if ((m_awaitingSettle && !m_sawStart) || m_page->isLoading())
            return;
        pageSettled(&info);
    });
    m_settleWatch = new QTimer(this);
    m_settleWatch->setInterval(kSettleCheckMs);
    connect(m_settleWatch, &QTimer::timeout, this, &ExportPageLoader::checkSettled);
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
    m_expectedStarted = false;
    m_restarts = 0;
    // An earlier load still on its way is cut short; this one starts once the page reported its end.
    if (m_awaitingSettle && !m_blankPending && m_prints->running == 0) {
        stopPage();
        return;
    }
    advance();
}

void ExportPageLoader::stop()
{
    m_isLoading = false;
    m_expectedStarted = false;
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
    m_blankPending = true;
    m_blankStarted = false;
    if (m_awaitingSettle || m_page->isLoading()) {
        // A navigation started now could be overtaken by what the page still loads (which the
        // stop cuts short, but not at once): the emptying starts once the page reported its end.
        stopPage();
        return;
    }
    m_page->triggerAction(QWebEnginePage::Stop);
    advance();
}

void ExportPageLoader::stopPage()
{
    if (!m_awaitingSettle) {
        m_awaitingSettle = true;
        ++m_settleRun;
        m_sawStart = false;
        m_idleLooks = 0;
        m_settleWatch->start();
    }
    // A page that loads reports the end of it.
    if (m_page->isLoading())
        m_sawStart = true;
    m_page->triggerAction(QWebEnginePage::Stop);
    if (m_sawStart)
        return;
    // A navigation the stop cancels before it got under way reports nothing. Its end, had it
    // ended already, was reported before this look, which comes after the reports on their way.
    QMetaObject::invokeMethod(
        this,
        [this, run = m_settleRun] {
            if (run == m_settleRun && m_awaitingSettle && !m_sawStart && !m_page->isLoading())
                pageSettled(nullptr);
        },
        Qt::QueuedConnection);
}

void ExportPageLoader::advance()
{
    // The page is still busy, or waits for a print to empty it.
    if (m_awaitingSettle || m_emptyAfterPrints || m_page->isLoading())
        return;
    if (m_blankPending) {
        if (!m_blankStarted) {
            m_blankStarted = true;
            navigate(QUrl(QStringLiteral("about:blank")));
        }
        return;
    }
    if (m_isLoading && !m_expectedStarted) {
        m_expectedStarted = true;
        navigate(m_expectedURL);
    }
}

void ExportPageLoader::navigate(const QUrl &url)
{
    m_allowedNavigation = url;
    m_awaitingSettle = true;
    ++m_settleRun;
    m_sawStart = false;
    m_idleLooks = 0;
    m_settleWatch->start();
    m_page->load(url);
}

void ExportPageLoader::pageSettled(const QWebEngineLoadingInfo *info)
{
    if (!m_awaitingSettle) {
        // A loading the loader did not start; a navigation may wait for its end.
        advance();
        return;
    }
    m_awaitingSettle = false;
    ++m_settleRun;
    m_settleWatch->stop();
    if (m_blankPending) {
        // The end of the emptying, or of what the page loaded before it: the emptying comes next.
        if (m_blankStarted) {
            m_blankPending = false;
            m_blankStarted = false;
        }
        advance();
        return;
    }
    if (m_isLoading && m_expectedStarted) {
        // Nothing else runs in the page meanwhile, so the end of its loading is this load's.
        if (info && info->url() == m_expectedURL) {
            finishLoad(info->status() == QWebEngineLoadingInfo::LoadSucceededStatus);
            return;
        }
        // The load ended without a report of its own: started again, a few times at most.
        if (++m_restarts > kMaxRestarts) {
            finishLoad(false);
            return;
        }
        m_expectedStarted = false;
    }
    advance();
}

void ExportPageLoader::checkSettled()
{
    if (!m_awaitingSettle) {
        m_settleWatch->stop();
        return;
    }
    // A page that still loads reports the end of it.
    if (m_page->isLoading()) {
        m_idleLooks = 0;
        return;
    }
    // Idle look after look with no report: the navigation never got under way, or its report
    // went missing. (A new page's first navigation may take seconds to get under way on a busy
    // machine: the watch is patient.)
    if (++m_idleLooks < kIdleLooks || m_prints->running > 0)
        return;
    m_idleLooks = 0;
    // A navigation still waiting to get under way is cancelled first, so that it cannot overtake
    // the next one; the look queued after the stop comes after any report on its way.
    m_page->triggerAction(QWebEnginePage::Stop);
    QMetaObject::invokeMethod(
        this,
        [this, run = m_settleRun] {
            if (run == m_settleRun && m_awaitingSettle && !m_page->isLoading())
                pageSettled(nullptr);
        },
        Qt::QueuedConnection);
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
