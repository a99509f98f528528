#pragma once

#include "app/firstrun/FirstRunEnvironment.h"

#include <QUrl>

#include <functional>

// The first-launch step of the launch: with a library of the previous version known, the upgrade
// window; otherwise (or when the upgrade knows no folder) the first-run wizard. The window shown
// is kept for the rest of the process. The answer tells whether a window was shown.
std::function<bool(const QUrl &previousLibrary)> makeShowFirstRunWindowHook(FirstRunEnvironment environment);
