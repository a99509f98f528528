#pragma once

#include "app/AppStateFiles.h"
#include "app/AppWindows.h"
#include "platform/ScopedObserver.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppResourceServices;
class MyPreferences;
class QMRImagesUploadServiceManager;
class QMRLibraryHelper;
class QMRPublishingServiceManager;
class SettingsTransfer;

namespace velto::platform {
class NotificationCenter;
class TimerDriver;
} // namespace velto::platform

// Posted with no sender when a sign-in call-back URL arrived; user info "url" (the URL text).
inline const QString kQMROpenURLBrowerDidCallBackNotification = QStringLiteral("kQMROpenURLBrowerDidCallBackNotification");
// Posted with no sender while Ctrl alone is held (links in the editor become clickable), and when
// it is released.
inline const QString kQMRTheEditorLinkEnableClickableNotificationName =
    QStringLiteral("kQMRTheEditorLinkEnableClickableNotification");
inline const QString kQMRTheEditorLinkDisableClickableNotificationName =
    QStringLiteral("kQMRTheEditorLinkDisableClickableNotification");

// Steps of the launch that belong to subsystems built later (main menu, quick note, updater,
// first-run wizard, preferences window, external folders, library window). Each is optional: an
// empty hook is skipped and the trace says so.
struct AppControllerHooks
{
    // Launch part one, steps 4 and 5; part two, steps 7, 9, 12 and 13.
    std::function<void()> setupMainMenuLocalized;
    std::function<void()> setupMainMenuShortcut;
    std::function<void()> setupMacOSHelper;
    std::function<void()> addQuickNoteStatusItem;
    std::function<void()> removeQuickNoteStatusItem;
    std::function<void()> setupUIData;
    std::function<void()> startUpdater;
    std::function<void()> addCheckForUpdatesMenuItem;
    // Step 11 on a first launch: shows the first-run wizard or the library upgrade; answers
    // whether a window was shown. Without it the library is adopted where it is and the main
    // window shown.
    std::function<bool(const QUrl &previousLibrary)> showFirstRunWindow;
    std::function<void()> setupQuickSearchGlobalHotKey;
    // The quick note's show mode changed: set it up again and toggle the quick note once.
    std::function<void()> quickNoteShowModeChanged;
    // Menu check marks that follow the settings.
    std::function<void()> setupPreviewCSSMenu;
    std::function<void()> setupLightThemeMenu;
    std::function<void()> setupDarkThemeMenu;
    std::function<void(qint64 type)> setNoteListDisplayTypeMenu;
    std::function<void(qint64 state)> setTypewriterMenuState;
    std::function<void(bool dark)> setDarkModeMenuState;
    // The preferences window on its Library and Backup pane; without it an alert names the
    // library folder and what it lacks.
    std::function<void()> openLibraryAndBackupPreferences;
    // The external folders: source list, watcher, tree, recent lists.
    std::function<bool(const QString &folderPath)> externalSourceContains;
    std::function<void(const QString &folderPath)> addExternalSource;
    std::function<void()> saveExternalSources;
    std::function<void()> updateExternalTreeDataTopItems;
    std::function<void()> setupExternalSourceWatching;
    std::function<void()> saveRecentDocumentLists;
    // The library sidebar's data and its observers of library changes.
    std::function<void()> observeLibraryChanges;
    std::function<void()> clearLibraryTreeData;
    std::function<void(std::function<void()> completion)> fetchLibraryTreeData;
    // URL handlers offered a URL before the application's own schemes (the publishing services'
    // call-backs); the first that answers true takes it.
    std::vector<std::function<bool(const QUrl &url)>> urlHandlers;
    // The system appearance (true: dark). Without it: light.
    std::function<bool()> checkSystemIsDarkMode;
    // Reads (at launch) and writes the per-file editor state store.
    std::function<void()> readTextViewStates;
    std::function<void()> saveTextViewStates;
    // An application-modal alert.
    std::function<void(const QString &title, const QString &message)> alert;
};

// The application controller: receives every application event from AppVLDelegate and keeps the
// state that spans windows. Launch and shutdown (QMRZNHelperLaunch.cpp), files and URLs handed to
// the application (QMRZNHelperOpen.cpp), the two window modes and the saved application state
// (QMRZNHelperWindows.cpp); the object itself, its services and its reaction to settings changes
// here.
//
// Every step of the launch is written to the trace (and, when a trace file is set, appended to it),
// so the order of the steps can be checked.
//
// Threading: main thread only.
class QMRZNHelper
{
public:
    struct Environment
    {
        MyPreferences &prfs;
        velto::platform::NotificationCenter &center;
        velto::platform::TimerDriver &timers;
        AppWindowSystem &windows;
        QMRLibraryHelper &library;
        // The application-support folder: state files, placeholders, service lists.
        QString supportFolder;
    };
    using BoolCompletion = std::function<void(bool)>;

    static constexpr qint64 kLongWaitMs = 1100;
    static constexpr qint64 kShortWaitMs = 10;
    static constexpr qint64 kAccountChangeDelayMs = 500;
    static constexpr qint64 kDeliverRetryMs = 100;
    static constexpr int kDeliverAttempts = 50;
    static constexpr qint64 kAppearanceRecheckMs = 1100;
    static constexpr int kDefaultWindowWidth = 845;
    static constexpr int kDefaultWindowHeight = 560;
    static inline const QString kLibraryPlaceholderName = QStringLiteral("1493685817444.md");
    static inline const QString kExternalPlaceholderName = QStringLiteral("default-blank.md");

    QMRZNHelper(Environment environment, AppControllerHooks hooks = {});
    ~QMRZNHelper();
    QMRZNHelper(const QMRZNHelper &) = delete;
    QMRZNHelper &operator=(const QMRZNHelper &) = delete;

    static QMRZNHelper *shared();
    static void setShared(QMRZNHelper *helper);

    AppControllerHooks &hooks() { return m_hooks; }
    MyPreferences &prfs() const { return m_env.prfs; }
    AppStateFiles &stateFiles() { return m_stateFiles; }
    AppWindowSystem &windowSystem() const { return m_env.windows; }
    // Inner links, media export, update check, About and help (app/resources), made on first use.
    AppResourceServices &resources();
    QStringList trace() const { return m_trace; }
    void setTraceFile(const QString &path) { m_traceFile = path; }
    // Only the timed copy of the trace (VELTO_STARTUP_TRACE_TIMES=1): "<ms> <step>" lines in
    // "<trace file>.times", for steps that are no part of the launch order itself. The start of
    // main() and the first paints ("firstPaint", "firstRun painted") add
    // "<ms> cpu <processor ms> <step>".
    // `at`: the monotonic clock's milliseconds when the step happened (now when negative).
    void traceTime(const QString &step, qint64 at = -1);
    static qint64 monotonicMilliseconds();
    // Processor time this process has used since it started (all its threads), in milliseconds.
    static qint64 processCpuMilliseconds();
    void traceStep(const QString &step);

    // ---- services made on first use ----
    std::shared_ptr<QMRPublishingServiceManager> publishingServiceManager();
    std::shared_ptr<QMRImagesUploadServiceManager> imagesUploadServiceManager();
    // Settings export and import, made on first use by the factory registered at start-up; null
    // without one.
    using SettingsTransferFactory = std::function<std::unique_ptr<SettingsTransfer>()>;
    void setSettingsTransferFactory(SettingsTransferFactory factory) { m_settingsTransferFactory = std::move(factory); }
    SettingsTransfer *settingsTransfer();
    // The menu actions "Export Preferences Data..." and "Import Preferences Data...".
    void exportAllSettingAction();
    void importAllSettingAction();

    // ---- state ----
    QUrl iCloudRootURL() const { return m_iCloudRootURL; }
    qint64 lastSaveAppStateSecond() const { return m_lastSaveAppStateSecond; }
    bool isAppOpenFiles() const { return m_isAppOpenFiles; }
    bool isCommadKeyDown() const { return m_isCommadKeyDown; }
    void setIsCommadKeyDown(bool down) { m_isCommadKeyDown = down; }
    QUrl firstRunNeedOpenDocURL() const { return m_firstRunNeedOpenDocURL; }
    void setFirstRunNeedOpenDocURL(const QUrl &url) { m_firstRunNeedOpenDocURL = url; }
    bool isNeedToShowFindPanel() const { return m_isNeedToShowFindPanel; }
    void setIsNeedToShowFindPanel(bool on) { m_isNeedToShowFindPanel = on; }
    double lastReloadUncategoryDocumentsToLibTimeInterval() const { return m_lastReloadUncategoryTime; }
    bool isAppStateDataFileExist() const { return m_isAppStateDataFileExist; }
    // The full save of the quit has run: windows closing after it change no saved state.
    bool isTerminated() const { return m_terminated; }
    bool isQuickNoteMoveOutingWindows() const { return m_isQuickNoteMoveOutingWindows; }
    void setIsQuickNoteMoveOutingWindows(bool on) { m_isQuickNoteMoveOutingWindows = on; }
    bool isQuickNoteMoveOutedWindows() const { return m_isQuickNoteMoveOutedWindows; }
    void setIsQuickNoteMoveOutedWindows(bool on) { m_isQuickNoteMoveOutedWindows = on; }

    // ---- settings (QMRZNHelper.cpp) ----
    void recordPreferenceValues();
    void preferencesChangeNotification();
    // Follows the appearance: sets isDarkThemes (and the Dark Mode menu item's state).
    void setupThemeToDarkMode(bool dark);
    // The preview style sheet in force, as chosen from the menu.
    void setPrfsPreviewCSSName(const QString &name) { m_prfsPreviewCSSName = name; }

    // ---- launch and shutdown (QMRZNHelperLaunch.cpp) ----
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // When the settings file could not be read at start-up (the store started from the defaults),
    // tells the user once what was reset and where the damaged file was kept.
    void reportUnreadableSettings();
    void applicationWillTerminate();
    void applicationDidResignActive();
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void applicationWillBecomeActive();
    void applicationDidBecomeActive();
    // A push of the cloud database: {"subscriptionID": ...}.
    void didReceiveRemoteNotification(const QVariantMap &userInfo);
    QUrl fetchVelto3LibraryURL();
    void setupICloudSupportWithCompletion(const std::function<void(bool ok, const QUrl &container)> &completion);
    bool checkSystemIsDarkMode() const;
    void globalDarkModeDidChangeNotification();
    void cloudKitAccountDidChangedNotification();
    void cloudKitDoPogressAccountDidChange();
    void cloudKitSysAccountDidChangedNoti();
    void clearAndSetupLibrarySecurityScoped();
    // Ctrl alone held (key press or modifier change), and the events that end it.
    void commandKeyPressed(Qt::KeyboardModifiers modifiers);
    void commandKeyReleased(Qt::KeyboardModifiers modifiers);
    // The application lost focus: Ctrl cannot be followed any more.
    void clearCommandKeyDown();
    // Brings every document window to the front, or shows the main window when there is none.
    void quickNoteShowAllWindowAction();

    // ---- files and URLs (QMRZNHelperOpen.cpp) ----
    void applicationOpenFiles(const QStringList &paths);
    bool checkFileIsInLibraryWithURL(const QUrl &url);
    AppDocumentWindow *fetchCurrentLibraryWindowController() const;
    AppDocumentWindow *fetchCurrentExternalWindowController() const;
    void launchExternalFilesWithFileArr(const QList<QUrl> &files);
    void launchLibraryFilesWithFileArr(const QList<QUrl> &files);
    void openLibraryDocumentWithURL(const QUrl &url);
    void openExternalDocumentWithURL(const QUrl &url);
    void openTheDocWithURL(const QUrl &url, bool isDelay = false);
    void newUntitledDocument();
    void handleURLEvent(const QString &urlText);
    // A link clicked inside a document (editor, preview, info panel) of `window` (null: no
    // document window, such as the quick note): the inner-link rules first; a library link they
    // leave (outside a library window) then opens its document like a "zovazezi" URL event.
    // Answers whether the link was handled here.
    bool openInnerClickURL(const QUrl &url, AppDocumentWindow *window);

    // ---- window modes and state (QMRZNHelperWindows.cpp) ----
    void showLibraryModeAction();
    void showExternalModeAction();
    void showVeltoMainWindow() { showVeltoMainWindowWithRestoreColseState(false); }
    void showVeltoMainWindowWithRestoreColseState(bool restore);
    void showTheLibraryWindown();
    void openLibraryDefaultFileWithCompletion(std::function<void()> completion = {});
    void openExternalDefaultFileWithCompletion(std::function<void()> completion = {});
    // Reopens the windows of the states, back-most first; the completion (on the main queue, at
    // once for nothing to open) tells whether at least one window opened.
    void launchWithAppStateData(const QVariantList &states, BoolCompletion completion);
    void saveAllAppStateToDisk();
    // The last document window is about to close: the full save runs now, while it is open, and
    // the quit that follows keeps that state.
    void saveStateBeforeLastWindowCloses();
    std::optional<QVariantList> fetchAppStateData();
    void saveLibraryLastWindowState(const QVariantMap &state) { m_stateFiles.saveLibraryLastWindowState(state); }
    void saveExternalLastWindowState(const QVariantMap &state) { m_stateFiles.saveExternalLastWindowState(state); }
    std::optional<QVariantMap> fetchLibraryLastWindowState() const { return m_stateFiles.fetchLibraryLastWindowState(); }
    std::optional<QVariantMap> fetchExternalLastWindowState() const { return m_stateFiles.fetchExternalLastWindowState(); }
    static bool checkIsLibraryVaidWithURL(const QUrl &url);
    // "lib [uuid, ...]" or "ext [url, ...]": a window state's kind and tabs, for the trace.
    static QString describeState(const QVariantMap &state);
    // The state's "winRect" when it describes a frame of positive width and height.
    static std::optional<QRect> windowRectFromState(const QVariantMap &state);
    // The default frame of a new window: 845 × 560 centred on its screen (kept within it), or at
    // the window's current origin when the screen is unknown.
    static QRect defaultWindowFrame(const AppDocumentWindow &window);
    bool checkTheLibraryIsOKdAndShowAlert();
    void clearupOldLibraryAndShowNewLibrary();

private:
    void after(qint64 delayMs, std::function<void()> work);
    void showAlert(const QString &title, const QString &message);
    void launchFilesInWindowKind(bool library, const QList<QUrl> &files);
    void deliverFiles(bool library, const QList<QUrl> &files, int attempt);
    void openDocumentInWindowKind(bool library, const QUrl &url);
    void openStateWindow(const QUrl &file, const QVariantMap &state, bool external,
                         const std::shared_ptr<bool> &anyOpened, std::function<void()> leave);
    QString placeholderPath(const QString &name) const;
    qint64 nowSeconds() const;

    Environment m_env;
    AppControllerHooks m_hooks;
    AppStateFiles m_stateFiles;
    std::vector<velto::platform::ScopedObserver> m_observers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QStringList m_trace;
    QString m_traceFile;

    std::shared_ptr<QMRPublishingServiceManager> m_publishingServiceManager;
    std::shared_ptr<QMRImagesUploadServiceManager> m_imagesUploadServiceManager;
    std::unique_ptr<AppResourceServices> m_resources;
    SettingsTransferFactory m_settingsTransferFactory;
    std::unique_ptr<SettingsTransfer> m_settingsTransfer;

    QUrl m_iCloudRootURL;
    std::optional<QVariantList> m_appStateDataArr;
    bool m_isAppStateDataFileExist = false;
    qint64 m_lastSaveAppStateSecond = 0;
    bool m_isAppOpenFiles = false;
    bool m_isCommadKeyDown = false;
    QUrl m_firstRunNeedOpenDocURL;
    bool m_isNeedToShowFindPanel = false;
    double m_lastReloadUncategoryTime = 0;
    bool m_isQuickNoteMoveOutingWindows = false;
    bool m_isQuickNoteMoveOutedWindows = false;
    bool m_isNotCallBackToPrevApp = false;
    bool m_externalWatchingSetUp = false;
    bool m_terminated = false;
    bool m_unreadableSettingsReported = false;
    bool m_stateSavedWithLastWindow = false;

    // Last-seen settings (preferencesChangeNotification).
    QString m_prfsPreviewCSSName;
    QString m_prfsEditorDarkThemesName;
    QString m_prfsEditorLightThemesName;
    bool m_prfsIsEnableDailyQuickNote = false;
    qint64 m_prfsTypewriterSrollingState = 0;
    qint64 m_prfsDocumentListDisplayType = 0;
    bool m_prfsIsDarkMode = false;
    bool m_prfsIsThemeNotMatchSystem = false;
    bool m_prfsIsQuickNoteShowWinMode = false;
};
