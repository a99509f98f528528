#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

#include <memory>

class PreviewWebView;
class QMRPlatform;
class QObject;
class QWebEngineProfile;

// The pool of preview web views, keyed by an identifier string its callers own (an editor tab's
// UUID, a window's tab control, "helpWKWebView"). Making a web view is costly, so a caller gets
// back the view it had before, a view another caller gave back, or a new one; views are never
// released while the pool lives.
//
// A key fetched again after it was freed takes itself off the free list, so no later fetch by
// another key can take its view away.
//
// Threading: main thread only.
class QMRWebViewPool
{
public:
    static constexpr int kNewViewWidth = 400;
    static constexpr int kNewViewHeight = 500;

    QMRWebViewPool();
    ~QMRWebViewPool();
    QMRWebViewPool(const QMRWebViewPool &) = delete;
    QMRWebViewPool &operator=(const QMRWebViewPool &) = delete;

    // The application's pool, made on first use. Its views are released when the application's
    // event loop ends (aboutToQuit), while the application object still exists: a web view must
    // not outlive it.
    static QMRWebViewPool &shared();
    // Lets QMRPlatform hand out this pool's views (fetchWKWebViewWithUUID, freeWKWebViewByUUID).
    static void installInPlatform(QMRPlatform &platform, QMRWebViewPool &pool = shared());

    // Never fails. The view is detached from its parent widget and its delegates are cleared; its
    // page, bridge handlers and localfile handler stay as its last user left them.
    PreviewWebView *fetchWKWebViewWithUUID(const QString &key = QString());
    void freeWKWebViewByUUID(const QString &key);
    // Deletes every view of the pool (their users hold them through guarded pointers); later
    // fetches make new ones.
    void releaseAllViews();

    // A new private profile with the preview configuration: the load-state script, the
    // script-message bridge's script, media that waits for a user action, and a localfile handler
    // of its own.
    static QWebEngineProfile *createPreviewWebConfig(QObject *parent);

    // The base address a preview page is loaded with (setHtml). It lies in the localfile scheme,
    // so the page's origin is no file: address and every local file it shows comes through the
    // view's localfile handler; rendered HTML names its files "localfile://path?<path>" and the
    // page libraries "localfile://assets/<path>".
    static QUrl previewPageBaseURL();

    // The script every page runs at document end in the main frame: it reports the page's load
    // state and height to "objcAPI".
    static QString previewUserScriptSource();

    const QMap<QString, PreviewWebView *> &dicWKWebViewPool() const { return m_pool; }
    const QMap<QString, bool> &dicFreePoolWKWebView() const { return m_free; }

private:
    QMap<QString, PreviewWebView *> m_pool; // owned
    QMap<QString, bool> m_free;
};
