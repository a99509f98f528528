#pragma once

#include "app/AppWindows.h"
#include "app/SingleInstance.h"

#include <QDBusVariant>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

class AppQtWindows;
class ExternalFolders;
class AppTranslator;
class NetworkReachabilityHolder;
class QApplication;
class QMRDocumentController;
class QMRMainMenu;
class QMRZNHelper;
class QuickNoteController;
class QSocketNotifier;

namespace velto::platform {
class NetworkReachability;
class ScopedObserver;
namespace cloud {
class CloudDatabase;
}
} // namespace velto::platform

// The application delegate: turns the platform's events into the controller's (QMRZNHelper)
// and does the few steps that are its own. Qt has no application delegate, so this object makes
// the events out of what Qt offers: will-finish-launching before the event loop, did-finish as the
// loop's first queued call, will-terminate from aboutToQuit, SIGTERM and SIGINT and the session's
// logout (one full save however many arrive), resign and become active from the application
// state, files and URLs from the command line or from a second `velto` on the same profile.
//
// It also wires the subsystems at start-up (services, hooks, the cloud database) and installs
// the application event filter that follows the Ctrl key, routes Ctrl+W, gives every document
// window the main menu and quits after the last document window closed.
//
// Environment: VELTO_STARTUP_TRACE=<file> appends the launch steps to the file (with
// VELTO_STARTUP_TRACE_TIMES=1 also to "<file>.times", each with the monotonic clock's ms);
// VELTO_EXIT_AFTER_FIRST_PAINT=1 quits once a document window has painted.
//
// Threading: main thread.
class AppVLDelegate : public QObject
{
    Q_OBJECT

public:
    // Notes a launch step before the helper exists, with its time; written to the timed trace
    // once the helper is made (VELTO_STARTUP_TRACE_TIMES=1, else nothing is kept).
    static void noteEarlyStep(const QString &step);
    explicit AppVLDelegate(QApplication &app, QObject *parent = nullptr);
    ~AppVLDelegate() override;

    // Reads the command line and becomes the running instance or hands the request to it. Answers
    // the exit code when this process is done (forwarded: 0, failed: 1), else -1: run the loop.
    int start();

    QMRZNHelper *helper() const { return m_helper.get(); }
    // Where the library-window and external-folders subsystems plug their windows in.
    AppWindowFactory &windowFactory() { return m_windowFactory; }

    // The application events.
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // Saves everything, then ends the event loop (Qt closes the windows on its way out).
    void quitApplication();
    void applicationStateChanged(Qt::ApplicationState state);
    void openRequest(const SingleInstance::Message &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    // The desktop portal's settings changed (the colour scheme among them).
    void portalSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void wireServices();
    void wireWindows();
    void wireCloud();
    // The main menu and the platform helper (menu/AppMainMenuWiring.cpp).
    void wireMainMenu();
    // The daily quick note (quicknote/QuickNoteWiring.cpp).
    void wireQuickNote();
    // Links clicked in documents and the recent library documents (AppDocumentServicesWiring.cpp).
    void wireDocumentServices();
    void unwireDocumentServices();
    // The preferences window and its services (preferences/PreferencesWiring.cpp).
    void wirePreferences();
    // Settings export and import (preferences/SettingsTransferWiring.cpp).
    void wireSettingsTransfer();
    void switchCloudDatabase();
    void openCloudServerSignIn(QWidget *parent);
    void installSignalHandlers();
    void watchSystemAppearance();
    bool systemIsDark() const;
    void lastDocumentWindowWillClose(QWidget *window);

    QApplication &m_app;
    QStringList m_files;
    QStringList m_urls;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<AppTranslator> m_translator;
    std::unique_ptr<QMRDocumentController> m_documents;
    std::unique_ptr<AppQtWindows> m_windows;
    std::unique_ptr<QMRZNHelper> m_helper;
    std::unique_ptr<QMRMainMenu> m_mainMenu;
    AppWindowFactory m_windowFactory;
    std::unique_ptr<ExternalFolders> m_externalFolders;
    std::unique_ptr<QuickNoteController> m_quickNote;
    std::unique_ptr<velto::platform::NetworkReachability> m_reachability;
    std::unique_ptr<velto::platform::cloud::CloudDatabase> m_cloudDatabase;
    std::vector<std::unique_ptr<velto::platform::ScopedObserver>> m_cloudObservers;
    QPointer<QSocketNotifier> m_signalNotifier;
    bool m_active = false;
    bool m_initialPaletteDark = false;
    bool m_exitAfterFirstPaint = false;
    bool m_firstPaintSeen = false;
    bool m_sharedOpenGLContextAsked = false;
    bool m_warmUpAsked = false; // the shared-data warm-up (StartupWarmUp.h) is started or asked for

    bool m_launched = false;
    bool m_terminated = false;
};
