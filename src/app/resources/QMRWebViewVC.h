#pragma once

#include "foundation/web/PreviewWebPage.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class PreviewWebView;
class QMRWebViewPool;

// A small view around one pooled web view that shows the application's own pages (the help) and
// keeps their navigation inside: while its own load runs everything is allowed; afterwards a link
// to a local HTML file without fragment is loaded here, a jump inside a local page is allowed,
// reloads and back/forward are allowed, and every other link is cancelled. Web and mail links go
// to the desktop; links of other schemes are dropped.
//
// Threading: main thread only.
class QMRWebViewVC : public QWidget, public PreviewNavigationDelegate
{
    Q_OBJECT

public:
    // `wkIID` is the pool key of the web view; empty: a new unique key. The view comes from
    // `pool` (the shared pool when null), which must outlive this controller.
    explicit QMRWebViewVC(const QString &wkIID = QString(), QWidget *parent = nullptr, QMRWebViewPool *pool = nullptr);
    ~QMRWebViewVC() override;

    QString wkIID() const { return m_wkIID; }
    PreviewWebView *webView() const;
    bool isWkWebViewContentLoaded() const { return m_isContentLoaded; }

    // Where web and mail links go (the desktop by default).
    void setExternalURLOpener(std::function<void(const QUrl &)> opener) { m_opener = std::move(opener); }

    // Loads the file; local files beside it (style sheets, scripts, images) may load.
    void loadHTMLFileWithURL(const QUrl &fileURL, const QUrl &baseURL);
    void loadHTMLString(const QString &html, const QUrl &baseURL);

    // PreviewNavigationDelegate
    bool previewPageShouldNavigate(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame) override;
    void previewPageRequestedNewWindow(const QUrl &url, bool userClicked) override;
    void previewPageRenderProcessTerminated() override {}

Q_SIGNALS:
    // The page of a load request finished loading (successfully or not).
    void contentLoaded(bool ok);

private:
    void viewDidLoad(QMRWebViewPool &pool);
    void openOutside(const QUrl &url);

    QString m_wkIID;
    QPointer<PreviewWebView> m_webView;
    bool m_isContentLoaded = false;
    std::function<void(const QUrl &)> m_opener;
};
