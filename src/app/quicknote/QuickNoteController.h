#pragma once

#include "app/quicknote/QMRQuickNoteViewController.h"
#include "app/quicknote/StatusItem.h"

#include <QAction>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

#include <functional>
#include <memory>


// The quick-note part of the application controller: the tray icon, the pop-up under it and the
// pinned ("commonWC") window, the toggle between hidden and shown, the move between the two forms
// and the application-wide shortcut.
//
// On Linux, activating one window never raises the application's others, so showing the note
// hides no window and nothing needs bringing back; returning to the previous program is left to
// the window manager, which focuses the window below when the note hides. Where the desktop has no
// system tray, the note stays reachable through its shortcut and the Window menu's "Quick Note".
//
// Threading: main thread only.
class QuickNoteController
{
public:
    struct Services
    {
        QMRQuickNoteViewController::Services content;
        // The tray icon (makeTrayStatusItem when empty).
        StatusItemFactory makeStatusItem;
        // The shortcut stored under "libraryQuickNote" (none when empty).
        std::function<QKeySequence()> hotKey;
        // The tray menu's "Show Velto Windows" and "Quit" (the full save of the quit).
        std::function<void()> quit;
    };

    static constexpr int kPopoverWidth = 520;
    static constexpr int kPopoverHeight = 400;
    static constexpr qint64 kPreloadDelayMs = 1000;

    explicit QuickNoteController(Services services);
    ~QuickNoteController();

    // ---- status item ----
    void addIconToSystemStatusBar();
    void removeIconToSystemStautsBar();
    StatusItem *statusBarItem() const { return m_statusBarItem.get(); }
    // The "Quick Note" action of the tray and Window menus.
    QAction *quickNoteAction();

    // ---- showing ----
    void toggleQuickNotePopverAction();
    void setupQuickNoteShowWinMode();
    // isQuickNoteShowWinMode changed: close the note in one form and show it in the other.
    void quickNoteShowModeChanged();
    void setupQuickNoteGlobalHotKey();
    QShortcut *hotKeyShortcut() const { return m_hotKey; }

    // Switching applications: only the note comes forward (see the class comment).
    void focusToAppAndMoveOutAllWindows();
    void savePrevRunningApplication() {}
    void backAndActivePrevApplication() {}
    bool isNotCallBackToPrevApp() const { return m_isNotCallBackToPrevApp; }

    QWidget *quickNotePopover();
    QWidget *quickNoteWC();
    QMRQuickNoteViewController *quickNoteVC();
    bool isPopoverShown() const;
    bool isWindowShown() const;

private:
    QWidget *makeNoteWindow(bool popover);
    void placePopover();

    Services m_services;
    std::unique_ptr<StatusItem> m_statusBarItem;
    std::unique_ptr<QMRQuickNoteViewController> m_quickNoteVC;
    QPointer<QWidget> m_quickNotePopover;
    QPointer<QWidget> m_quickNoteWC;
    QPointer<QShortcut> m_hotKey;
    QList<QAction *> m_menuActions;
    QPointer<QAction> m_quickNoteAction;
    QObject m_context;
    bool m_isNotCallBackToPrevApp = false;
};
