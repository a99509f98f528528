/*
 * Tells whether a key combination already has an owner, asking the application's own actions first
 * and the rest of the system second. The system's answer comes from a hook when one is set,
 * otherwise from a trial grab on the X server that is undone at once. Whatever prevents the trial,
 * such as no connection or a key without a keycode, counts as not taken, so a negative answer
 * means that no owner was found.
 */
#include "preferences/general/ShortcutValidator.h"

#include "platform/GlobalHotKey.h"
#include "platform/Localization.h"
#include "preferences/general/GlobalShortcutKeys.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QWidget>

#ifdef VELTO_HAVE_XCB
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <memory>
#endif

using velto::platform::localizedString;

// The menu check runs first and ends the search on a hit, so `error` names the menu item even when
// another program holds the key too.
bool ShortcutValidator::isKeyTaken(QKeyCombination key, QString *error) const
{
    return isTakenByMenu(key, error) || isTakenBySystem(key, error);
}

bool ShortcutValidator::isTakenByMenu(QKeyCombination key, QString *error) const
{
    QList<QAction *> actions;
    if (menuActions) {
        actions = menuActions();
    } else {
        for (QWidget *window : QApplication::topLevelWidgets())
            actions += window->findChildren<QAction *>();
    }
    // A sequence of this one key equals only a shortcut of one key: an action on Ctrl+K, Ctrl+C
    // does not match Ctrl+K.
    const QKeySequence sequence(key);
    for (const QAction *action : std::as_const(actions)) {
        if (!action || !action->shortcuts().contains(sequence))
            continue;
        if (error)
            *error = localizedString("This shortcut cannot be used because it is already used by the menu item \"%1\".")
                         .arg(action->text().remove(QLatin1Char('&')));
        return true;
    }
    return false;
}

bool ShortcutValidator::isTakenBySystem(QKeyCombination key, QString *error) const
{
    if (const auto &hook = GlobalShortcutKeys::hooks().isTakenBySystem)
        return hook(key, error);
    const bool taken = x11KeyIsGrabbed(key);
    if (taken && error)
        *error = localizedString("This shortcut cannot be used because it is already used by another application.");
    return taken;
}

#ifdef VELTO_HAVE_XCB
bool ShortcutValidator::x11KeyIsGrabbed(QKeyCombination key)
{
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11KeyIsGrabbedOnConnection(x11 ? x11->connection() : nullptr, key);
}

bool ShortcutValidator::x11KeyIsGrabbedOnConnection(void *handle, QKeyCombination key)
{
    auto *connection = static_cast<xcb_connection_t *>(handle);
    if (!connection || xcb_connection_has_error(connection))
        return false;
    xcb_keycode_t keycode = 0;
    quint16 modifiers = 0;
    if (!velto::platform::GlobalHotKey::x11KeyOfCombination(connection, key, &keycode, &modifiers))
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_void_cookie_t cookie = xcb_grab_key_checked(connection, 1, root, modifiers, keycode,
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // Waits for the server's answer: null means the grab succeeded, and an error is heap memory
    // that must go back through free.
    std::unique_ptr<xcb_generic_error_t, decltype(&free)> failure(xcb_request_check(connection, cookie), &free);
    if (!failure) {
        // Waits for the release: a client that grabs the key next must find it free.
        free(xcb_request_check(connection, xcb_ungrab_key_checked(connection, keycode, root, modifiers)));
        return false;
    }
    // An error other than refused access says nothing about another owner and counts as not taken.
    return failure->error_code == XCB_ACCESS;
}
#else
bool ShortcutValidator::x11KeyIsGrabbed(QKeyCombination)
{
    return false;
}

bool ShortcutValidator::x11KeyIsGrabbedOnConnection(void *, QKeyCombination)
{
    return false;
}
#endif
