/*
 * Shows and hides one quick note in either of two windows, a pop-up placed by the tray icon or a
 * pinned window, as the show-mode preference says. Tray clicks, the menu action and the shortcut
 * end in toggleQuickNotePopverAction, which first moves the single note view into the window of
 * the current mode and then closes or shows that window. Both windows report their showing and
 * hiding to the shared view controller. The view controller, the windows and the menu actions are
 * made on first use and kept until the destructor, which takes them down in a fixed order.
 */
#include "app/quicknote/QuickNoteController.h"

#include "app/quicknote/QMRQuickNoteCustomView.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/Dispatch.h"
#include "platform/GlobalHotKey.h"
#include "platform/Localization.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

using velto::platform::Dispatch;
using velto::platform::localizedString;

namespace {

// The settings key the quick note's hot key is registered under.
const QString kQuickNoteHotKeyName = QStringLiteral("libraryQuickNote");

// A top-level of the quick note that reports its showing and hiding to the view controller; the
// pop-up form also closes when it loses activation.
class QuickNoteWindow : public QWidget
{
public:
    QuickNoteWindow(QMRQuickNoteViewController &vc, bool popover) : m_vc(vc), m_popover(popover)
    {
        setObjectName(popover ? QStringLiteral("quickNotePopover") : QStringLiteral("commonWC"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        m_vc.viewDidAppear();
    }
    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        m_vc.viewDidDisappear();
    }
    // Activation changes arrive on gaining and on losing focus, so only a window that is no longer
    // active hides. The visibility test skips one that is already hidden. The pinned window stays
    // open when another window takes over.
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (m_popover && event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible())
            hide();
    }

private:
    QMRQuickNoteViewController &m_vc;
    bool m_popover;
};

// Does nothing when the view is already there, so it can run before every toggle. setParent hides
// a widget, hence the explicit show(); inside a hidden window the view then appears together with
// that window.
void moveViewInto(QWidget *view, QWidget *window)
{
    if (view->parentWidget() == window)
        return;
    view->setParent(window);
    window->layout()->addWidget(view);
    view->show();
}

} // namespace

QuickNoteController::QuickNoteController(Services services) : m_services(std::move(services))
{
    // addIconToSystemStatusBar calls the factory without testing it, so one must be set from here
    // on.
    if (!m_services.makeStatusItem)
        m_services.makeStatusItem = makeTrayStatusItem;
}

QuickNoteController::~QuickNoteController()
{
    // The tray item goes first, as its menu holds the actions and its click calls back into this
    // object. The windows keep a reference to the view controller and therefore go before it. The
    // quick-note action is not in m_menuActions: m_context owns it.
    m_statusBarItem.reset();
    velto::platform::GlobalHotKey::shared().unregisterHotKey(kQuickNoteHotKeyName);
    delete m_hotKey;
    delete m_quickNotePopover;
    delete m_quickNoteWC;
    qDeleteAll(m_menuActions);
    m_quickNoteVC.reset();
}

// The same action serves the tray and the Window menu. Its parent is m_context, so it outlives any
// single tray icon and goes with the controller.
QAction *QuickNoteController::quickNoteAction()
{
    if (!m_quickNoteAction) {
        m_quickNoteAction = new QAction(localizedString("Quick Note"), &m_context);
        QObject::connect(m_quickNoteAction, &QAction::triggered, &m_context, [this] { toggleQuickNotePopverAction(); });
    }
    return m_quickNoteAction;
}

// Can be called again: the old icon is dropped first, while the menu actions are made once and
// reused for the next icon. The item is null where there is no tray, and the rest of the setup
// still runs.
void QuickNoteController::addIconToSystemStatusBar()
{
    removeIconToSystemStautsBar();
    if (m_menuActions.isEmpty()) {
        // Made without a parent, so the destructor deletes these two through m_menuActions.
        auto *showAll = new QAction(localizedString("Show Velto Windows"));
        QObject::connect(showAll, &QAction::triggered, &m_context, [this] {
            if (m_services.content.showAllWindows)
                m_services.content.showAllWindows();
        });
        auto *quit = new QAction(localizedString("Quit"));
        QObject::connect(quit, &QAction::triggered, &m_context, [this] {
            if (m_services.quit)
                m_services.quit();
        });
        m_menuActions = {showAll, quit};
    }
    m_statusBarItem = m_services.makeStatusItem({quickNoteAction(), m_menuActions.at(0), m_menuActions.at(1)});
    if (m_statusBarItem)
        m_statusBarItem->activated = [this] { toggleQuickNotePopverAction(); };
    // Builds the note's view a second later, so the first showing is quick.
    QPointer<QObject> context(&m_context);
    // The controller may be gone when the delay ends. m_context is its member, so the guarded
    // pointer is null by then and the block touches nothing.
    Dispatch::mainAfter(
        kPreloadDelayMs,
        [this, context] {
            if (context)
                quickNoteVC()->view();
        },
        m_services.content.timers);
    setupQuickNoteGlobalHotKey();
}

void QuickNoteController::removeIconToSystemStautsBar()
{
    m_statusBarItem.reset();
}

void QuickNoteController::setupQuickNoteGlobalHotKey()
{
    // The shortcut is read afresh and both earlier registrations are dropped before the empty
    // test, so clearing the setting also takes the old key away.
    const QKeySequence sequence = m_services.hotKey ? m_services.hotKey() : QKeySequence();
    delete m_hotKey;
    velto::platform::GlobalHotKey &global = velto::platform::GlobalHotKey::shared();
    global.unregisterHotKey(kQuickNoteHotKeyName);
    if (sequence.isEmpty())
        return;
    // On X11 the key is grabbed system-wide; elsewhere it works while any window of the
    // application is active. Never both, so one key press toggles the note once.
    if (velto::platform::GlobalHotKey::isAvailable()) {
        // Only the first key combination of the sequence is registered.
        global.registerHotKey(kQuickNoteHotKeyName, sequence[0], [this] { toggleQuickNotePopverAction(); });
        return;
    }
    m_hotKey = new QShortcut(sequence, quickNoteWC());
    m_hotKey->setContext(Qt::ApplicationShortcut);
    QObject::connect(m_hotKey, &QShortcut::activated, &m_context, [this] { toggleQuickNotePopverAction(); });
}

QMRQuickNoteViewController *QuickNoteController::quickNoteVC()
{
    if (!m_quickNoteVC) {
        // Works on a copy, so the toggle filled in here reaches the view controller but not
        // m_services.
        QMRQuickNoteViewController::Services content = m_services.content;
        if (!content.toggleQuickNote)
            content.toggleQuickNote = [this] { toggleQuickNotePopverAction(); };
        m_quickNoteVC = std::make_unique<QMRQuickNoteViewController>(std::move(content));
    }
    return m_quickNoteVC.get();
}

QWidget *QuickNoteController::makeNoteWindow(bool popover)
{
    auto *window = new QuickNoteWindow(*quickNoteVC(), popover);
    if (popover) {
        window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        // The editor theme gives the colours; the frame stays light whatever the theme.
        window->setPalette(QPalette(QColor(Qt::white)));
    } else {
        window->setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
        window->setWindowTitle(QString());
        window->resize(kPopoverWidth, kPopoverHeight);
    }
    return window;
}

QWidget *QuickNoteController::quickNotePopover()
{
    // The guarded pointer makes a new window if the earlier one has been deleted.
    if (!m_quickNotePopover)
        m_quickNotePopover = makeNoteWindow(true);
    return m_quickNotePopover;
}

QWidget *QuickNoteController::quickNoteWC()
{
    if (!m_quickNoteWC)
        m_quickNoteWC = makeNoteWindow(false);
    return m_quickNoteWC;
}

bool QuickNoteController::isPopoverShown() const
{
    // Tests the pointer instead of calling quickNotePopover(), so asking never creates the window.
    return m_quickNotePopover && m_quickNotePopover->isVisible();
}

bool QuickNoteController::isWindowShown() const
{
    return m_quickNoteWC && m_quickNoteWC->isVisible();
}

// The form being left is hidden before the view moves, so the view controller hears of the
// disappearance while the view is still in its old window. The pop-up returns to 520 by 400 on
// each call; the pinned window keeps the size it has.
void QuickNoteController::setupQuickNoteShowWinMode()
{
    QWidget *view = quickNoteVC()->view();
    const bool windowMode = m_services.content.prfs.isQuickNoteShowWinMode();
    if (windowMode) {
        if (isPopoverShown())
            m_quickNotePopover->hide();
        moveViewInto(view, quickNoteWC());
    } else {
        if (isWindowShown())
            m_quickNoteWC->close();
        QWidget *popover = quickNotePopover();
        moveViewInto(view, popover);
        popover->resize(kPopoverWidth, kPopoverHeight);
    }
}

void QuickNoteController::focusToAppAndMoveOutAllWindows()
{
    // Only the note is activated and raised: on Linux that raises no other window.
}

void QuickNoteController::placePopover()
{
    const QRect icon = m_statusBarItem ? m_statusBarItem->geometry() : QRect();
    if (icon.isEmpty())
        return; // the compositor places it
    // Centred under the icon, then kept within the screen's width. With an icon centred at x 1900
    // on an area from 0 to 1919, 1900 - 260 = 1640 is cut to 1919 - 520 = 1399. The inner max
    // keeps the upper bound from falling below the lower one on a screen narrower than the pop-up,
    // as std::clamp requires.
    QPoint topLeft(icon.center().x() - kPopoverWidth / 2, icon.bottom() + 1);
    if (const QScreen *screen = QGuiApplication::screenAt(icon.center())) {
        const QRect area = screen->availableGeometry();
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - kPopoverWidth)));
        if (topLeft.y() + kPopoverHeight > area.bottom()) // a tray at the bottom: above the icon
            topLeft.setY(icon.top() - kPopoverHeight);
    }
    m_quickNotePopover->move(topLeft);
}

void QuickNoteController::toggleQuickNotePopverAction()
{
    MyPreferences &prfs = m_services.content.prfs;
    if (!prfs.isEnableV4DailyQuickNote())
        return;
    // Must come before the visibility test: it hides the other form, so the test below concerns
    // the window that now holds the view.
    setupQuickNoteShowWinMode();
    QMRQuickNoteViewController *vc = quickNoteVC();
    QWidget *window = prfs.isQuickNoteShowWinMode() ? quickNoteWC() : quickNotePopover();
    if (window->isVisible()) {
        window->close();
        backAndActivePrevApplication();
        return;
    }
    savePrevRunningApplication();
    focusToAppAndMoveOutAllWindows();
    // The view controller hears viewWillAppear before show(), and viewDidAppear from the window's
    // show event. The editor takes the focus last, once its window is shown and asked to activate.
    vc->viewWillAppear();
    if (window == m_quickNotePopover)
        placePopover();
    window->show();
    window->raise();
    window->activateWindow();
    vc->focusTheEditor();
}

void QuickNoteController::quickNoteShowModeChanged()
{
    m_isNotCallBackToPrevApp = true;
    // Hides the old form and moves the view, so the toggle finds the new form hidden and shows it.
    // With the quick note disabled, the toggle returns and nothing is shown.
    setupQuickNoteShowWinMode();
    toggleQuickNotePopverAction();
    m_isNotCallBackToPrevApp = false;
}
