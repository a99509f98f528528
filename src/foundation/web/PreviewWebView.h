#pragma once

#include <QPointer>
#include <QWebEngineView>

class PreviewWebPage;
class QMRWKURLSchemeHandler;
class QWebEngineProfile;
class ScriptMessageBridge;

// A web view of the pool. Each has a preview configuration of its own: a private (off-the-record)
// profile that carries its own localfile handler, so each view resolves localfile requests
// against its own document, the load-state script and the script-message bridge.
//
// The "delegates" are the objects that listen to the view for one user; clearing them cuts every
// connection from the view and its page to them, so a pooled view reaches its new user only.
class PreviewWebView : public QWebEngineView
{
    Q_OBJECT

public:
    explicit PreviewWebView(QWidget *parent = nullptr);
    ~PreviewWebView() override;

    QWebEngineProfile *profile() const { return m_profile; }
    ScriptMessageBridge *userContentController() const { return m_bridge; }
    // The handler of `scheme` ("localfile"), or null for any other scheme.
    QMRWKURLSchemeHandler *urlSchemeHandlerForURLScheme(const QString &scheme) const;

    // The page, which asks its navigation delegate (PreviewNavigationDelegate) about navigations.
    PreviewWebPage *previewPage() const;

    QObject *navigationDelegate() const { return m_navigationDelegate; }
    void setNavigationDelegate(QObject *delegate);
    QObject *uiDelegate() const { return m_uiDelegate; }
    void setUIDelegate(QObject *delegate);

private:
    void disconnectFrom(QObject *listener);

    QWebEngineProfile *m_profile = nullptr;
    PreviewWebPage *m_page = nullptr;
    ScriptMessageBridge *m_bridge = nullptr;
    QPointer<QObject> m_navigationDelegate;
    QPointer<QObject> m_uiDelegate;
};
