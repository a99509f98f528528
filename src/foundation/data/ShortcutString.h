#pragma once

#include <QKeySequence>
#include <QString>

namespace velto::foundation {

// A command shortcut as the shortcut table writes it: parts joined by "+", such as "cmd+sft+k",
// "ctl+1" or "cmd+enter". Modifier names map to the keys of a Linux keyboard: "cmd" → Ctrl,
// "ctl" → Meta (the Super key), "opt" → Alt, "sft" → Shift.
struct ShortcutString
{
    // The key the shortcut ends in, as written ("\n" for "enter"); empty when no key part was found.
    QString key;
    Qt::KeyboardModifiers modifiers;

    // Reads a shortcut string. A string of fewer than two parts gives no key and no modifiers.
    // A part that contains a modifier name adds that modifier (the first of "cmd", "ctl", "opt",
    // "sft" it contains wins); any other part is the key: "enter" in any case, or exactly one
    // character, which stays as written; longer parts are ignored and a later key replaces an
    // earlier one. Letters stay lower case also with Shift.
    static ShortcutString parse(const QString &text);

    bool isEmpty() const { return key.isEmpty() && modifiers == Qt::NoModifier; }

    // The key sequence for a menu action or QShortcut; empty when there is no key.
    QKeySequence keySequence() const;
};

} // namespace velto::foundation
