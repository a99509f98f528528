#pragma once

#include <QString>

namespace velto::platform {

// With no session-bus address in the environment and no bus at the usual per-user place, the
// D-Bus library asks `dbus-launch` for one: it forks this process (large by then, so the fork and
// the copies it forces cost tens of milliseconds) and runs the launcher, and the first window
// waits for that, because Qt asks for the session bus while it builds the menu bar. Where no
// launcher is installed the answer can only be "no bus"; this then names the usual per-user bus
// address ($XDG_RUNTIME_DIR/bus), which the library would have tried first anyway, so it finds
// no bus at once, and finds one there if one starts later. Nothing changes when an address is
// set, a bus is there, a launcher is installed, or there is no X display or runtime folder.
// Call it in main() before the application object is made.
void skipSessionBusLaunchWithoutLauncher();

// The address that call would set for this environment (empty when it leaves it alone):
// `launcherFolders` are where the D-Bus library would look for `dbus-launch` (its own folder,
// then PATH).
QString sessionBusAddressWithoutLauncher(const QString &address, const QString &display, const QString &runtimeFolder,
                                         const QStringList &launcherFolders);

} // namespace velto::platform
