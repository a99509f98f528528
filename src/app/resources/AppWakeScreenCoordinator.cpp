/*
 * Tells a window's owner, once things have settled after a system wake, whether its scale or size
 * changed. Sleep records the scale and clears the count; wake starts a waiting period in which
 * screen changes and resizes add to the count and restart a timer. When the timer runs out, the
 * block is called with whether anything was counted. A watcher feeds in the window and sleep
 * events, while the probe functions read the window's state.
 */
#include "app/resources/AppWakeScreenCoordinator.h"

#include "app/resources/SystemSleepMonitor.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// Forwards the watched window's resize events and its handle's screen changes.
class WakeWindowWatcher : public QObject
{
public:
    WakeWindowWatcher(QWidget *window, AppWakeScreenCoordinator &coordinator)
        : m_window(window), m_coordinator(coordinator)
    {
        // The filter sees the window's events without subclassing it. The sleep connections have
        // this watcher as context, so they end with it.
        window->installEventFilter(this);
        connectScreenChanges();
        SystemSleepMonitor &monitor = SystemSleepMonitor::shared();
        connect(&monitor, &SystemSleepMonitor::willSleep, this, [this] { m_coordinator.handleWorkspaceWillSleep(); });
        connect(&monitor, &SystemSleepMonitor::didWake, this, [this] { m_coordinator.handleWorkspaceDidWake(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window) {
            if (event->type() == QEvent::Resize)
                m_coordinator.handleWindowDidResize();
            else if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show)
                connectScreenChanges();
        }
        // The events are only observed, so the window still handles them itself.
        return false;
    }

private:
    // A widget may have no native handle yet, or get a new one later, so this runs again on Show
    // and WinIdChange. The same handle is skipped, as a second connection would report each screen
    // change twice.
    void connectScreenChanges()
    {
        QWindow *handle = m_window ? m_window->windowHandle() : nullptr;
        if (!handle || handle == m_handle)
            return;
        if (m_handle)
            disconnect(m_handle, nullptr, this, nullptr);
        m_handle = handle;
        connect(handle, &QWindow::screenChanged, this, [this] { m_coordinator.handleWindowDidChangeScreen(); });
    }

    QPointer<QWidget> m_window;
    QPointer<QWindow> m_handle;
    AppWakeScreenCoordinator &m_coordinator;
};

double primaryScale()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 0;
}

} // namespace

AppWakeScreenCoordinator::AppWakeScreenCoordinator(WindowProbe probe, SettledBlock onSettled,
                                                   velto::platform::TimerDriver &timers)
    : m_probe(std::move(probe)), m_onSettled(std::move(onSettled)), m_settleTimer(timers)
{
}

AppWakeScreenCoordinator::~AppWakeScreenCoordinator()
{
    // The watcher holds a reference to this object, so it goes first and no event can restart the
    // timer after it is stopped.
    m_watcher.reset();
    m_settleTimer.stop();
}

std::unique_ptr<AppWakeScreenCoordinator> AppWakeScreenCoordinator::makeForWindow(QWidget *window, SettledBlock onSettled)
{
    // The probes hold a guarded pointer, so they may still be asked after the window is deleted:
    // it then counts as missing and hidden, with an empty size.
    QPointer<QWidget> weak(window);
    WindowProbe probe;
    probe.exists = [weak] { return !weak.isNull(); };
    probe.isVisible = [weak] { return weak && weak->isVisible(); };
    probe.frameSize = [weak] { return weak ? QSizeF(weak->frameGeometry().size()) : QSizeF(); };
    probe.backingScaleFactor = [weak] {
        QWindow *handle = weak ? weak->windowHandle() : nullptr;
        if (handle && handle->screen())
            return handle->devicePixelRatio();
        return primaryScale();
    };
    auto coordinator = std::make_unique<AppWakeScreenCoordinator>(std::move(probe), std::move(onSettled),
                                                                  velto::platform::TimerDriver::mainLoop());
    if (window)
        coordinator->m_watcher = std::make_unique<WakeWindowWatcher>(window, *coordinator);
    return coordinator;
}

void AppWakeScreenCoordinator::handleWorkspaceWillSleep()
{
    // Each sleep starts a new count. The scale recorded here is what later readings are compared
    // with.
    m_count = 0;
    if (windowExists())
        m_orgScale = m_probe.backingScaleFactor ? m_probe.backingScaleFactor() : 0;
}

void AppWakeScreenCoordinator::handleWorkspaceDidWake()
{
    m_awaiting = true;
    // The size at wake is the base for the first resize that follows.
    m_lastObservedWindowSize = windowExists() && m_probe.frameSize ? m_probe.frameSize() : QSizeF(0, 0);
    checkResizeCountCanChanged();
    // The first wait is at least three times the usual one, leaving time for screen events to
    // arrive. Any such event restarts the timer with the plain m_debounceMs.
    scheduleSettleTimerWithInterval(std::max(kMinWakeSettleMs, 3 * m_debounceMs));
}

void AppWakeScreenCoordinator::handleWindowDidChangeScreen()
{
    // Outside the period after a wake, moving the window to another screen is ignored.
    if (!m_awaiting)
        return;
    checkResizeCountCanChanged();
    scheduleSettleTimerWithInterval(m_debounceMs);
}

void AppWakeScreenCoordinator::handleWindowDidResize()
{
    if (!m_awaiting || !windowExists())
        return;
    // One resize can add two to the count, for the scale and for the size; only whether the count
    // is above zero matters in the end.
    checkResizeCountCanChanged();
    const QSizeF size = m_probe.frameSize ? m_probe.frameSize() : QSizeF();
    if (std::abs(size.width() - m_lastObservedWindowSize.width()) > kSignificantResizePoints
        || std::abs(size.height() - m_lastObservedWindowSize.height()) > kSignificantResizePoints)
        ++m_count;
    // Each resize is measured against the one before it, not against the size at wake.
    m_lastObservedWindowSize = size;
    scheduleSettleTimerWithInterval(m_debounceMs);
}

// The count never goes down while waiting. With a scale of 2 before sleep, a reading of 1 at wake
// counts once; a later return to 2 adds nothing, yet the block still gets true.
void AppWakeScreenCoordinator::checkResizeCountCanChanged()
{
    const double current = m_probe.backingScaleFactor ? m_probe.backingScaleFactor() : primaryScale();
    // A difference, or a value that is not a number, counts.
    if (!(current == m_orgScale))
        ++m_count;
}

void AppWakeScreenCoordinator::scheduleSettleTimerWithInterval(qint64 ms)
{
    // Restarting on each event means a burst of them leads to one call, after the last.
    m_settleTimer.stop();
    m_settleTimer.start(ms, false, [this] { settleTimerDidFire(); });
}

void AppWakeScreenCoordinator::settleTimerDidFire()
{
    m_settleTimer.stop();
    if (!m_awaiting)
        return;
    // Cleared before the block runs, so a resize made by the block does not start another round.
    m_awaiting = false;
    systemDidWakeAndScreenDidChange();
}

void AppWakeScreenCoordinator::systemDidWakeAndScreenDidChange()
{
    // A window that is gone or hidden by now gets no call at all, rather than a call with false.
    if (!windowExists() || !(m_probe.isVisible && m_probe.isVisible()) || !m_onSettled)
        return;
    m_onSettled(m_count > 0);
}
