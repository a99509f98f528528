#pragma once

#include "foundation/web/PreviewWebPage.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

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
// no view (printing and scripts work without one); attachView() shows it in one.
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
    // Stops loading and empties the page ("about:blank"); a load in progress reports nothing.
    void stop();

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
    // Starts the load that waited for the emptying of stop().
    void startWaitingLoad();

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
    // How long a load waits at most for that navigation.
    static constexpr int kBlankWaitMs = 2000;
};
