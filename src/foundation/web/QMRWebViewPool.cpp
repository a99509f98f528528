#include "foundation/web/QMRWebViewPool.h"

#include "foundation/platform/QMRPlatform.h"
#include "foundation/web/PreviewWebView.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "foundation/web/ScriptMessageBridge.h"

#include "platform/SharedOpenGLContext.h"
#include "platform/UrlSchemes.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <utility>

namespace {

QWebEngineScript mainFrameScript(const QString &name, const QString &source,
                                 QWebEngineScript::InjectionPoint injectionPoint)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(injectionPoint);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

} // namespace

QMRWebViewPool::QMRWebViewPool() = default;

QMRWebViewPool::~QMRWebViewPool()
{
    releaseAllViews();
}

QMRWebViewPool &QMRWebViewPool::shared()
{
    static QMRWebViewPool pool;
    // The static pool would go after the application object: its views go when the event loop
    // ends instead (once per application object).
    static QPointer<QCoreApplication> watched;
    if (QCoreApplication *app = QCoreApplication::instance(); app && watched != app) {
        watched = app;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { pool.releaseAllViews(); });
    }
    return pool;
}

void QMRWebViewPool::releaseAllViews()
{
    // Taken out first: each view's destruction also reports itself to the (now empty) maps.
    const QMap<QString, PreviewWebView *> views = std::exchange(m_pool, {});
    m_free.clear();
    qDeleteAll(views);
}

void QMRWebViewPool::installInPlatform(QMRPlatform &platform, QMRWebViewPool &pool)
{
    platform.setWebViewPool({[&pool](const QString &key) -> QWebEngineView * { return pool.fetchWKWebViewWithUUID(key); },
                             [&pool](const QString &key) { pool.freeWKWebViewByUUID(key); }});
}

PreviewWebView *QMRWebViewPool::fetchWKWebViewWithUUID(const QString &key)
{
    const QString lookupKey = key.isNull() ? QString(QLatin1String("")) : key;
    PreviewWebView *view = m_pool.value(lookupKey);
    if (view) {
        // Its user is back: no other key may take the view away any more.
        m_free.remove(lookupKey);
    } else if (!m_free.isEmpty()) {
        const QString freeKey = m_free.firstKey();
        m_free.remove(freeKey);
        view = m_pool.take(freeKey);
        if (view)
            m_pool.insert(lookupKey, view);
    }
    if (view) {
        view->setParent(nullptr);
        view->setNavigationDelegate(nullptr);
        view->setUIDelegate(nullptr);
        return view;
    }
    velto::platform::ensureSharedOpenGLContext();
    view = new PreviewWebView();
    view->setGeometry(0, 0, kNewViewWidth, kNewViewHeight);
    m_pool.insert(lookupKey, view);
    // A view deleted by someone else (its window went with it) leaves the pool, so the pool
    // never hands out or deletes it again.
    QObject::connect(view, &QObject::destroyed, [this, view] {
        for (auto it = m_pool.begin(); it != m_pool.end();) {
            if (it.value() == view) {
                m_free.remove(it.key());
                it = m_pool.erase(it);
            } else {
                ++it;
            }
        }
    });
    return view;
}

void QMRWebViewPool::freeWKWebViewByUUID(const QString &key)
{
    if (key.isNull())
        return;
    m_free.insert(key, true);
}

QUrl QMRWebViewPool::previewPageBaseURL()
{
    return QUrl(QStringLiteral("localfile://path/"));
}

QString QMRWebViewPool::previewUserScriptSource()
{
    // A document the bridge script did not run in (the empty page a new view starts with) has no
    // message handlers: it reports nothing rather than failing.
    return QStringLiteral(
        "document.addEventListener('readystatechange',function(){if(!(window.webkit&&window.webkit.messageHandlers&&"
        "window.webkit.messageHandlers.objcAPI)){return;}window.webkit.messageHandlers.objcAPI.postMessage({'"
        "bodyHeight':document.body?document.body.scrollHeight:0, "
        "'state':document.readyState});});/*window.addEventListener('scroll',function(){ "
        "window.webkit.messageHandlers.objcAPI.postMessage({'scrollTop':document.documentElement.scrollTop, "
        "'state':'scroll'});}); */");
}

QWebEngineProfile *QMRWebViewPool::createPreviewWebConfig(QObject *parent)
{
    velto::platform::ensureSharedOpenGLContext();
    auto *profile = new QWebEngineProfile(parent); // off the record: previews keep no browsing data
    profile->scripts()->insert(mainFrameScript(QStringLiteral("veltoMessageHandlers"),
                                               ScriptMessageBridge::messageHandlersScriptSource(),
                                               QWebEngineScript::DocumentCreation));
    profile->scripts()->insert(
        mainFrameScript(QStringLiteral("veltoLoadState"), previewUserScriptSource(), QWebEngineScript::DocumentReady));
    profile->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    // A preview shows someone's Markdown with its raw HTML: its page may reach local files only
    // through the localfile handler, which checks every path, never by file: address.
    profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    profile->installUrlSchemeHandler(velto::platform::kLocalFileScheme, new QMRWKURLSchemeHandler(profile));
    return profile;
}
