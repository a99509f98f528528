#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class AppDocumentWindow;
class QMRAbout;
class QMRDBArticle;
class QMRHelpWindowController;
class QMRZNHelper;
class QWidget;
class UpdateChecker;

// The application controller's shared services that stand apart from launch and windows: links
// clicked inside documents, a library document's media beside an export, the update check, the
// About window and the help window. QMRZNHelper keeps one (QMRZNHelper::resources()).
//
// Threading: main thread only.
class AppResourceServices
{
public:
    explicit AppResourceServices(QMRZNHelper &helper);
    ~AppResourceServices();

    // Registers the window shell's wake watcher and the launch's update-checker step.
    void install();

    bool openInnerClickURL(const QUrl &url, AppDocumentWindow *windowController);
    void exportTheDocumentMedia(const QMRDBArticle &art, const QUrl &saveURL);

    // The launch step: makes the checker; a daily check runs when the setting asks for it.
    void startUpdater();
    UpdateChecker *updater();
    // "Check for Updates...": saves the application state, then checks with a fresh "t".
    void checkForUpdatesNowAction(QWidget *sender);

    // "About Velto": made once, then shown again.
    void showAboutVelto();
    QMRAbout *aboutWC() const;

    // The help window, made once, showing the page of that name (the usage page when empty).
    void showHelpDocument(const QString &fileName = QString());
    QMRHelpWindowController *helpWC() const;

private:
    QMRZNHelper &m_helper;
    std::unique_ptr<UpdateChecker> m_updater;
    QPointer<QMRAbout> m_aboutWC;
    QPointer<QMRHelpWindowController> m_helpWC;
};
