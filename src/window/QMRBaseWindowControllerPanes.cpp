// Pane modes (editor only, two panes, three panes), focus mode and "Always on Top".
#include "window/QMRBaseWindowController.h"

#include "foundation/data/QMRToolbarItemData.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/Dispatch.h"
#include "window/QMRWindow.h"
#include "window/WindowFrameGeometry.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>

using velto::platform::Dispatch;
using Change = QMRSplitViewController::Change;

bool QMRBaseWindowController::isAnimated() const
{
    // An unseen window has nothing to animate.
    return m_prfs.isEnableAnimation() && m_window && m_window->isVisible();
}

// All changes go to the split view in one call, so panes that change together move together.
// Callers that have nothing to do afterwards pass an empty completion.
void QMRBaseWindowController::setCollapsed(QList<Change> changes, std::function<void()> completion)
{
    m_splitViewController->setCollapsed(changes, isAnimated(), std::move(completion));
}

bool QMRBaseWindowController::isEditorOnlyMode() const
{
    auto *split = m_splitViewController;
    // The document list decides if there is one, since it stands next to the editor. Without a
    // list the sidebar decides, and with neither pane the answer is false.
    if (auto *list = split->listItem())
        return list->collapsed;
    if (auto *cat = split->catItem())
        return cat->collapsed;
    return false;
}

bool QMRBaseWindowController::isLibraryTwoPaneMode() const
{
    auto *list = m_splitViewController->listItem();
    auto *cat = m_splitViewController->catItem();
    return list && !list->collapsed && cat && cat->collapsed;
}

// Gives 1 with the list collapsed, 2 with the list open and the sidebar collapsed, and otherwise
// 3. A window without a list never gives 2: its sidebar alone makes it 3 when open and 1 when
// collapsed.
int QMRBaseWindowController::paneState() const
{
    if (isLibraryTwoPaneMode())
        return 2;
    if (isEditorOnlyMode())
        return 1;
    return 3;
}

bool QMRBaseWindowController::isInFullScreen() const
{
    return m_window && (m_window->windowState() & Qt::WindowFullScreen);
}

// The methods called here are toggles, so each call is guarded by the present state; asking for
// the state already shown must do nothing, or the panes would flip away from it.
void QMRBaseWindowController::setupPaneWithPaneState(int state)
{
    if (m_splitViewController->listItem()) {
        if (state == 3 && (isEditorOnlyMode() || isLibraryTwoPaneMode()))
            toggleShowPaneThreePane(nullptr);
        else if (state == 2 && !isLibraryTwoPaneMode())
            toggleShowPaneTwoPane(nullptr);
        else if (state == 1 && !isEditorOnlyMode())
            toggleShowPaneEditorOnly(nullptr);
        return;
    }
    // Without a list, states 2 and 3 both mean "sidebar open", and toggleShowPaneTwoPane only
    // flips the sidebar.
    if (state == 1 && !isEditorOnlyMode())
        toggleShowPaneEditorOnly(nullptr);
    else if (state != 1 && isEditorOnlyMode())
        toggleShowPaneTwoPane(nullptr);
}

// With a list, three open panes go to toggleShowPaneThreePane, which closes both side panes. With
// only the list open, the list is closed here. In editor-only mode the same call opens both again.
void QMRBaseWindowController::toggleShowPaneEditorOnly(QObject *sender)
{
    // Exiting restores toolbar and window frame but leaves the panes collapsed, so the tests below
    // start from the editor-only state.
    if (m_isInFocusMode)
        exitFocusModeAction();
    auto *list = m_splitViewController->listItem();
    auto *cat = m_splitViewController->catItem();
    if (!list)
        toggleShowPaneTwoPane(sender);
    else if (cat && !cat->collapsed)
        toggleShowPaneThreePane(sender);
    else if (list->collapsed)
        toggleShowPaneThreePane(sender);
    else
        setCollapsed({{list, true}}, {});
    doActionAfterResizePane();
}

void QMRBaseWindowController::toggleShowPaneTwoPane(QObject *)
{
    if (m_isInFocusMode)
        exitFocusModeAction();
    auto *list = m_splitViewController->listItem();
    auto *cat = m_splitViewController->catItem();
    if (!list) {
        if (cat)
            toggleSidebarWithVC();
    } else if (list->collapsed) {
        // A collapsed list is opened alone, which turns editor-only into two panes. From three
        // panes the sidebar closes instead, and from two panes the list closes.
        setCollapsed({{list, false}}, [this] { updateSplitVCBorderColor(); });
    } else if (cat && !cat->collapsed) {
        toggleSidebarWithVC();
    } else {
        setCollapsed({{list, true}}, {});
    }
    doActionAfterResizePane();
}

void QMRBaseWindowController::toggleShowPaneThreePane(QObject *)
{
    if (m_isInFocusMode)
        exitFocusModeAction();
    auto *list = m_splitViewController->listItem();
    auto *cat = m_splitViewController->catItem();
    if (!list) {
        toggleSidebarWithVC();
    } else if (cat && cat->collapsed && !list->collapsed) {
        // The list is already open, so only the sidebar is missing for three panes. With the list
        // collapsed both panes open, and with both open both close.
        toggleSidebarWithVC();
    } else if (list->collapsed) {
        setCollapsed({{cat, false}, {list, false}}, [this] { updateSplitVCBorderColor(); });
    } else {
        setCollapsed({{list, true}, {cat, true}}, {});
    }
    doActionAfterResizePane();
}

void QMRBaseWindowController::toggleSidebarWithVC()
{
    auto *cat = m_splitViewController->catItem();
    if (!cat)
        return;
    const bool wasCollapsed = cat->collapsed;
    // The previous state is captured because the completion may run after the flag has changed.
    // Borders are recoloured if the sidebar was opened or the list is still visible beside the
    // editor.
    setCollapsed({{cat, !wasCollapsed}}, [this, wasCollapsed] {
        auto *list = m_splitViewController->listItem();
        if (wasCollapsed || (list && !list->collapsed))
            updateSplitVCBorderColor();
    });
}

void QMRBaseWindowController::doActionAfterResizePane()
{
    if (m_editorWrapViewVC)
        m_editorWrapViewVC->checkTabControlHideORVisible();
    QPointer<QMRBaseWindowController> weak(this);
    // Scrolling to the current tab waits 100 ms after the pane change. The controller may be gone
    // by then, so the callback holds a QPointer and checks it first.
    Dispatch::mainAfter(100, [weak] {
        if (!weak)
            return;
        if (weak->m_editorWrapViewVC)
            weak->m_editorWrapViewVC->showTabsCurrentItemToVisible();
        weak->hackFixToolbarSearchButtonAction();
    });
    WindowEditor *editor = editorVC();
    if (editor && editor->isLibraryDocument() && m_listViewVC)
        m_listViewVC->updateListViewConstraint();
    updateSplitVCBorderColor();
}

void QMRBaseWindowController::hackFixToolbarSearchButtonAction()
{
    if (!m_tbSearchTextField)
        return;
    // In editor-only mode, where no list can be searched, the field's search action opens the
    // quick search instead.
    m_tbSearchTextField->setProperty("opensQuickSearch", isEditorOnlyMode());
}

void QMRBaseWindowController::searchButtonClicked(QObject *sender)
{
    if (WindowAppServices *app = WindowServices::shared().appServices())
        app->openQuickSearchUI(sender);
}

// An override takes precedence over the real screen. Without any screen a fixed 1280 by 800 area
// is used, so the frame calculations always get a usable rectangle.
QRect QMRBaseWindowController::screenGeometry() const
{
    if (!m_screenOverride.isNull())
        return m_screenOverride;
    if (QScreen *screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return QRect(0, 0, 1280, 800);
}

void QMRBaseWindowController::setWindowFrame(const QRect &rect)
{
    if (m_window)
        m_window->setGeometry(rect);
}

void QMRBaseWindowController::toggleFocusModeAction(QObject *sender)
{
    // Leaving clears the mode flag first, so the pane toggles do not exit a second time. All side
    // panes are still collapsed then: state 2 reopens the list, state 3 the three panes, and state
    // 1 needs nothing.
    if (m_isInFocusMode) {
        exitFocusModeAction();
        if (m_inFocusModePaneState == 2)
            toggleShowPaneTwoPane(sender);
        else if (m_inFocusModePaneState != 1)
            toggleShowPaneThreePane(sender);
        return;
    }
    const bool fullScreen = isInFullScreen();
    // In full screen the frame is neither remembered here nor changed further down; only toolbar,
    // panes and editor view switch.
    if (!fullScreen && m_window)
        m_nonModeRect = m_window->geometry();
    m_isInFocusMode = true;
    // The pane state must be read before the panes are collapsed below, or it would come out as 1
    // and leaving would not reopen them.
    m_inFocusModePaneState = paneState();
    if (m_toolbar && !m_toolbar->isHidden()) {
        if (m_prfs.isEnableAnimation()) {
            m_toolbar->setVisible(false);
        } else {
            QPointer<QToolBar> toolbar = m_toolbar;
            Dispatch::mainAsync([toolbar] {
                if (toolbar)
                    toolbar->setVisible(false);
            });
        }
    }
    if (!isEditorOnlyMode()) {
        QList<Change> changes;
        if (auto *cat = m_splitViewController->catItem())
            changes.append({cat, true});
        if (auto *list = m_splitViewController->listItem())
            changes.append({list, true});
        setCollapsed(changes, [this] { updateSplitVCBorderColorTranslate(); });
    }
    updateSplitVCBorderColorTranslate();
    if (m_editorWrapViewVC) {
        // The two button callbacks are installed once and kept for later entries. They hold a
        // QPointer, so a click after the controller is gone does nothing.
        if (!m_editorWrapViewVC->hasFocusModeButtonActions()) {
            QPointer<QMRBaseWindowController> weak(this);
            m_editorWrapViewVC->setFocusModeButtonActions(
                [weak] {
                    if (weak)
                        weak->toggleFocusModeAction(nullptr);
                },
                [weak] {
                    if (weak)
                        weak->toggleFloating(nullptr);
                });
        }
        m_editorWrapViewVC->setupIsToolbarHidden(true, true);
        m_editorWrapViewVC->updateFocusModeSateIsInFocusMode(true);
        m_editorWrapViewVC->setFocusModeToolbarHidden(false);
    }
    if (fullScreen || !m_window)
        return;
    // A width of 50 or less means no usable focus frame is known yet, so one is built from the
    // saved size. If that is missing or too narrow as well, the window keeps its present frame.
    if (m_focusModeRect.width() <= 50) {
        const auto size = velto::window::parseSizeString(m_prfs.focusModeSizeString());
        if (size && size->width() > 50)
            m_focusModeRect = velto::window::focusModeFrameForSize(m_window->geometry(), *size, screenGeometry());
    }
    if (m_focusModeRect.width() > 50)
        setWindowFrame(velto::window::fitFrameToScreen(m_focusModeRect, screenGeometry()));
    updateSplitVCBorderColorTranslate();
}

void QMRBaseWindowController::exitFocusModeAction()
{
    const bool fullScreen = isInFullScreen();
    if (!fullScreen && m_window) {
        // The focus frame is taken before the normal frame is restored below. The full rectangle
        // stays in memory for the next entry, while only its size goes to the settings.
        m_focusModeRect = m_window->geometry();
        if (m_focusModeRect.width() > 50)
            m_prfs.setFocusModeSizeString(velto::window::sizeString(m_focusModeRect.size()));
    }
    m_isInFocusMode = false;
    if (m_editorWrapViewVC)
        m_editorWrapViewVC->setFocusModeToolbarHidden(true);
    updateToolbarShowHideState();
    if (m_editorWrapViewVC) {
        m_editorWrapViewVC->updateViewControllerBGColor();
        m_editorWrapViewVC->updateToolbarConstraintV4();
        m_editorWrapViewVC->updateFocusModeSateIsInFocusMode(false);
    }
    if (!fullScreen && m_nonModeRect.width() > 100)
        setWindowFrame(m_nonModeRect);
    // The test is needed because toggleFloating only flips: without it, a window that was not on
    // top would be put there on leaving focus mode.
    if (isFloating())
        toggleFloating(nullptr);
}

// The window flag itself is the state, so no separate member can get out of step with it.
bool QMRBaseWindowController::isFloating() const
{
    return m_window && (m_window->windowFlags() & Qt::WindowStaysOnTopHint);
}

void QMRBaseWindowController::toggleFloating(QObject *)
{
    if (!m_window)
        return;
    const bool floating = !isFloating();
    // Visibility is read before the flag changes, because Qt hides a visible window when its flags
    // are set. A window that was hidden before stays hidden.
    const bool visible = m_window->isVisible();
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, floating);
    if (m_editorWrapViewVC)
        m_editorWrapViewVC->setPinButtonImageName(floating ? QStringLiteral("toolbar_unpin")
                                                           : QStringLiteral("toolbar_pin"));
    if (ToolbarItem data = toolbarItemDataByIdentifier(QStringLiteral("PinUnpin"))) {
        // The item data remembers the floating state in isEdit. It is updated before the icon is
        // requested, and the button is redrawn only on a real change.
        if (data->isEdit != floating) {
            data->isEdit = floating;
            if (m_toolbarPinUnpinButton)
                m_toolbarPinUnpinButton->setIcon(toolbarIconWithItemData(data));
        }
    }
    if (visible) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
}
