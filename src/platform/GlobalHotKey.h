#pragma once

#include <QKeyCombination>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace velto::platform {

// System-wide hot keys. On X11 each registration grabs its key on the root window (once per
// combination of Caps Lock and Num Lock, so the key also acts with either lock on) and a native
// event filter runs the action when the key is pressed in any program. Elsewhere nothing is
// registered: isAvailable() is false and the caller keeps an application-wide shortcut.
class GlobalHotKey
{
public:
    static GlobalHotKey &shared();
    ~GlobalHotKey();

    // Whether system-wide grabs can be made (the application runs on the X11 platform).
    static bool isAvailable();

    // Registers the action of a settings key. Registering the same name again releases the
    // earlier grab first; an empty or unknown key registers nothing. Returns whether the key
    // is grabbed (false as well when another program holds it).
    bool registerHotKey(const QString &name, QKeyCombination key, std::function<void()> action);
    void unregisterHotKey(const QString &name);
    bool isRegistered(const QString &name) const;

    // Releases every grab while a shortcut is being recorded, so the recorder sees the key,
    // and grabs them again afterwards.
    void pause();
    void resume();
    bool isPaused() const { return m_paused; }

    // The X11 key code and modifier mask of a key combination on a connection
    // (an xcb_connection_t); false for a key the keyboard map lacks.
    static bool x11KeyOfCombination(void *connection, QKeyCombination key, quint8 *keycode, quint16 *modifiers);

private:
    GlobalHotKey();
    struct Registration
    {
        QKeyCombination key;
        std::function<void()> action;
        quint8 keycode = 0;
        quint16 modifiers = 0;
        bool grabbed = false;
    };
    bool grab(Registration &registration);
    void ungrab(Registration &registration);
    bool dispatchKeyPress(quint8 keycode, quint16 state);

    class Filter;
    std::unique_ptr<Filter> m_filter;
    std::map<QString, Registration> m_registrations;
    bool m_paused = false;
};

} // namespace velto::platform
