#pragma once

#include <QPointer>
#include <QStringList>
#include <QWebEnginePage>

// What a preview page asks its user before it navigates or opens a window, and what it reports
// when its render process ends. The editor implements it; a page without a delegate allows
// navigations and opens no windows.
class PreviewNavigationDelegate
{
public:
    virtual ~PreviewNavigationDelegate() = default;

    // Whether the main frame may go to `url`; a refusal leaves the page as it is.
    virtual bool previewPageShouldNavigate(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame) = 0;
    // A link asked for a new window (target=_blank, window.open). `userClicked` is false for a
    // script's request. The page never opens the window itself.
    virtual void previewPageRequestedNewWindow(const QUrl &url, bool userClicked) = 0;
    virtual void previewPageRenderProcessTerminated() = 0;
};

// The page of a pooled preview view: every navigation and new-window request goes to the
// delegate (kept weakly through the QObject it names).
class PreviewWebPage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit PreviewWebPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    // `owner` is the QObject whose life bounds the delegate; the delegate is dropped with it.
    void setNavigationDelegate(QObject *owner, PreviewNavigationDelegate *delegate);
    PreviewNavigationDelegate *navigationDelegate() const { return m_owner ? m_delegate : nullptr; }

    // The last script errors the page reported (at most 50, oldest first), as "message (source:line)".
    QStringList scriptErrors() const { return m_scriptErrors; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;

private:
    QPointer<QObject> m_owner;
    PreviewNavigationDelegate *m_delegate = nullptr;
    // The page a new-window request loads into; its first navigation is handed to the delegate
    // and cancelled.
    QWebEnginePage *m_windowCatcher = nullptr;
    bool m_lastNavigationWasClick = false;
    QStringList m_scriptErrors;
};
