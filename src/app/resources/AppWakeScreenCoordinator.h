#pragma once

#include "platform/Timer.h"
#include "window/WindowServices.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <functional>
#include <memory>

class QWidget;

namespace velto::platform {
class TimerDriver;
}

// Watches one window through a system sleep and wake. After a wake the window's screen, size and
// backing scale may change several times in quick succession (displays reconnecting, resolution
// restored); the coordinator waits until the changes stop and then calls the settled block once,
// telling it whether a significant change happened (a dimension changed by more than 4 points, or
// the backing scale differs from the one at sleep).
//
// The event sources are injected: the handle* members are what the system's sleep/wake signals
// and the window's screen and resize events call (install() connects the real ones), and the
// window is seen through a probe, so tests drive everything with a ManualTimerDriver.
//
// Threading: main thread only.
class AppWakeScreenCoordinator : public WakeScreenCoordinator
{
public:
    // How the coordinator sees its window.
    struct WindowProbe
    {
        std::function<bool()> exists;
        std::function<bool()> isVisible;
        std::function<QSizeF()> frameSize;
        // The backing scale of the window's screen, or of the primary screen when it has none.
        std::function<double()> backingScaleFactor;
    };

    static constexpr qint64 kDefaultDebounceMs = 200;
    static constexpr qint64 kMinWakeSettleMs = 1500;
    static constexpr double kSignificantResizePoints = 4.0;

    AppWakeScreenCoordinator(WindowProbe probe, SettledBlock onSettled,
                             velto::platform::TimerDriver &timers);
    ~AppWakeScreenCoordinator() override;

    // The coordinator of a real window: the probe reads the widget, its resize and screen-change
    // events and the system's sleep signal are connected.
    static std::unique_ptr<AppWakeScreenCoordinator> makeForWindow(QWidget *window, SettledBlock onSettled);

    void handleWorkspaceWillSleep();
    void handleWorkspaceDidWake();
    void handleWindowDidChangeScreen();
    void handleWindowDidResize();

    qint64 debounceIntervalMs() const { return m_debounceMs; }
    void setDebounceIntervalMs(qint64 ms) { m_debounceMs = ms; }
    qint64 postWakeSignificantResizeCount() const { return m_count; }
    bool awaitingPostWakeScreenSettle() const { return m_awaiting; }
    double orgBackingScaleFactor() const { return m_orgScale; }

private:
    void checkResizeCountCanChanged();
    void scheduleSettleTimerWithInterval(qint64 ms);
    void settleTimerDidFire();
    void systemDidWakeAndScreenDidChange();
    bool windowExists() const { return m_probe.exists && m_probe.exists(); }

    WindowProbe m_probe;
    SettledBlock m_onSettled;
    velto::platform::Timer m_settleTimer;
    qint64 m_debounceMs = kDefaultDebounceMs;
    QSizeF m_lastObservedWindowSize;
    double m_orgScale = 0;
    qint64 m_count = 0;
    bool m_awaiting = false;
    // The connections of makeForWindow() (event filter, signal connections), dropped with us.
    std::unique_ptr<QObject> m_watcher;
};
