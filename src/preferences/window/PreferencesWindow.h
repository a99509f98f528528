#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QMRBasePreferencesViewController;
class QStackedWidget;
class QToolBar;

// The preferences window: one checkable toolbar item per pane over a stack that shows one pane at
// a time, at a fixed size. Five slots, in this order: General 0, Themes 1, Publish 2, Library and
// Backup 3, Advanced 4. Panes are made by their slot's factory with the window (so the items carry
// their labels and images) and load their contents the first time they are shown; each is sent
// viewWillAppear before it shows. A slot without a factory shows no item.
//
// The General, Themes and Library and Backup panes are this subsystem's own; the Publish and
// Advanced panes belong to higher subsystems, which register their factories at start-up with
// setPaneFactory (before the window is made).
//
// Threading: main thread only.
class PreferencesWindow : public QWidget
{
    Q_OBJECT

public:
    enum Pane { General = 0, Themes = 1, Publish = 2, LibraryAndBackup = 3, Advanced = 4 };
    static constexpr int kPaneCount = 5;
    using PaneFactory = std::function<QMRBasePreferencesViewController *()>;

    // Sets the factory of a slot for windows made from now on; an empty factory empties the slot.
    static void setPaneFactory(int index, PaneFactory factory);
    static PaneFactory paneFactory(int index);
    // The factories of this subsystem's panes in their slots (done once by the first window).
    static void registerDefaultPaneFactories();

    explicit PreferencesWindow(QWidget *parent = nullptr);
    ~PreferencesWindow() override;

    // Shows the window on its current pane (the first pane the first time) and raises it.
    void showWindow();
    // Shows a pane; nothing while a sheet is open on the window or when the slot is empty.
    void selectPane(int index);
    // Whether a window-modal dialog is open on the window.
    bool hasSheetOnCurrentPane() const;
    // Shows the Advanced pane and hands it the category.
    void setAdvancedPaneCurrentCat(const std::shared_ptr<void> &catTreeItem);

    int currentPaneIndex() const { return m_current; }
    // The pane of a slot, once made.
    QMRBasePreferencesViewController *pane(int index) const;
    // The toolbar item of a slot (null for an empty slot).
    QAction *toolbarItem(int index) const;
    QToolBar *toolbar() const { return m_toolbar; }

private:
    QMRBasePreferencesViewController *ensurePane(int index);

    QToolBar *m_toolbar = nullptr;
    QStackedWidget *m_stack = nullptr;
    QActionGroup *m_group = nullptr;
    std::array<PaneFactory, kPaneCount> m_factories;
    std::array<QAction *, kPaneCount> m_items{};
    std::array<QPointer<QMRBasePreferencesViewController>, kPaneCount> m_panes;
    int m_current = -1;
};
