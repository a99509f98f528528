#include "preferences/general/ShortcutValidator.h"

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
namespace {

// The X keysym of a key the global shortcuts can use; 0 for others.
xcb_keysym_t keysymOfKey(Qt::Key key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return xcb_keysym_t('a' + (key - Qt::Key_A));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return xcb_keysym_t(0xffbe + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Return: return 0xff0d;
    case Qt::Key_Tab: return 0xff09;
    case Qt::Key_Home: return 0xff50;
    case Qt::Key_End: return 0xff57;
    case Qt::Key_Insert: return 0xff63;
    default: break;
    }
    // Digits, space and punctuation: the keysym is the Latin-1 character.
    if (key >= 0x20 && key < 0x7f)
        return xcb_keysym_t(key);
    return 0;
}

xcb_keycode_t keycodeOfKeysym(xcb_connection_t *connection, xcb_keysym_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_keycode_t first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&free)> mapping(
        xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, first, count), nullptr), &free);
    if (!mapping)
        return 0;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perCode = mapping->keysyms_per_keycode;
    for (int code = 0; code < count; ++code)
        for (int column = 0; column < perCode; ++column)
            if (keysyms[code * perCode + column] == keysym)
                return xcb_keycode_t(first + code);
    return 0;
}

} // namespace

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
    const xcb_keysym_t keysym = keysymOfKey(key.key());
    const xcb_keycode_t keycode = keysym ? keycodeOfKeysym(connection, keysym) : 0;
    if (!keycode)
        return false;
    quint16 modifiers = 0;
    const Qt::KeyboardModifiers qtModifiers = key.keyboardModifiers();
    if (qtModifiers & Qt::ShiftModifier)
        modifiers |= XCB_MOD_MASK_SHIFT;
    if (qtModifiers & Qt::ControlModifier)
        modifiers |= XCB_MOD_MASK_CONTROL;
    if (qtModifiers & Qt::AltModifier)
        modifiers |= XCB_MOD_MASK_1;
    if (qtModifiers & Qt::MetaModifier)
        modifiers |= XCB_MOD_MASK_4;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_void_cookie_t cookie = xcb_grab_key_checked(connection, 1, root, modifiers, keycode,
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    std::unique_ptr<xcb_generic_error_t, decltype(&free)> failure(xcb_request_check(connection, cookie), &free);
    if (!failure) {
        xcb_ungrab_key(connection, keycode, root, modifiers);
        xcb_flush(connection);
        return false;
    }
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
