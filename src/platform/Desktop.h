#pragma once

#include "platform/Outcome.h"

#include <QString>
#include <QStringList>
#include <QUrl>

namespace velto::platform {

// Hands items to the desktop: showing a file in the user's file manager and opening a URL with
// the application the desktop chose for it.
//
// Threading: call from the main thread. Both return once the request is handed over; what the
// file manager or the application then does is not awaited.
class Desktop
{
public:
    // Shows the item selected in the file manager through the freedesktop.org FileManager1
    // D-Bus service; where no file manager offers that service, opens the item's folder instead.
    static Outcome revealInFileManager(const QString &path);
    // Opens a web address in the browser, a file or folder with its application (xdg-open).
    static Outcome openUrl(const QUrl &url);

    // The terminal program with its arguments: `terminalCommand` (the user's setting, split like
    // a command line) when given, else $TERMINAL, else the system's x-terminal-emulator, else the
    // first of gnome-terminal, konsole, xfce4-terminal and xterm found on PATH. Empty when none.
    static QStringList terminalCommandLine(const QString &terminalCommand = {});
    // Starts that terminal detached, in `workingFolder`; a failure names why (no terminal found,
    // or it could not be started).
    static Outcome openTerminal(const QString &workingFolder, const QString &terminalCommand = {});
};

} // namespace velto::platform
