#pragma once

#include <QKeyCombination>
#include <QList>
#include <QString>

#include <functional>

class QAction;

// Tells whether a key combination is taken: by an item of the application's menus (any action of
// the application's windows whose shortcut it is) or by another program system-wide (the
// monitor's hook when set; else on X11 a trial grab on the root window, which the server refuses
// with BadAccess when another client holds the key; elsewhere nothing is known).
class ShortcutValidator
{
public:
    ShortcutValidator() = default;

    // True, with `error` naming the owner, when the key is taken.
    bool isKeyTaken(QKeyCombination key, QString *error) const;
    bool isTakenByMenu(QKeyCombination key, QString *error) const;
    bool isTakenBySystem(QKeyCombination key, QString *error) const;

    // The actions whose shortcuts count as the menu's (all actions of the application's windows
    // when unset).
    std::function<QList<QAction *>()> menuActions;
    // Whether the pane itself uses a key: never.
    static bool isKeyTakenByDelegate(QKeyCombination) { return false; }

    // The trial grab of X11 on the application's connection; false when there is none.
    static bool x11KeyIsGrabbed(QKeyCombination key);
    // The same on a given xcb connection (an xcb_connection_t); false without X11 support.
    static bool x11KeyIsGrabbedOnConnection(void *connection, QKeyCombination key);
};
