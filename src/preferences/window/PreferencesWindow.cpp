/*
 * Builds the preferences window from a process-wide table of pane factories and switches between
 * the panes. The constructor copies the table, makes one toolbar action per filled slot and then
 * the panes themselves, so later changes to the table do not reach an existing window. Slot
 * numbers index the factories, actions and panes alike, and an empty slot leaves null in the last
 * two. Toolbar clicks, the first showing and the jump to the Advanced pane all go through
 * selectPane, which alone moves m_current.
 */
#include "preferences/window/PreferencesWindow.h"

#include "preferences/backup/QMRBackupPreferencesViewController.h"
#include "preferences/general/QMRGenernalPreferencesViewController.h"
#include "preferences/themes/QMRThemePreferencesViewController.h"
#include "window/preferences/QMRBasePreferencesViewController.h"
#include "platform/Localization.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

constexpr QSize kWindowSize(720, 560);

std::array<PreferencesWindow::PaneFactory, PreferencesWindow::kPaneCount> &factories()
{
    // A function-local static is built on first use, so a factory can be registered at any point
    // of start-up.
    static std::array<PreferencesWindow::PaneFactory, PreferencesWindow::kPaneCount> slots;
    return slots;
}

bool &defaultsRegistered()
{
    static bool registered = false;
    return registered;
}

} // namespace

void PreferencesWindow::setPaneFactory(int index, PaneFactory factory)
{
    if (index < 0 || index >= kPaneCount)
        return;
    // The defaults go in first so that the caller's factory replaces them; registered later, they
    // would overwrite a factory set for General, Themes or LibraryAndBackup.
    registerDefaultPaneFactories();
    factories()[size_t(index)] = std::move(factory);
}

PreferencesWindow::PaneFactory PreferencesWindow::paneFactory(int index)
{
    registerDefaultPaneFactories();
    return index >= 0 && index < kPaneCount ? factories()[size_t(index)] : PaneFactory();
}

void PreferencesWindow::registerDefaultPaneFactories()
{
    if (defaultsRegistered())
        return;
    defaultsRegistered() = true;
    factories()[General] = [] { return new QMRGenernalPreferencesViewController(); };
    factories()[Themes] = [] { return new QMRThemePreferencesViewController(); };
    factories()[LibraryAndBackup] = [] { return new QMRBackupPreferencesViewController(); };
}

PreferencesWindow::PreferencesWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(velto::platform::localizedString("Preferences"));
    setObjectName(QStringLiteral("PreferencesWindow"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolbar = new QToolBar(this);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setMovable(false);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_stack, 1);
    m_group = new QActionGroup(this);
    m_group->setExclusive(true);
    for (int index = 0; index < kPaneCount; ++index) {
        m_factories[size_t(index)] = paneFactory(index);
        if (!m_factories[size_t(index)])
            continue;
        auto *item = new QAction(this);
        item->setCheckable(true);
        item->setData(index);
        m_group->addAction(item);
        m_toolbar->addAction(item);
        m_items[size_t(index)] = item;
        // QAction emits triggered for a user's click but not for setChecked, so the setChecked
        // calls in selectPane do not lead back here.
        connect(item, &QAction::triggered, this, [this, index] { selectPane(index); });
    }
    // Every item shows its pane's label and image at once: panes load their contents when shown.
    for (int index = 0; index < kPaneCount; ++index)
        if (m_items[size_t(index)])
            ensurePane(index);
    setFixedSize(kWindowSize);
    // Escape and the desktop's Close key close the window, as they close other settings windows.
    auto *close = new QAction(this);
    close->setObjectName(QStringLiteral("closePreferences"));
    QList<QKeySequence> keys{QKeySequence(Qt::Key_Escape)};
    // The desktop's Close keys; Ctrl+W on every desktop (the document windows close tabs with it).
    for (const QKeySequence &key : QKeySequence::keyBindings(QKeySequence::Close))
        if (!keys.contains(key))
            keys << key;
    // Avoids a double entry: if the desktop's bindings are Ctrl+F4 and Ctrl+W, the list is already
    // Escape, Ctrl+F4, Ctrl+W and nothing is added.
    if (!keys.contains(QKeySequence(Qt::CTRL | Qt::Key_W)))
        keys << QKeySequence(Qt::CTRL | Qt::Key_W);
    close->setShortcuts(keys);
    close->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only once its action belongs to a widget; added to the window itself, it
    // fires whichever child has the focus.
    addAction(close);
    connect(close, &QAction::triggered, this, [this] {
        // A sheet open on the window takes Escape itself; the window stays while it is open.
        if (!hasSheetOnCurrentPane())
            this->close();
    });
}

PreferencesWindow::~PreferencesWindow() = default;

QMRBasePreferencesViewController *PreferencesWindow::ensurePane(int index)
{
    if (index < 0 || index >= kPaneCount || !m_factories[size_t(index)])
        return nullptr;
    // The entry is a QPointer, so a pane destroyed elsewhere reads as null and is made anew at the
    // next request.
    if (!m_panes[size_t(index)]) {
        QMRBasePreferencesViewController *pane = m_factories[size_t(index)]();
        if (!pane)
            return nullptr;
        m_panes[size_t(index)] = pane;
        // The stack takes ownership of the pane. It also makes the first widget added its current
        // one, although m_current stays -1 until selectPane has run.
        m_stack->addWidget(pane);
        QAction *item = m_items[size_t(index)];
        item->setText(pane->toolbarItemLabel());
        // The tool button reads "&" as a mnemonic marker ("Library & Backup" would lose it).
        item->setIconText(QString(pane->toolbarItemLabel()).replace(QLatin1Char('&'), QLatin1String("&&")));
        item->setIcon(pane->toolbarItemImage());
        item->setObjectName(pane->viewIdentifier());
    }
    return m_panes[size_t(index)];
}

QMRBasePreferencesViewController *PreferencesWindow::pane(int index) const
{
    return index >= 0 && index < kPaneCount ? m_panes[size_t(index)].data() : nullptr;
}

QAction *PreferencesWindow::toolbarItem(int index) const
{
    return index >= 0 && index < kPaneCount ? m_items[size_t(index)] : nullptr;
}

bool PreferencesWindow::hasSheetOnCurrentPane() const
{
    // The search is recursive, so a dialog parented to a pane or to a control inside it counts
    // too, as does an application-modal one. Hidden dialogs that still exist are passed over.
    for (const QDialog *dialog : findChildren<QDialog *>()) {
        if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal)
            return true;
    }
    return false;
}

void PreferencesWindow::selectPane(int index)
{
    if (hasSheetOnCurrentPane()) {
        // A click has already moved the exclusive group's check mark. With pane 0 showing and item
        // 1 clicked, this puts the mark back on item 0.
        if (m_current >= 0 && m_items[size_t(m_current)])
            m_items[size_t(m_current)]->setChecked(true);
        return;
    }
    QMRBasePreferencesViewController *pane = ensurePane(index);
    if (!pane)
        return;
    // Sent before the switch so that the pane can fill itself before it becomes visible; selecting
    // the pane already showing sends it again.
    pane->viewWillAppear();
    m_stack->setCurrentWidget(pane);
    // A click has checked the item already, but a call from code has not.
    m_items[size_t(index)]->setChecked(true);
    m_current = index;
}

void PreferencesWindow::showWindow()
{
    // -1 means no pane was ever selected. The loop ends at the first slot whose selectPane
    // succeeds, since that sets m_current; a slot whose factory returned null is passed over.
    // Later calls keep the last pane and send it viewWillAppear only if the window was hidden, so
    // calling this on a visible window just raises it.
    if (m_current < 0) {
        for (int index = 0; index < kPaneCount && m_current < 0; ++index)
            if (m_items[size_t(index)])
                selectPane(index);
    } else if (!isVisible()) {
        if (QMRBasePreferencesViewController *pane = this->pane(m_current))
            pane->viewWillAppear();
    }
    show();
    raise();
    activateWindow();
}

void PreferencesWindow::setAdvancedPaneCurrentCat(const std::shared_ptr<void> &catTreeItem)
{
    selectPane(Advanced);
    // The category is handed over after selectPane, so a newly shown pane has had its
    // viewWillAppear first. With an empty Advanced slot the lookup gives null and nothing happens.
    if (QMRBasePreferencesViewController *pane = this->pane(Advanced))
        pane->setCurrentCat(catTreeItem);
}
