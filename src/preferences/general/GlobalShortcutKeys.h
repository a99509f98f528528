#pragma once

#include <QKeyCombination>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The stored form of the two global shortcuts and what the preferences need of the global
// shortcut monitor. A shortcut is stored in the user defaults under "libraryQuickSearch" or
// "libraryQuickNote" as a dictionary: "keyCode" (the 16-bit virtual key code of the key-code
// table below), "modifierFlags" (the modifier bits: Shift 1<<17, Control 1<<18, Option/Alt 1<<19,
// Command 1<<20, which is the Ctrl key here), "characters" and "charactersIgnoringModifiers".
//
// The monitor that performs the shortcuts belongs to the application controller; it fills the
// hooks at start-up. Without hooks, recording still stores the dictionary and nothing is paused.
class GlobalShortcutKeys
{
public:
    GlobalShortcutKeys() = delete;

    static constexpr const char *kQuickSearchKey = "libraryQuickSearch";
    static constexpr const char *kQuickNoteKey = "libraryQuickNote";

    static constexpr quint64 kShiftFlag = 1ull << 17;
    static constexpr quint64 kControlFlag = 1ull << 18;
    static constexpr quint64 kOptionFlag = 1ull << 19;
    static constexpr quint64 kCommandFlag = 1ull << 20;

    struct Hooks
    {
        // Stops and restarts the monitor while a shortcut is being recorded.
        std::function<void()> pauseMonitor;
        std::function<void()> resumeMonitor;
        // Registers the action of a defaults key again after its value changed.
        std::function<void(const QString &defaultsKey)> shortcutDidChange;
        // Whether another program holds the key combination system-wide; the text names why.
        std::function<bool(QKeyCombination key, QString *error)> isTakenBySystem;
    };
    static void setHooks(Hooks hooks);
    static const Hooks &hooks();

    // The virtual key code of a key; nothing for a key the table lacks.
    static std::optional<quint16> keyCodeForKey(Qt::Key key);
    static std::optional<Qt::Key> keyForKeyCode(quint16 keyCode);
    // The function keys F1 to F20 by virtual key code.
    static bool isFunctionKeyCode(quint16 keyCode);
    static quint64 modifierFlagsForModifiers(Qt::KeyboardModifiers modifiers);
    static Qt::KeyboardModifiers modifiersForModifierFlags(quint64 flags);

    // The stored dictionary of a key combination; nothing for a key the table lacks.
    static std::optional<QVariantMap> dictionaryForKey(QKeyCombination key);
    // The key combination of a stored dictionary; nothing for an empty or unknown one.
    static std::optional<QKeyCombination> keyForDictionary(const QVariantMap &dictionary);
};
