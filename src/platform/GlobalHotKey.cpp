/*
 * Gives named actions to key combinations that work while other programs have the focus, by
 * grabbing keys on the X root window. Registering turns a Qt key into a keycode and modifier mask
 * and asks the server for the grab; a native event filter then passes key presses to the
 * dispatcher, which runs the matching action. Pausing releases the grabs but keeps the
 * registrations, so resuming can take them again. Without XCB support, or on another Qt platform,
 * registering fails and returns false.
 */
#include "platform/GlobalHotKey.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>

#ifdef VELTO_HAVE_XCB
#include <xcb/xcb.h>
#include <xcb/xproto.h>
#endif

#include <cstdlib>

namespace velto::platform {

namespace {

#ifdef VELTO_HAVE_XCB
// The connection belongs to Qt and must not be closed here. It is null on platforms other than xcb
// and once the connection has broken, and callers take null as unavailable.
xcb_connection_t *applicationConnection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    return connection && !xcb_connection_has_error(connection) ? connection : nullptr;
}

// Takes the first screen of the connection, so grabs are made on that screen's root only.
xcb_window_t rootWindow(xcb_connection_t *connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// The X keysym of a key the global shortcuts can use; 0 for others.
xcb_keysym_t keysymOfKey(Qt::Key key)
{
    // Letters map to their lower-case keysyms; Shift is carried in the modifier mask instead.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return xcb_keysym_t('a' + (key - Qt::Key_A));
    // Function keys have consecutive keysyms, so F5 is 0xffbe + 4 = 0xffc2.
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

// Asks the server for the whole keyboard map and returns the lowest keycode that carries the
// keysym in any column, or 0 when no key has it. This waits for a reply, so it is done once per
// registration and the result is stored.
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
    // The table holds `perCode` keysyms for each keycode in turn. With 4 per code and a first
    // keycode of 8, index 9 is row 2, column 1, and so keycode 10.
    for (int code = 0; code < count; ++code)
        for (int column = 0; column < perCode; ++column)
            if (keysyms[code * perCode + column] == keysym)
                return xcb_keycode_t(first + code);
    return 0;
}

// Caps Lock and Num Lock (Mod2 on every common keyboard map) must not stop a hot key.
constexpr quint16 kLockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr quint16 kIgnoredMasks = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
// The modifiers a registration can ask for. Other bits of an event's state, such as held mouse
// buttons, are masked out so they cannot spoil the comparison.
constexpr quint16 kModifierMasks =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
#endif

} // namespace

class GlobalHotKey::Filter : public QAbstractNativeEventFilter
{
public:
    explicit Filter(GlobalHotKey &owner) : m_owner(owner) {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
#ifdef VELTO_HAVE_XCB
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit of the type marks events sent by another client; it is masked off so only
        // the event's kind is compared.
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        const auto *press = static_cast<const xcb_key_press_event_t *>(message);
        // True stops Qt from handling the press further, so a hot key does not also act as typing
        // in a window of this program.
        return m_owner.dispatchKeyPress(press->detail, press->state);
#else
        Q_UNUSED(eventType);
        Q_UNUSED(message);
        return false;
#endif
    }

private:
    GlobalHotKey &m_owner;
};

// Made at first use and destroyed at program exit, which may be after the application object; the
// destructor checks for that.
GlobalHotKey &GlobalHotKey::shared()
{
    static GlobalHotKey instance;
    return instance;
}

GlobalHotKey::GlobalHotKey() = default;

GlobalHotKey::~GlobalHotKey()
{
    if (m_filter && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_filter.get());
}

bool GlobalHotKey::isAvailable()
{
#ifdef VELTO_HAVE_XCB
    return applicationConnection() != nullptr;
#else
    return false;
#endif
}

// The two outputs are written only on success. Ctrl+Shift+A looks up the keysym of "a" and gives
// the mask 1 | 4 = 5.
bool GlobalHotKey::x11KeyOfCombination(void *handle, QKeyCombination key, quint8 *keycode, quint16 *modifiers)
{
#ifdef VELTO_HAVE_XCB
    auto *connection = static_cast<xcb_connection_t *>(handle);
    if (!connection || xcb_connection_has_error(connection))
        return false;
    const xcb_keysym_t keysym = keysymOfKey(key.key());
    const xcb_keycode_t code = keysym ? keycodeOfKeysym(connection, keysym) : 0;
    if (!code)
        return false;
    quint16 mask = 0;
    const Qt::KeyboardModifiers qtModifiers = key.keyboardModifiers();
    if (qtModifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (qtModifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (qtModifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (qtModifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    *keycode = code;
    *modifiers = mask;
    return true;
#else
    Q_UNUSED(handle);
    Q_UNUSED(key);
    Q_UNUSED(keycode);
    Q_UNUSED(modifiers);
    return false;
#endif
}

bool GlobalHotKey::registerHotKey(const QString &name, QKeyCombination key, std::function<void()> action)
{
    // Comes first, so a name has one registration at most and the old grab cannot clash with the
    // new one. A call that then fails leaves the name unregistered.
    unregisterHotKey(name);
    if (key.key() == Qt::Key_unknown || key.key() == Qt::Key(0) || !action || !isAvailable())
        return false;
    // One filter serves all registrations. It is installed with the first usable request and stays
    // until this object is destroyed.
    if (!m_filter) {
        m_filter = std::make_unique<Filter>(*this);
        QCoreApplication::instance()->installNativeEventFilter(m_filter.get());
    }
    Registration registration{key, std::move(action)};
#ifdef VELTO_HAVE_XCB
    if (!x11KeyOfCombination(applicationConnection(), key, &registration.keycode, &registration.modifiers))
        return false;
#endif
    // While paused the key is stored without asking the server, so true does not yet mean the grab
    // was granted; resume() makes the attempt.
    const bool grabbed = m_paused || grab(registration);
    if (!grabbed)
        return false;
    m_registrations.emplace(name, std::move(registration));
    return true;
}

void GlobalHotKey::unregisterHotKey(const QString &name)
{
    const auto found = m_registrations.find(name);
    if (found == m_registrations.end())
        return;
    // Must come before the erase, since the stored keycode and modifiers are needed to release the
    // grab.
    ungrab(found->second);
    m_registrations.erase(found);
}

bool GlobalHotKey::isRegistered(const QString &name) const
{
    return m_registrations.count(name) != 0;
}

void GlobalHotKey::pause()
{
    if (m_paused)
        return;
    // Set before the grabs go, so registrations made from now on are only stored until resume().
    m_paused = true;
    for (auto &[name, registration] : m_registrations)
        ungrab(registration);
}

void GlobalHotKey::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    for (auto &[name, registration] : m_registrations)
        grab(registration);
}

bool GlobalHotKey::grab(Registration &registration)
{
#ifdef VELTO_HAVE_XCB
    xcb_connection_t *connection = applicationConnection();
    if (!connection || registration.grabbed)
        return registration.grabbed;
    const xcb_window_t root = rootWindow(connection);
    bool refused = false;
    // X matches a grab's modifiers exactly, so each lock state needs its own. Ctrl (4) is grabbed
    // as 4, 6, 20 and 22, covering Caps Lock (2) and Num Lock (16).
    for (const quint16 lock : kLockMasks) {
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(connection, 1, root, registration.modifiers | lock,
                                                              registration.keycode, XCB_GRAB_MODE_ASYNC,
                                                              XCB_GRAB_MODE_ASYNC);
        // Waits for the server's answer; a key already taken shows up as an error here and nowhere
        // else.
        std::unique_ptr<xcb_generic_error_t, decltype(&free)> failure(xcb_request_check(connection, cookie), &free);
        refused = refused || failure != nullptr;
    }
    // Set before the result is judged, because ungrab() does nothing for a registration that is
    // not marked as grabbed.
    registration.grabbed = true;
    if (refused) {
        // Another program holds the key: release whatever part was taken.
        ungrab(registration);
        return false;
    }
    return true;
#else
    Q_UNUSED(registration);
    return false;
#endif
}

void GlobalHotKey::ungrab(Registration &registration)
{
#ifdef VELTO_HAVE_XCB
    xcb_connection_t *connection = applicationConnection();
    if (connection && registration.grabbed) {
        const xcb_window_t root = rootWindow(connection);
        // Only the last request is waited for: the server handles requests in order, so the
        // earlier ones are done by then.
        xcb_void_cookie_t last{};
        for (const quint16 lock : kLockMasks)
            last = xcb_ungrab_key_checked(connection, registration.keycode, root, registration.modifiers | lock);
        // Waits until the server has released the keys, so another client can grab them at once.
        free(xcb_request_check(connection, last));
    }
#endif
    // Cleared even without a connection, so that a later grab() starts afresh.
    registration.grabbed = false;
}

bool GlobalHotKey::dispatchKeyPress(quint8 keycode, quint16 state)
{
#ifdef VELTO_HAVE_XCB
    // Leaves only the modifiers that count: Ctrl with Num Lock arrives as 4 | 16 = 20 and is
    // compared as 4.
    const quint16 modifiers = state & kModifierMasks & ~kIgnoredMasks;
    for (auto &[name, registration] : m_registrations) {
        if (registration.grabbed && registration.keycode == keycode && registration.modifiers == modifiers) {
            // A copy: the action may register this key again.
            const std::function<void()> action = registration.action;
            action();
            // Returns straight after the action, which may have changed the registrations;
            // carrying on with the loop could use an iterator that is no longer valid.
            return true;
        }
    }
#else
    Q_UNUSED(keycode);
    Q_UNUSED(state);
#endif
    return false;
}

} // namespace velto::platform
