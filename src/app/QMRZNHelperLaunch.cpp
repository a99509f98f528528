// QMRZNHelper: the order in which the application comes up and goes down, and its reactions to
// activation, reopening, the system appearance, cloud pushes and cloud account changes.

#include "app/QMRZNHelper.h"
#include "preferences/transfer/SettingsTransfer.h"

#include "foundation/settings/MyPreferences.h"
#include "library/QMRLibraryHelper.h"
#include "library/sync/CloudSyncEngine.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/TimerDriver.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>

namespace {

// Runs a step that a later subsystem provides, and writes whether it ran.
void runHook(QMRZNHelper &helper, const QString &step, const std::function<void()> &hook)
{
    if (hook) {
        hook();
        helper.traceStep(step);
    } else {
        helper.traceStep(step + QStringLiteral(" (none)"));
    }
}

} // namespace

void QMRZNHelper::applicationWillFinishLaunching()
{
    // Step 1: the delegate handed the instance over; saving becomes the store's own business.
    traceStep(QStringLiteral("willFinish.1 setShared"));
    m_env.prfs.setAutoFlush(false);
    m_env.prfs.store().setAutoSave(false);

    recordPreferenceValues();
    traceStep(QStringLiteral("willFinish.2 recordPreferences"));

    velto::platform::NotificationCenter &center = m_env.center;
    m_observers.emplace_back(center, center.addObserver(kQMRCloudKitAccountDidChangedNotification, nullptr,
                                                        [this](const velto::platform::Notification &) {
                                                            cloudKitAccountDidChangedNotification();
                                                        }));
    traceStep(QStringLiteral("willFinish.3 observeAccount"));

    runHook(*this, QStringLiteral("willFinish.4 mainMenuLocalized"), m_hooks.setupMainMenuLocalized);
    runHook(*this, QStringLiteral("willFinish.4 mainMenuShortcut"), m_hooks.setupMainMenuShortcut);
    runHook(*this, QStringLiteral("willFinish.5 macOSHelper"), m_hooks.setupMacOSHelper);
    // Step 6: URLs arrive through handleURLEvent (command line and forwarded launches).
    traceStep(QStringLiteral("willFinish.6 urlHandler"));
    // Step 7: the Tumblr client's keys are build-time configuration of the publishing services.
    traceStep(QStringLiteral("willFinish.7 tumblrClient"));
    runHook(*this, QStringLiteral("willFinish.8 libraryObservers"), m_hooks.observeLibraryChanges);
    // Step 9: the Ctrl-key monitor is the delegate's application event filter.
    traceStep(QStringLiteral("willFinish.9 keyMonitors"));
    clearAndSetupLibrarySecurityScoped();
    traceStep(QStringLiteral("willFinish.10 externalWatching"));
}

void QMRZNHelper::applicationDidFinishLaunching()
{
    m_lastReloadUncategoryTime = double(m_env.timers.clock().now().toMSecsSinceEpoch()) / 1000.0;
    traceStep(QStringLiteral("didFinish.4 reloadTime"));
    // Step 5: the appearance watcher is the delegate's (palette and desktop portal).
    traceStep(QStringLiteral("didFinish.5 observeAppearance"));
    setupICloudSupportWithCompletion({});
    traceStep(QStringLiteral("didFinish.6 cloudContainer"));
    if (m_env.prfs.isEnableV4DailyQuickNote())
        runHook(*this, QStringLiteral("didFinish.7 quickNoteStatusItem"), m_hooks.addQuickNoteStatusItem);
    runHook(*this, QStringLiteral("didFinish.8 textViewStates"), m_hooks.readTextViewStates);
    runHook(*this, QStringLiteral("didFinish.9 setupUIData"), m_hooks.setupUIData);
    if (!m_prfsIsThemeNotMatchSystem)
        setupThemeToDarkMode(checkSystemIsDarkMode());
    traceStep(QStringLiteral("didFinish.10 appearance"));

    if (m_env.prfs.isFirstLanchV4()) {
        traceStep(QStringLiteral("didFinish.11 restoreWindows"));
        showVeltoMainWindowWithRestoreColseState(true);
        runHook(*this, QStringLiteral("didFinish.11 quickSearchHotKey"), m_hooks.setupQuickSearchGlobalHotKey);
    } else {
        const QUrl previous = fetchVelto3LibraryURL();
        if (m_hooks.showFirstRunWindow && m_hooks.showFirstRunWindow(previous)) {
            traceStep(QStringLiteral("didFinish.11 firstRun"));
            m_env.windows.arrangeInFront();
        } else {
            // No wizard to ask: the library is adopted where it is (made with its welcome
            // document when new) and the main window shown.
            traceStep(QStringLiteral("didFinish.11 firstRunAdoptLibrary"));
            QMRLibraryHelper &library = m_env.library;
            const QUrl folder = library.mainLibraryURL().isEmpty() ? library.macOSLibraryDefaultLocalStoreURL()
                                                                   : library.mainLibraryURL();
            if (!folder.isEmpty()) {
                const QString path = folder.toLocalFile();
                QDir().mkpath(path);
                QMRLibraryHelper::createV3InitDatabaseWithURL(path);
                library.setMainLibraryURL(folder);
                // A new library's welcome document is what its first window shows.
                QUrl welcome;
                library.createInitDocumentsIfNotExistWithLibURL(folder, &welcome);
                if (!welcome.isEmpty())
                    m_firstRunNeedOpenDocURL = welcome;
                if (m_env.prfs.mainLibraryV4Path().isEmpty() && !m_env.prfs.isLibraryStoreIniCloud())
                    m_env.prfs.setMainLibraryV4Path(path);
            }
            m_env.prfs.setIsFirstLanchV4(true);
            showVeltoMainWindowWithRestoreColseState(true);
        }
    }
    runHook(*this, QStringLiteral("didFinish.12 updater"), m_hooks.startUpdater);
    runHook(*this, QStringLiteral("didFinish.13 checkForUpdatesMenu"), m_hooks.addCheckForUpdatesMenuItem);

    m_observers.emplace_back(m_env.center, m_env.center.addObserver(kQMRPreferencesDidChangeNotification, &m_env.prfs,
                                                                    [this](const velto::platform::Notification &) {
                                                                        preferencesChangeNotification();
                                                                    }));
    traceStep(QStringLiteral("didFinish.14 observePreferences"));
    // Shown once the windows are up, over them.
    after(0, [this] { reportUnreadableSettings(); });
}

void QMRZNHelper::reportUnreadableSettings()
{
    const velto::platform::UserDefaults &store = m_env.prfs.store();
    const QString error = store.loadError();
    if (error.isEmpty() || m_unreadableSettingsReported)
        return;
    m_unreadableSettingsReported = true;
    const QString kept = store.keptCopyPath();
    const QString message =
        kept.isEmpty()
            ? velto::platform::localizedString("Your settings could not be read (%1). All settings were reset to their "
                                               "defaults; the damaged settings file could not be kept.")
                  .arg(error)
            : velto::platform::localizedString("Your settings could not be read (%1). All settings were reset to their "
                                               "defaults; the damaged settings file was kept as %2.")
                  .arg(error, kept);
    showAlert(velto::platform::localizedString("Settings Reset"), message);
}

void QMRZNHelper::applicationWillTerminate()
{
    // Logout, a signal and the end of the event loop may each ask: one full save.
    if (m_terminated)
        return;
    m_terminated = true;
    // The lists written when the application resigns: a quit (a signal, a logout) need not
    // resign first.
    if (m_hooks.saveRecentDocumentLists)
        m_hooks.saveRecentDocumentLists();
    if (m_hooks.saveExternalSources)
        m_hooks.saveExternalSources();
    saveAllAppStateToDisk();
    m_env.windows.saveAllDocumentsAndWait();
    m_env.prfs.store().save();
    // Settings of an import are written after the full save, which writes window and list state
    // of its own: the next start reads them as imported.
    if (m_settingsTransfer && m_settingsTransfer->hasPendingSettings())
        m_settingsTransfer->applyPendingSettings();
    traceStep(QStringLiteral("willTerminate saved"));
}

void QMRZNHelper::applicationDidResignActive()
{
    if (m_hooks.saveRecentDocumentLists)
        m_hooks.saveRecentDocumentLists();
    if (m_hooks.saveExternalSources)
        m_hooks.saveExternalSources();
    const qint64 now = nowSeconds();
    if (now - m_lastSaveAppStateSecond > 60) {
        m_lastSaveAppStateSecond = now;
        saveAllAppStateToDisk();
    }
}

bool QMRZNHelper::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (hasVisibleWindows)
        return true;
    quickNoteShowAllWindowAction();
    return false;
}

void QMRZNHelper::applicationWillBecomeActive()
{
    if (m_isQuickNoteMoveOutingWindows)
        return;
    if (m_isQuickNoteMoveOutedWindows) {
        m_isQuickNoteMoveOutedWindows = false;
        quickNoteShowAllWindowAction();
    }
}

void QMRZNHelper::applicationDidBecomeActive()
{
    m_isQuickNoteMoveOutingWindows = false;
}

void QMRZNHelper::quickNoteShowAllWindowAction()
{
    const std::vector<AppDocumentWindow *> windows = m_env.windows.orderedWindows();
    if (windows.empty()) {
        showVeltoMainWindow();
        return;
    }
    // Back to front, so the front-most stays in front.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        (*it)->makeKeyAndOrderFront();
}

void QMRZNHelper::didReceiveRemoteNotification(const QVariantMap &userInfo)
{
    if (userInfo.isEmpty())
        return;
    if (userInfo.value(QStringLiteral("subscriptionID")).toString() == CloudSyncEngine::kSubscriptionID)
        m_env.library.cloudKitSyncZoneChangedWithCompletion({});
}

QUrl QMRZNHelper::fetchVelto3LibraryURL()
{
    const QByteArray bookmark = m_env.prfs.bookmarkForMainLibrarySaveURL();
    if (!bookmark.isEmpty()) {
        const QUrl url = QMRLibraryHelper::urlWithBookmarkData(bookmark);
        if (!url.isEmpty())
            return url;
    }
    QFile file(QDir(m_env.supportFolder).filePath(QStringLiteral("libraryLocationURL.data")));
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QMRLibraryHelper::urlWithBookmarkData(file.readAll());
    }
    return {};
}

void QMRZNHelper::setupICloudSupportWithCompletion(const std::function<void(bool, const QUrl &)> &completion)
{
    // There is no cloud-drive container on this platform: the look-up answers NO.
    if (!m_iCloudRootURL.isEmpty()) {
        if (completion)
            completion(true, m_iCloudRootURL);
        return;
    }
    if (completion)
        completion(false, QUrl());
}

bool QMRZNHelper::checkSystemIsDarkMode() const
{
    return m_hooks.checkSystemIsDarkMode ? m_hooks.checkSystemIsDarkMode() : false;
}

void QMRZNHelper::globalDarkModeDidChangeNotification()
{
    if (m_prfsIsThemeNotMatchSystem)
        return;
    const bool dark = checkSystemIsDarkMode();
    if (dark != m_env.prfs.isDarkThemes()) {
        setupThemeToDarkMode(dark);
        return;
    }
    // The system may report the change before it has applied it: look again a little later.
    after(kAppearanceRecheckMs, [this] { setupThemeToDarkMode(checkSystemIsDarkMode()); });
}

void QMRZNHelper::cloudKitAccountDidChangedNotification()
{
    after(kAccountChangeDelayMs, [this] { cloudKitDoPogressAccountDidChange(); });
}

void QMRZNHelper::cloudKitDoPogressAccountDidChange()
{
    bool closedAny = false;
    for (AppDocumentWindow *window : m_env.windows.orderedWindows()) {
        if (window->holdsLibraryDocument()) {
            window->closeAllTabs();
            closedAny = true;
        }
    }
    if (!closedAny)
        showTheLibraryWindown();
}

void QMRZNHelper::cloudKitSysAccountDidChangedNoti()
{
    m_env.library.cloudKitCheckAccountStatusWithCompletion({});
}

void QMRZNHelper::clearAndSetupLibrarySecurityScoped()
{
    if (m_externalWatchingSetUp)
        return;
    m_externalWatchingSetUp = true;
    if (m_hooks.setupExternalSourceWatching)
        m_hooks.setupExternalSourceWatching();
}

void QMRZNHelper::commandKeyPressed(Qt::KeyboardModifiers modifiers)
{
    if (modifiers != Qt::ControlModifier)
        return;
    m_isCommadKeyDown = true;
    m_env.center.post(kQMRTheEditorLinkEnableClickableNotificationName);
}

void QMRZNHelper::commandKeyReleased(Qt::KeyboardModifiers modifiers)
{
    if (modifiers == Qt::ControlModifier || !m_isCommadKeyDown)
        return;
    m_isCommadKeyDown = false;
    m_env.center.post(kQMRTheEditorLinkDisableClickableNotificationName);
}

void QMRZNHelper::clearCommandKeyDown()
{
    commandKeyReleased(Qt::NoModifier);
}
