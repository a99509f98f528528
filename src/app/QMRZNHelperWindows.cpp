// QMRZNHelper: the library and external-folders modes, their placeholder windows, the saved
// application state and its restore, and the check that the library folder is usable.

#include "app/QMRZNHelper.h"

#include "foundation/helpers/QMRUtilities.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRLibraryHelper.h"
#include "platform/DispatchGroup.h"
#include "platform/Localization.h"
#include "window/WindowFrameGeometry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using velto::platform::localizedString;

namespace {

// Makes an empty UTF-8 file when nothing is there.
void makeEmptyFileIfMissing(const QString &path)
{
    // This check protects what is already there: opening an existing file with WriteOnly would
    // truncate it.
    if (QFileInfo::exists(path))
        return;
    // Opening a file does not create its parent folders, so they have to be made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.close();
}

// A URL kept in a window state: URL text (or a URL value of an older state).
QUrl urlFromStateValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QUrl)
        return value.toUrl();
    const QString text = value.toString();
    if (text.isEmpty())
        return {};
    const QUrl url(text);
    return url.scheme().isEmpty() ? QUrl::fromLocalFile(text) : url;
}

bool fileExistsAtURL(const QUrl &url)
{
    // A URL that is not local counts as missing, so restoring moves on to the next tab instead of
    // trying to open it.
    return url.isLocalFile() && QFileInfo::exists(url.toLocalFile());
}

} // namespace

// Builds the short text for the launch trace, such as "lib [123456, 123457]". A type other than
// "lib" is written as "ext", the same split launchWithAppStateData makes.
QString QMRZNHelper::describeState(const QVariantMap &state)
{
    const bool library = state.value(QStringLiteral("type")).toString() == QLatin1String("lib");
    QStringList tabs;
    for (const QVariant &tab : state.value(QStringLiteral("openedTabs")).toList()) {
        const QVariantMap entry = tab.toMap();
        tabs << (library ? entry.value(QStringLiteral("artUUID")).toString()
                         : urlFromStateValue(entry.value(QStringLiteral("fullURL"))).toString());
    }
    return QStringLiteral("%1 [%2]").arg(library ? QStringLiteral("lib") : QStringLiteral("ext"), tabs.join(QStringLiteral(", ")));
}

// Text that does not parse and a rectangle without a positive width and height both give nullopt,
// so callers need only one test before falling back to another frame.
std::optional<QRect> QMRZNHelper::windowRectFromState(const QVariantMap &state)
{
    const std::optional<QRect> rect = velto::window::parseRectString(state.value(QStringLiteral("winRect")).toString());
    if (!rect || rect->width() <= 0 || rect->height() <= 0)
        return std::nullopt;
    return rect;
}

QRect QMRZNHelper::defaultWindowFrame(const AppDocumentWindow &window)
{
    const QSize size(kDefaultWindowWidth, kDefaultWindowHeight);
    const QRect screen = window.screenFrame();
    // Without screen geometry there is nothing to centre on, so the window keeps its top-left
    // corner and only takes the default size.
    if (screen.isEmpty())
        return QRect(window.frame().topLeft(), size);
    // The size is cut to the screen before centring: on a screen 800 wide, a wider default becomes
    // 800 wide and starts at the screen's left edge.
    QRect frame(QPoint(), size.boundedTo(screen.size()));
    frame.moveCenter(screen.center());
    return frame;
}

bool QMRZNHelper::checkIsLibraryVaidWithURL(const QUrl &url)
{
    return QMRLibraryHelper::checkIsLibraryVaidWithURL(url);
}

// False means the user has already been shown something, either through the hook or by the alert,
// so callers just stop without a message of their own.
bool QMRZNHelper::checkTheLibraryIsOKdAndShowAlert()
{
    const QUrl library = m_env.library.mainLibraryURL();
    if (checkIsLibraryVaidWithURL(library))
        return true;
    if (m_hooks.openLibraryAndBackupPreferences) {
        m_hooks.openLibraryAndBackupPreferences();
        return false;
    }
    // Until the preferences window exists, say what is wrong with the folder.
    QStringList lacks;
    const QString path = library.toLocalFile();
    if (!path.isEmpty() && !QFileInfo::exists(QDir(path).filePath(QStringLiteral("docs"))))
        lacks << QStringLiteral("docs");
    if (!path.isEmpty() && !QFileInfo::exists(QDir(path).filePath(QStringLiteral("mainlib.db"))))
        lacks << QStringLiteral("mainlib.db");
    const QString message = path.isEmpty()
                                ? localizedString(QStringLiteral("No library folder is set."))
                                : localizedString(QStringLiteral("The library folder %1 lacks %2.")).arg(path, lacks.join(QStringLiteral(", ")));
    showAlert(localizedString(QStringLiteral("Error:")), message);
    return false;
}

// The old tree data is cleared before the new is fetched, and the window is shown from the fetch's
// callback. Without a fetch hook it is shown at once.
void QMRZNHelper::clearupOldLibraryAndShowNewLibrary()
{
    clearAndSetupLibrarySecurityScoped();
    if (m_hooks.clearLibraryTreeData)
        m_hooks.clearLibraryTreeData();
    auto show = [this] {
        showTheLibraryWindown();
        m_env.windows.arrangeInFront();
    };
    if (m_hooks.fetchLibraryTreeData)
        m_hooks.fetchLibraryTreeData(show);
    else
        show();
}

// Raises the front-most library window or opens the default document. The library folder is not
// checked here; showLibraryModeAction does that before it comes this way.
void QMRZNHelper::showTheLibraryWindown()
{
    if (AppDocumentWindow *window = fetchCurrentLibraryWindowController()) {
        window->makeKeyAndOrderFront();
        return;
    }
    openLibraryDefaultFileWithCompletion();
}

void QMRZNHelper::showLibraryModeAction()
{
    // Checked before any window is looked for, so with an unusable library folder not even an open
    // library window is raised.
    if (!checkTheLibraryIsOKdAndShowAlert())
        return;
    if (AppDocumentWindow *window = fetchCurrentLibraryWindowController()) {
        m_env.windows.arrangeInFront();
        window->makeKeyAndOrderFront();
        return;
    }
    if (const std::optional<QVariantMap> state = fetchLibraryLastWindowState()) {
        // The fallback belongs in the callback, because only there is it known whether the saved
        // state produced a window.
        launchWithAppStateData({*state}, [this](bool opened) {
            if (!opened)
                showTheLibraryWindown();
            m_env.windows.arrangeInFront();
        });
        return;
    }
    showTheLibraryWindown();
    m_env.windows.arrangeInFront();
}

void QMRZNHelper::showExternalModeAction()
{
    if (AppDocumentWindow *window = fetchCurrentExternalWindowController()) {
        // All windows are arranged first and the external one is made key last, so that it ends up
        // on top.
        m_env.windows.arrangeInFront();
        window->makeKeyAndOrderFront();
        return;
    }
    auto finish = [this](bool longWait) {
        // The window is looked up when the delay ends rather than captured now: it may not exist
        // yet, and one that exists may close before the timer fires.
        after(longWait ? kLongWaitMs : kShortWaitMs, [this] {
            m_env.windows.arrangeInFront();
            if (AppDocumentWindow *window = fetchCurrentExternalWindowController())
                window->makeKeyAndOrderFront();
        });
    };
    if (const std::optional<QVariantMap> state = fetchExternalLastWindowState()) {
        launchWithAppStateData({*state}, [this, finish](bool opened) {
            if (!opened)
                openExternalDefaultFileWithCompletion();
            finish(!opened);
        });
        return;
    }
    openExternalDefaultFileWithCompletion();
    finish(true);
}

// With `restore` the whole saved list of windows comes back; without it, only the last window of
// the kind that opens first. Either way an empty list makes launchWithAppStateData answer false,
// which leads to the default window.
void QMRZNHelper::showVeltoMainWindowWithRestoreColseState(bool restore)
{
    const bool externalMain = m_env.prfs.isLauchExternalModeFirst();
    // The library folder matters only when the library comes first; in external mode the
    // application starts without this check.
    if (!externalMain && !checkTheLibraryIsOKdAndShowAlert())
        return;
    QVariantList states;
    if (restore) {
        states = fetchAppStateData().value_or(QVariantList());
    } else {
        const std::optional<QVariantMap> last = externalMain ? fetchExternalLastWindowState() : fetchLibraryLastWindowState();
        if (last)
            states = {*last};
    }
    launchWithAppStateData(states, [this, externalMain](bool opened) {
        if (!opened) {
            if (externalMain)
                openExternalDefaultFileWithCompletion();
            else
                showTheLibraryWindown();
        }
        m_env.windows.arrangeInFront();
        traceStep(QStringLiteral("mainWindow %1").arg(opened ? QStringLiteral("restored") : QStringLiteral("placeholder")));
    });
}

void QMRZNHelper::openLibraryDefaultFileWithCompletion(std::function<void()> completion)
{
    const QString placeholder = placeholderPath(kLibraryPlaceholderName);
    makeEmptyFileIfMissing(placeholder);
    QUrl url = QUrl::fromLocalFile(placeholder);
    // The first-run document replaces the placeholder once. It is cleared before the open, so the
    // next call goes back to the placeholder.
    if (!m_firstRunNeedOpenDocURL.isEmpty()) {
        url = m_firstRunNeedOpenDocURL;
        m_firstRunNeedOpenDocURL.clear();
    }
    m_env.windows.openDocumentWithDisplay(url, [this, completion](AppDocumentWindow *window, bool ok) {
        if (ok && window) {
            window->makeKeyAndOrderFront();
            const std::optional<QVariantMap> state = fetchLibraryLastWindowState();
            if (state)
                window->setupWindowStates(*state, false);
            // A first window without a saved frame opens at the default size, not the smallest.
            if (!state || !windowRectFromState(*state))
                window->setFrame(defaultWindowFrame(*window));
        }
        // Runs after a failed open too, and carries no result, so a caller must not take it as
        // proof that a window exists.
        if (completion)
            completion();
    });
}

void QMRZNHelper::openExternalDefaultFileWithCompletion(std::function<void()> completion)
{
    const QString placeholder = placeholderPath(kExternalPlaceholderName);
    makeEmptyFileIfMissing(placeholder);
    m_env.windows.openDocumentWithDisplay(QUrl::fromLocalFile(placeholder), [this, completion](AppDocumentWindow *window, bool ok) {
        if (ok && window) {
            window->makeKeyAndOrderFront();
            // A saved state brings its own layout, and only a missing rectangle is filled in with
            // the default frame. Without any state the window gets both the default frame and the
            // three-pane layout.
            if (const std::optional<QVariantMap> state = fetchExternalLastWindowState()) {
                window->setupWindowStates(*state, false);
                if (!windowRectFromState(*state))
                    window->setFrame(defaultWindowFrame(*window));
            } else {
                window->setFrame(defaultWindowFrame(*window));
                window->toggleShowPaneThreePane();
            }
        }
        if (completion)
            completion();
    });
}

// Each state opens at most one window, on its current document or else on the first of its tabs
// whose file still exists. A state with no such file is skipped, and the rest still open.
void QMRZNHelper::launchWithAppStateData(const QVariantList &states, BoolCompletion completion)
{
    // With no states the completion runs inside this call, so callers must have everything it uses
    // ready beforehand.
    if (states.isEmpty()) {
        if (completion)
            completion(false);
        return;
    }
    // Unlike the flag written last by each open, the answer is whether any window opened, so a
    // failure after a successful open does not bring up a needless placeholder window.
    auto anyOpened = std::make_shared<bool>(false);
    // Counts the opens still under way, so that the completion runs once, after the last of them
    // has reported back.
    velto::platform::DispatchGroup group;
    for (const QVariant &value : states) {
        QVariantMap state = value.toMap();
        const bool external = state.value(QStringLiteral("type")).toString() != QLatin1String("lib");
        QUrl file;
        if (!external) {
            const QUrl docs = m_env.library.mainLibraryDocsURL();
            if (docs.isEmpty())
                continue;
            const QDir docsDir(docs.toLocalFile());
            const qint64 current = state.value(QStringLiteral("currentDocUUID")).toLongLong();
            const QString candidate = docsDir.filePath(QStringLiteral("%1.md").arg(current));
            // A missing or unreadable identifier reads as 0 and fails the first test. If the
            // current document is 123456 but only 123457.md exists among the tabs, the loop below
            // picks 123457.
            if (current > 0 && QFileInfo::exists(candidate)) {
                file = QUrl::fromLocalFile(candidate);
            } else {
                for (const QVariant &tab : state.value(QStringLiteral("openedTabs")).toList()) {
                    const qint64 uuid = tab.toMap().value(QStringLiteral("artUUID")).toLongLong();
                    const QString path = docsDir.filePath(QStringLiteral("%1.md").arg(uuid));
                    if (uuid > 0 && QFileInfo::exists(path)) {
                        // The state is changed along with the file, so that the window is given
                        // the document it really opened as its current one.
                        state.insert(QStringLiteral("currentDocUUID"), uuid);
                        file = QUrl::fromLocalFile(path);
                        break;
                    }
                }
            }
        } else {
            QUrl candidate = urlFromStateValue(state.value(QStringLiteral("currentDocURL")));
            // The encoded path is a second source, read only when the state yields no URL.
            if (candidate.isEmpty() && state.contains(QStringLiteral("currentDocPath")))
                candidate = QMRUtilities::fileURLWithBase64DocPath(state.value(QStringLiteral("currentDocPath")).toString())
                                .value_or(QUrl());
            if (candidate.isEmpty())
                continue;
            if (fileExistsAtURL(candidate)) {
                file = candidate;
            } else {
                for (const QVariant &tab : state.value(QStringLiteral("openedTabs")).toList()) {
                    const QUrl url = urlFromStateValue(tab.toMap().value(QStringLiteral("fullURL")));
                    if (fileExistsAtURL(url)) {
                        // As for library tabs, the state's current document follows the file that
                        // was found.
                        state.insert(QStringLiteral("currentDocURL"), url.toString());
                        file = url;
                        break;
                    }
                }
            }
        }
        if (file.isEmpty())
            continue;
        // Entered before the open starts, because the open may report back before it returns; the
        // count must already include it by then.
        group.enter();
        openStateWindow(file, state, external, anyOpened, [group]() mutable { group.leave(); });
    }
    // The completion may use the helper that passed it in, so it is dropped when the helper's life
    // token has expired by the time the group finishes.
    group.notifyMain([anyOpened, completion, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired() && completion)
            completion(*anyOpened);
    });
}

void QMRZNHelper::openStateWindow(const QUrl &file, const QVariantMap &state, bool external,
                                  const std::shared_ptr<bool> &anyOpened, std::function<void()> leave)
{
    m_env.windows.openDocumentWithDisplay(file, [this, state, external, anyOpened, leave](AppDocumentWindow *window, bool ok) {
        // The kinds agree when the two flags differ: an external state has `external` true and
        // needs isLibraryWindow() false. A window of the other kind gets no state and does not
        // count as opened.
        if (ok && window && window->isLibraryWindow() != external) {
            *anyOpened = true;
            // The state is stored first, since the tabs and tree are set up from it. If the tree
            // is not ready yet, that set-up is not done here.
            window->setWindowStatesData(state);
            if (window->isTreeViewReady())
                window->setupTheWindowTabsAndTreeState();
            if (const std::optional<QRect> frame = windowRectFromState(state))
                window->setFrame(*frame);
            traceStep(QStringLiteral("restored %1").arg(describeState(state)));
        }
        // Must run on success and failure alike: one missed leave would keep the group from
        // finishing, and the launch completion would never come.
        leave();
    });
}

void QMRZNHelper::saveAllAppStateToDisk()
{
    const std::vector<AppDocumentWindow *> windows = m_env.windows.orderedWindows();
    // The state of the last window, saved as it closed, stays until a window opens again.
    if (windows.empty() && m_stateSavedWithLastWindow)
        return;
    // From here on the saved state describes the present windows again, so the mark left by the
    // last closing window no longer holds.
    m_stateSavedWithLastWindow = false;
    QVariantList states;
    // Each pass overwrites the state of its kind, and the loop runs from back to front, so the
    // front-most window of each kind is the one saved as its last state.
    std::optional<QVariantMap> libraryState;
    std::optional<QVariantMap> externalState;
    bool libraryToolbarSaved = false;
    bool externalToolbarSaved = false;
    // Back-most first.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        AppDocumentWindow *window = *it;
        window->saveDocumentsWithUnsavedChanges();
        window->saveWindownControllerAllDocsTextViewStateData();
        const QVariantMap state = window->theWindowStates();
        // The list is kept back to front because a launch opens it in the same order, requesting
        // the front-most window last.
        states.append(state);
        if (m_terminated)
            traceStep(QStringLiteral("saved %1").arg(describeState(state)));
        // The reference picks the flag of the window's kind, so toolbar settings are saved once
        // per kind, from the back-most window of it.
        bool &toolbarSaved = window->isLibraryWindow() ? libraryToolbarSaved : externalToolbarSaved;
        if (!toolbarSaved) {
            window->saveToolbarButtonsSettings();
            toolbarSaved = true;
        }
        (window->isLibraryWindow() ? libraryState : externalState) = state;
    }
    // A kind with no open window is left alone here, so its last state from an earlier save is not
    // overwritten with nothing.
    if (libraryState)
        m_stateFiles.saveLibraryLastWindowState(*libraryState);
    if (externalState)
        m_stateFiles.saveExternalLastWindowState(*externalState);
    m_stateFiles.saveAppStateDataWithDataArray(states);
    if (m_hooks.saveTextViewStates)
        m_hooks.saveTextViewStates();
}

void QMRZNHelper::saveStateBeforeLastWindowCloses()
{
    // The mark has to be set after the save, which clears it. While no window is open, later saves
    // then return early instead of writing an empty list over this state.
    saveAllAppStateToDisk();
    m_stateSavedWithLastWindow = true;
}

std::optional<QVariantList> QMRZNHelper::fetchAppStateData()
{
    // A list that was read once and is not empty answers later calls, even if the reopen
    // preference is turned off afterwards. An empty list does not count and leads to another read.
    if (m_appStateDataArr && !m_appStateDataArr->isEmpty())
        return m_appStateDataArr;
    // With reopening turned off the saved file is not touched, and nullopt sends the caller to its
    // default window.
    if (m_env.prfs.isNotReopenWinTabsOnStart())
        return std::nullopt;
    std::optional<QVariantList> states = m_stateFiles.readAndMoveAppStateData();
    if (states) {
        m_isAppStateDataFileExist = true;
        m_appStateDataArr = states;
    }
    return states;
}
