/*
 * Passes a preview page's navigations, new-window requests and lost render processes to its
 * delegate. For a new window the engine is given a catcher page without a view; the address
 * arrives as that page's first navigation, goes to the delegate and is refused. Whether the user
 * clicked travels from acceptNavigationRequest through m_lastNavigationWasClick into the catcher.
 */
#include "foundation/web/PreviewWebPage.h"

namespace {

// Takes the address a new window would load and hands it to the preview page's delegate.
class WindowCatcherPage : public QWebEnginePage
{
public:
    WindowCatcherPage(QWebEngineProfile *profile, PreviewWebPage *owner)
        : QWebEnginePage(profile, owner)
        , m_owner(owner)
    {
    }

    bool userClicked = false;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool) override
    {
        // Looked up at this moment, since the delegate may have changed or gone after the catcher
        // was made.
        if (auto *delegate = m_owner->navigationDelegate())
            delegate->previewPageRequestedNewWindow(url, userClicked || type == NavigationTypeLinkClicked);
        return false;
    }

private:
    PreviewWebPage *m_owner;
};

} // namespace

PreviewWebPage::PreviewWebPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
    connect(this, &QWebEnginePage::renderProcessTerminated, this, [this](RenderProcessTerminationStatus, int) {
        if (auto *delegate = navigationDelegate())
            delegate->previewPageRenderProcessTerminated();
    });
}

void PreviewWebPage::setNavigationDelegate(QObject *owner, PreviewNavigationDelegate *delegate)
{
    m_owner = owner;
    // Without an owner nothing would bound the delegate's life, so the pointer is dropped too.
    m_delegate = owner ? delegate : nullptr;
}

bool PreviewWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    m_lastNavigationWasClick = type == NavigationTypeLinkClicked;
    if (auto *delegate = navigationDelegate())
        return delegate->previewPageShouldNavigate(url, type, isMainFrame);
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

void PreviewWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                              int lineNumber, const QString &sourceID)
{
    if (level == ErrorMessageLevel) {
        // The 51st error pushes out the first, so a page that fails in a loop cannot grow the
        // list.
        if (m_scriptErrors.size() >= 50)
            m_scriptErrors.removeFirst();
        m_scriptErrors << QStringLiteral("%1 (%2:%3)").arg(message, sourceID).arg(lineNumber);
    }
    QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
}

QWebEnginePage *PreviewWebPage::createWindow(WebWindowType)
{
    // A fresh catcher per request: each one sees exactly one first navigation.
    delete m_windowCatcher;
    // The engine loads into the catcher after this method returns, so it lives on until the next
    // request or the end of this page, its parent.
    auto *catcher = new WindowCatcherPage(profile(), this);
    // A clicked target=_blank link reaches acceptNavigationRequest of this page first as a click.
    catcher->userClicked = m_lastNavigationWasClick;
    // One click counts for one window: a script's later request must not pass as the user's.
    m_lastNavigationWasClick = false;
    m_windowCatcher = catcher;
    return catcher;
}
