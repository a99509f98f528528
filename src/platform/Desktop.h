#pragma once

#include "platform/Outcome.h"

#include <QString>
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
};

} // namespace velto::platform
