#pragma once

#include <functional>

class QWidget;

namespace velto::platform {

// Calls `painted` once, on the main thread, when `window` or any widget in it is first painted,
// then stops watching. Nothing is called when the window goes before it paints. For work that can
// wait until a window is on screen: timed from the paint rather than from the window's making, it
// stays off the first paint however long that takes on a busy machine.
void whenFirstPainted(QWidget *window, std::function<void()> painted);

} // namespace velto::platform
