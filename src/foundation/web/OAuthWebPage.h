#pragma once

#include <QString>
#include <QWebEnginePage>

#include <functional>

// The page of a sign-in sheet, its policy delegate: every navigation of every frame, redirects
// included, is offered to `decide` first; a navigation it takes (answers false for) is never
// loaded. New windows, file choosers, permission requests and certificate errors are refused.
class OAuthWebPage : public QWebEnginePage
{
    Q_OBJECT

public:
    // Answers whether the navigation may load.
    using Decider = std::function<bool(const QUrl &url, NavigationType type, bool isMainFrame)>;

    OAuthWebPage(QWebEngineProfile *profile, Decider decide, QObject *parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;

private:
    Decider m_decide;
};
