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
    // Stops the page and loads "about:blank" in it.
    void emptyPage();
    // Starts the load that waited for the emptying of stop().
    void startWaitingLoad();
    // Starts the waiting load a moment after the emptying, should the emptying never report.
    void startWaitingLoadLater();

    QWebEngineProfile *m_profile = nullptr;
    ExportPageSchemeHandler *m_scheme = nullptr;
    PreviewWebPage *m_page = nullptr;
    quint64 m_loadId = 0;
    QUrl m_expectedURL;
    // The one main-frame navigation the loader itself started and has not yet been asked about.
    QUrl m_allowedNavigation;
    bool m_isLoading = false;
    // stop()'s navigation to "about:blank" has not finished yet.
    bool m_blankPending = false;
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
    // How long a load waits at most for that navigation.
    static constexpr int kBlankWaitMs = 2000;
};
