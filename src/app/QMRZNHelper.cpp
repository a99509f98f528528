// QMRZNHelper: the one instance, its services, the trace and the reaction to settings changes.

#include "app/QMRZNHelper.h"

#include "app/resources/AppResourceServices.h"

#include "foundation/settings/MyPreferences.h"
#include "image_upload/records/QMRImagesUploadServiceManager.h"
#include "platform/Dispatch.h"
#include "preferences/transfer/SettingsTransfer.h"
#include "platform/TimerDriver.h"
#include "publishing/services/QMRPublishingServiceManager.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>

#include <ctime>

using velto::platform::Dispatch;

namespace {

// Not owned: setShared only stores the pointer, and the destructor of the registered helper resets
// it, so shared() is null before registration and after that helper is gone.
QMRZNHelper *g_shared = nullptr;

} // namespace

std::unique_ptr<DocumentWindowController> AppWindowFactory::make(QMRZNDocument &document, DocumentHooks::WindowKind kind) const
{
    const Make &maker = kind == DocumentHooks::WindowKind::Library ? makeLibraryWindow : makeExternalWindow;
    // Kinds other than Library go to the external maker. An empty maker gives the document a null
    // controller instead of a bad_function_call exception.
    return maker ? maker(document) : nullptr;
}

// The environment holds references, so the preferences, timers, windows and library must outlive
// the helper. Construction neither registers the shared instance nor records the settings;
// setShared and recordPreferenceValues are separate calls.
QMRZNHelper::QMRZNHelper(Environment environment, AppControllerHooks hooks)
    : m_env(environment)
    , m_hooks(std::move(hooks))
    , m_stateFiles(environment.supportFolder)
{
}

QMRZNHelper::~QMRZNHelper()
{
    // Another helper may have been registered since; destroying an older one must not clear that
    // registration.
    if (g_shared == this)
        g_shared = nullptr;
}

QMRZNHelper *QMRZNHelper::shared()
{
    return g_shared;
}

void QMRZNHelper::setShared(QMRZNHelper *helper)
{
    g_shared = helper;
}

void QMRZNHelper::traceStep(const QString &step)
{
    m_trace.append(step);
    if (m_traceFile.isEmpty())
        return;
    // Opened and closed again for each step, so the line has left Qt's buffer before the next step
    // begins.
    QFile file(m_traceFile);
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(step.toUtf8() + '\n');
    traceTime(step);
}

void QMRZNHelper::traceTime(const QString &step, qint64 at)
{
    // Beside the trace, when asked for: each step with the monotonic clock's milliseconds, which
    // a launch benchmark compares with the moment it started the process.
    static const bool withTimes = qEnvironmentVariableIntValue("VELTO_STARTUP_TRACE_TIMES") == 1;
    if (!withTimes || m_traceFile.isEmpty())
        return;
    if (at < 0)
        at = monotonicMilliseconds();
    // With at = 5120 and 840 ms of processor time used, "firstPaint" gives "5120 firstPaint" and
    // then "5120 cpu 840 firstPaint"; other steps give the first line alone.
    QByteArray lines = QByteArray::number(at) + ' ' + step.toUtf8() + '\n';
    // A first paint also notes the processor time the process has used so far (all its threads,
    // from its start): beside the clock, it tells work from waiting for a core.
    if (step == QLatin1String("firstPaint") || step == QLatin1String("firstRun painted"))
        lines += QByteArray::number(at) + " cpu " + QByteArray::number(processCpuMilliseconds()) + ' ' + step.toUtf8() + '\n';
    QFile times(m_traceFile + QStringLiteral(".times"));
    if (times.open(QIODevice::Append | QIODevice::Text))
        times.write(lines);
}

qint64 QMRZNHelper::monotonicMilliseconds()
{
    QElapsedTimer clock;
    clock.start();
    // The start moment measured from the clock's own reference point, not an elapsed time, which
    // would be about 0 here. That makes it comparable with a value another process took from the
    // same clock.
    return clock.msecsSinceReference();
}

qint64 QMRZNHelper::processCpuMilliseconds()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    // Whole milliseconds, rounded down: 2 s and 345678901 ns give 2000 + 345 = 2345. The widening
    // to qint64 comes before the multiplication.
    return qint64(used.tv_sec) * 1000 + used.tv_nsec / 1000000;
}

std::shared_ptr<QMRPublishingServiceManager> QMRZNHelper::publishingServiceManager()
{
    if (!m_publishingServiceManager)
        m_publishingServiceManager = std::make_shared<QMRPublishingServiceManager>(m_env.supportFolder);
    return m_publishingServiceManager;
}

std::shared_ptr<QMRImagesUploadServiceManager> QMRZNHelper::imagesUploadServiceManager()
{
    if (!m_imagesUploadServiceManager)
        m_imagesUploadServiceManager = std::make_shared<QMRImagesUploadServiceManager>(m_env.supportFolder);
    return m_imagesUploadServiceManager;
}

SettingsTransfer *QMRZNHelper::settingsTransfer()
{
    // Once an object exists, registering another factory has no effect on it. With no factory, or
    // one that returned null, the next call tries again, and the export and import actions do
    // nothing.
    if (!m_settingsTransfer && m_settingsTransferFactory)
        m_settingsTransfer = m_settingsTransferFactory();
    return m_settingsTransfer.get();
}

void QMRZNHelper::exportAllSettingAction()
{
    if (SettingsTransfer *transfer = settingsTransfer())
        transfer->exportAllSettingAction();
}

void QMRZNHelper::importAllSettingAction()
{
    if (SettingsTransfer *transfer = settingsTransfer())
        transfer->importAllSettingAction();
}

AppResourceServices &QMRZNHelper::resources()
{
    // The services get a reference to this helper, which owns them. Being declared after the
    // environment, hooks and state files, they are destroyed before those members.
    if (!m_resources)
        m_resources = std::make_unique<AppResourceServices>(*this);
    return *m_resources;
}

void QMRZNHelper::after(qint64 delayMs, std::function<void()> work)
{
    // The closure holds only a weak reference to m_alive, which dies with the helper. Work that
    // fires later is then dropped, so callers may capture `this` in it.
    Dispatch::mainAfter(
        delayMs,
        [alive = std::weak_ptr<bool>(m_alive), work = std::move(work)] {
            if (!alive.expired())
                work();
        },
        m_env.timers);
}

qint64 QMRZNHelper::nowSeconds() const
{
    // Uses the clock of the timer driver that also runs the delays of after(), so both follow one
    // source of time.
    return m_env.timers.clock().now().toSecsSinceEpoch();
}

void QMRZNHelper::showAlert(const QString &title, const QString &message)
{
    if (m_hooks.alert) {
        m_hooks.alert(title, message);
        return;
    }
    // Without the hook this blocks in a nested event loop until the box is dismissed, so other
    // events can be handled before showAlert returns.
    QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::Ok);
    box.exec();
}

QString QMRZNHelper::placeholderPath(const QString &name) const
{
    return QDir(m_env.supportFolder).filePath(name);
}

// ---- settings ----

void QMRZNHelper::recordPreferenceValues()
{
    // Sets the baseline that preferencesChangeNotification compares with, without calling a hook.
    // Before it has run, the members hold their defaults (empty, 0, false), and any setting that
    // differs from them counts as a change.
    MyPreferences &prfs = m_env.prfs;
    m_prfsPreviewCSSName = prfs.isDarkThemes() ? prfs.previewDarkCSSName() : prfs.previewCSSName();
    m_prfsEditorDarkThemesName = prfs.editorV4DarkThemeName();
    m_prfsEditorLightThemesName = prfs.editorV4ThemeName();
    m_prfsIsEnableDailyQuickNote = prfs.isEnableV4DailyQuickNote();
    m_prfsTypewriterSrollingState = prfs.typewriterScrollingState();
    m_prfsDocumentListDisplayType = prfs.documentListDisplayType();
    m_prfsIsDarkMode = prfs.isDarkThemes();
    m_prfsIsThemeNotMatchSystem = prfs.isThemeNotMatchMacOSSystem();
    m_prfsIsQuickNoteShowWinMode = prfs.isQuickNoteShowWinMode();
}

void QMRZNHelper::preferencesChangeNotification()
{
    MyPreferences &prfs = m_env.prfs;
    // The sheet in force depends on the appearance too: switching between light and dark changes
    // this name when the two sheets differ, even though neither setting was edited.
    const QString css = prfs.isDarkThemes() ? prfs.previewDarkCSSName() : prfs.previewCSSName();
    if (css != m_prfsPreviewCSSName && m_hooks.setupPreviewCSSMenu)
        m_hooks.setupPreviewCSSMenu();
    if (prfs.documentListDisplayType() != m_prfsDocumentListDisplayType) {
        // Stored before the hook runs, so a notification raised from inside the hook finds no
        // difference and does not call it again. The blocks below that store a value keep the same
        // order.
        m_prfsDocumentListDisplayType = prfs.documentListDisplayType();
        if (m_hooks.setNoteListDisplayTypeMenu)
            m_hooks.setNoteListDisplayTypeMenu(m_prfsDocumentListDisplayType);
    }
    if (prfs.editorV4ThemeName() != m_prfsEditorLightThemesName && m_hooks.setupLightThemeMenu)
        m_hooks.setupLightThemeMenu();
    if (prfs.editorV4DarkThemeName() != m_prfsEditorDarkThemesName && m_hooks.setupDarkThemeMenu)
        m_hooks.setupDarkThemeMenu();
    if (prfs.typewriterScrollingState() != m_prfsTypewriterSrollingState) {
        m_prfsTypewriterSrollingState = prfs.typewriterScrollingState();
        if (m_hooks.setTypewriterMenuState)
            m_hooks.setTypewriterMenuState(m_prfsTypewriterSrollingState);
    }
    if (prfs.isEnableV4DailyQuickNote() != m_prfsIsEnableDailyQuickNote) {
        m_prfsIsEnableDailyQuickNote = prfs.isEnableV4DailyQuickNote();
        // Both branches are hooks of the same type, so the reference binds to the chosen one
        // without copying it.
        const auto &hook = m_prfsIsEnableDailyQuickNote ? m_hooks.addQuickNoteStatusItem : m_hooks.removeQuickNoteStatusItem;
        if (hook)
            hook();
    }
    if (prfs.isDarkThemes() != m_prfsIsDarkMode) {
        m_prfsIsDarkMode = prfs.isDarkThemes();
        if (m_hooks.setDarkModeMenuState)
            m_hooks.setDarkModeMenuState(m_prfsIsDarkMode);
    }
    if (prfs.isThemeNotMatchMacOSSystem() != m_prfsIsThemeNotMatchSystem) {
        // Must be stored before setIsDarkThemes below, or the nested call would enter this block
        // again and recurse. Example: the setting goes from true to false while the theme is light
        // and the system dark. False is stored, the theme set to dark, and the nested call skips
        // this block but updates m_prfsIsDarkMode and the menu.
        m_prfsIsThemeNotMatchSystem = prfs.isThemeNotMatchMacOSSystem();
        if (!m_prfsIsThemeNotMatchSystem)
            prfs.setIsDarkThemes(checkSystemIsDarkMode()); // notifies again, re-entering this observer
    }
    if (prfs.isQuickNoteShowWinMode() != m_prfsIsQuickNoteShowWinMode) {
        m_prfsIsQuickNoteShowWinMode = prfs.isQuickNoteShowWinMode();
        // Raised just for the duration of the hook, so it covers what the hook does before
        // returning, not work it defers.
        m_isNotCallBackToPrevApp = true;
        if (m_hooks.quickNoteShowModeChanged)
            m_hooks.quickNoteShowModeChanged();
        m_isNotCallBackToPrevApp = false;
    }
}

void QMRZNHelper::setupThemeToDarkMode(bool dark)
{
    // Writing only a differing value avoids a needless change notification. The menu hook below
    // runs either way, so the check mark is set again even when the setting already matched.
    if (m_env.prfs.isDarkThemes() != dark)
        m_env.prfs.setIsDarkThemes(dark);
    if (m_hooks.setDarkModeMenuState)
        m_hooks.setDarkModeMenuState(dark);
}
