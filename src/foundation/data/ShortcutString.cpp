#include "foundation/data/ShortcutString.h"

#include <QStringList>

namespace velto::foundation {

namespace {

// Containment, not equality: the table's strings are matched the way the menu code has always
// read them, so a part such as "lcmd" still counts as Command.
Qt::KeyboardModifier modifierOfPart(const QString &part)
{
    if (part.contains(QLatin1String("cmd")))
        return Qt::ControlModifier;
    if (part.contains(QLatin1String("ctl")))
        return Qt::MetaModifier;
    if (part.contains(QLatin1String("opt")))
        return Qt::AltModifier;
    if (part.contains(QLatin1String("sft")))
        return Qt::ShiftModifier;
    return Qt::NoModifier;
}

} // namespace

ShortcutString ShortcutString::parse(const QString &text)
{
    ShortcutString shortcut;
    const QStringList parts = text.split(QLatin1Char('+'));
    if (parts.size() < 2)
        return shortcut;
    for (const QString &part : parts) {
        if (const Qt::KeyboardModifier modifier = modifierOfPart(part); modifier != Qt::NoModifier)
            shortcut.modifiers |= modifier;
        else if (part.compare(QLatin1String("enter"), Qt::CaseInsensitive) == 0)
            shortcut.key = QStringLiteral("\n");
        else if (part.size() == 1)
            shortcut.key = part;
    }
    return shortcut;
}

QKeySequence ShortcutString::keySequence() const
{
    if (key.isEmpty())
        return {};
    // Qt's key codes for printable ASCII are the upper-case characters' code points.
    const int keyCode = key == QLatin1String("\n") ? int(Qt::Key_Return) : int(key.at(0).toUpper().unicode());
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(keyCode)));
}

} // namespace velto::foundation
