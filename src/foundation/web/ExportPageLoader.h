#pragma once

#include "foundation/web/PreviewWebPage.h"

#include <QObject>
#include <QPageLayout>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class ExportPageSchemeHandler;
class QMRZNDocumentBaseInfo;
class QTimer;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

// Loads the rendered page of an export sheet (PDF, image) into a web page of its own, made
// like the preview's (QMRWebViewPool::createPreviewWebConfig) with backgrounds printed.
//
// The page is served from memory through the export scheme (see ExportPageSchemeHandler), so
// a page of any size loads (setHtml stops at 2 MB) and the page's origin is no file: address;
// its relative references resolve against the base folder under the localfile handler's
// confinement. The page's scripts run (math, diagrams), but may not navigate the page, open
// windows, read file: addresses or fetch anything from the network except images and fonts
// (ExportRequestInterceptor).
//
// Each loader has its own profile, so two sheets never serve each other's page. The page needs
// no view (printing and scripts work without one); attachView() shows it in one. Its process
// runs at the application's priority, shown or not.
//
// Threading: main thread.
class ExportPageLoader : public QObject, private PreviewNavigationDelegate
{
    Q_OBJECT

public:
    explicit ExportPageLoader(QObject *parent = nullptr);
    ~ExportPageLoader() override;

    // Loads `html` as the page; relative references resolve against `baseURL` (a folder's file
    // URL, or none). A load replaces any load in progress; loaded() reports it.
    void load(const QString &html, const QUrl &baseURL);
    // The same with the page's HTML in UTF-8 (made off the main thread for a long page).
    void load(const QByteArray &utf8, const QUrl &baseURL);
    // Stops loading and empties the page ("about:blank"); a load in progress reports nothing.
    // While a print runs, the page is emptied once the print has reported: the web engine
    // brings the whole application down when a page's navigation is stopped under a running
    // print. A load asked for meanwhile starts after the emptying.
    void stop();

    // Prints the page to PDF (QWebEnginePage::printToPdf); `callback` gets the PDF, or no data
    // when the print failed. Prints go through here, never through page(), so that the loader
    // knows when one is running: neither stop() nor the loader's end may cut a print short (the
    // web engine goes down with a page stopped or deleted under a running print). A loader that
    // goes while its page prints leaves the page and its profile to go once the print reported.
    void printToPdf(const std::function<void(const QByteArray &)> &callback, const QPageLayout &layout);
    bool isPrinting() const { return m_prints->running > 0; }

    // The TextBundle document whose package may hold the page's files.
    void setDoc(const std::weak_ptr<QMRZNDocumentBaseInfo> &doc);

    QWebEnginePage *page() const;
    QWebEngineProfile *profile() const { return m_profile; }
    // Shows the page in `view` (a view of the sheet); the loader keeps owning the page.
    void attachView(QWebEngineView *view);

    bool isLoading() const { return m_isLoading; }
    // The address of the page of the latest load.
    QUrl currentPageURL() const { return m_expectedURL; }

Q_SIGNALS:
    // The latest load ended: `ok` false when the page itself could not be loaded (a failed
    // sub-resource still counts as loaded) or its render process ended.
    void loaded(bool ok);

private:
    bool previewPageShouldNavigate(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame) override;
    void previewPageRequestedNewWindow(const QUrl &url, bool userClicked) override;
    void previewPageRenderProcessTerminated() override;
    void finishLoad(bool ok);
    // The page's loading ended (its report, or the watch found it idle without one).
    void pageSettled(const QWebEngineLoadingInfo *info);
    // Stops the page and empties it ("about:blank") once whatever it still loads has ended.
    void emptyPage();
    // Starts the next navigation (the emptying, then the load that waits) once the page is idle.
    void advance();
    void navigate(const QUrl &url);
    // Looks at a page whose loading has not reported its end for a while.
    void checkSettled();
    // Stops what the page loads; the wait for its end goes on (or ends, if nothing had started).
    void stopPage();

    QWebEngineProfile *m_profile = nullptr;
    ExportPageSchemeHandler *m_scheme = nullptr;
    PreviewWebPage *m_page = nullptr;
    quint64 m_loadId = 0;
    QUrl m_expectedURL;
    // The one main-frame navigation the loader itself started and has not yet been asked about.
    QUrl m_allowedNavigation;
    bool m_isLoading = false;
    // The current load's navigation has been started (it waits while the page is busy).
    bool m_expectedStarted = false;
    // stop()'s emptying of the page has not finished yet.
    bool m_blankPending = false;
    // The emptying's navigation to "about:blank" has been started.
    bool m_blankStarted = false;
    // A navigation the loader started or stopped has not yet reported the end of the page's
    // loading. The engine reports loading per page, not per navigation: a navigation started
    // while the page still loads gets no report of its own (and once the earlier one's end was
    // reported, none at all), so the loader starts one only once the page reported the end of
    // the one before.
    bool m_awaitingSettle = false;
    // The awaited loading was seen under way (its start reported, or the page loading when the
    // wait began): an end reported before that belongs to an earlier loading.
    bool m_sawStart = false;
    // Counts the waits, so that a look queued for one wait does nothing in a later one.
    quint64 m_settleRun = 0;
    // The watch's looks in a row that found the page idle with no report.
    int m_idleLooks = 0;
    // How often the current load was started again after it vanished without a report.
    int m_restarts = 0;
    QTimer *m_settleWatch = nullptr;
    // The prints that have not reported yet; shared with their answers, which may come after
    // the loader went.
    struct Prints
    {
        int running = 0;
        // Set when the loader went while prints ran: deleted once the last one reported.
        QWebEnginePage *orphanedPage = nullptr;
        QWebEngineProfile *orphanedProfile = nullptr;
    };
    std::shared_ptr<Prints> m_prints = std::make_shared<Prints>();
    // A stop() waits for the prints to empty the page.
    bool m_emptyAfterPrints = false;
    // How often a page that has not reported the end of its loading is looked at, and how many
    // looks in a row must find it idle before the navigation counts as never started.
    static constexpr int kSettleCheckMs = 2000;
    static constexpr int kIdleLooks = 15;
    // How often a load that vanished without a report is started again before it counts as failed.
    static constexpr int kMaxRestarts = 2;
};
