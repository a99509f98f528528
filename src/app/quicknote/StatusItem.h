#pragma once

#include <QList>
#include <QRect>

#include <functional>
#include <memory>

class QAction;
class QIcon;

// The quick note's icon in the system tray. `activated` runs on a click; `actions` form the
// context menu, which is always set because some tray hosts open the menu on a click.
// `geometry` is the icon's place on screen when the tray host tells it (X11), else empty.
class StatusItem
{
public:
    virtual ~StatusItem() = default;
    virtual QRect geometry() const = 0;

    std::function<void()> activated;
};

// Makes the tray icon with its context menu; null where the desktop has no system tray.
using StatusItemFactory = std::function<std::unique_ptr<StatusItem>(const QList<QAction *> &actions)>;
std::unique_ptr<StatusItem> makeTrayStatusItem(const QList<QAction *> &actions);
// The tray icon's image ("statusbar-icon" of the application's images): the dark variant is the
// light drawing that stands out on a dark panel.
QIcon statusItemIcon(bool dark);
