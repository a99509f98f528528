/*
 * Converts key combinations between Qt's form and a stored dictionary of virtual key code,
 * modifier flags and characters, and keeps the one set of hooks shared by the program. Both
 * directions of the key conversion search the same table, and the two modifier functions mirror
 * each other, so a combination built from table keys and the four handled modifiers survives a
 * round trip. Keys or codes outside the table give an empty optional instead of a guess.
 */
#include "preferences/general/GlobalShortcutKeys.h"

#include <QKeySequence>

#include <utility>

namespace {

GlobalShortcutKeys::Hooks &storedHooks()
{
    // Built on the first call, so the hooks can be used even while other static objects are still
    // being initialised.
    static GlobalShortcutKeys::Hooks hooks;
    return hooks;
}

// Virtual key codes of the US keyboard layout, the codes the stored dictionaries carry.
constexpr std::pair<int, quint16> kKeyCodes[] = {
    {Qt::Key_A, 0},        {Qt::Key_S, 1},          {Qt::Key_D, 2},         {Qt::Key_F, 3},
    {Qt::Key_H, 4},        {Qt::Key_G, 5},          {Qt::Key_Z, 6},         {Qt::Key_X, 7},
    {Qt::Key_C, 8},        {Qt::Key_V, 9},          {Qt::Key_B, 11},        {Qt::Key_Q, 12},
    {Qt::Key_W, 13},       {Qt::Key_E, 14},         {Qt::Key_R, 15},        {Qt::Key_Y, 16},
    {Qt::Key_T, 17},       {Qt::Key_1, 18},         {Qt::Key_2, 19},        {Qt::Key_3, 20},
    {Qt::Key_4, 21},       {Qt::Key_6, 22},         {Qt::Key_5, 23},        {Qt::Key_Equal, 24},
    {Qt::Key_9, 25},       {Qt::Key_7, 26},         {Qt::Key_Minus, 27},    {Qt::Key_8, 28},
    {Qt::Key_0, 29},       {Qt::Key_BracketRight, 30}, {Qt::Key_O, 31},     {Qt::Key_U, 32},
    {Qt::Key_BracketLeft, 33}, {Qt::Key_I, 34},     {Qt::Key_P, 35},        {Qt::Key_Return, 36},
    {Qt::Key_L, 37},       {Qt::Key_J, 38},         {Qt::Key_Apostrophe, 39}, {Qt::Key_K, 40},
    {Qt::Key_Semicolon, 41}, {Qt::Key_Backslash, 42}, {Qt::Key_Comma, 43},  {Qt::Key_Slash, 44},
    {Qt::Key_N, 45},       {Qt::Key_M, 46},         {Qt::Key_Period, 47},   {Qt::Key_Tab, 48},
    {Qt::Key_Space, 49},   {Qt::Key_QuoteLeft, 50}, {Qt::Key_F1, 122},      {Qt::Key_F2, 120},
    {Qt::Key_F3, 99},      {Qt::Key_F4, 118},       {Qt::Key_F5, 96},       {Qt::Key_F6, 97},
    {Qt::Key_F7, 98},      {Qt::Key_F8, 100},       {Qt::Key_F9, 101},      {Qt::Key_F10, 109},
    {Qt::Key_F11, 103},    {Qt::Key_F12, 111},      {Qt::Key_F13, 105},     {Qt::Key_F14, 107},
    {Qt::Key_F15, 113},    {Qt::Key_F16, 106},      {Qt::Key_F17, 64},      {Qt::Key_F18, 79},
    {Qt::Key_F19, 80},     {Qt::Key_F20, 90},       {Qt::Key_Home, 115},    {Qt::Key_End, 119},
    {Qt::Key_Insert, 114},
};

} // namespace

void GlobalShortcutKeys::setHooks(Hooks hooks)
{
    // Replaces the whole set: a hook left unset in the argument does not keep its earlier value.
    storedHooks() = std::move(hooks);
}

const GlobalShortcutKeys::Hooks &GlobalShortcutKeys::hooks()
{
    // This refers to the live set, so a reference kept by a caller shows the effect of a later
    // setHooks().
    return storedHooks();
}

// The result is optional because 0 is a real code, that of Qt::Key_A, and cannot stand for "not
// found".
std::optional<quint16> GlobalShortcutKeys::keyCodeForKey(Qt::Key key)
{
    for (const auto &[qtKey, code] : kKeyCodes)
        if (qtKey == key)
            return code;
    return std::nullopt;
}

std::optional<Qt::Key> GlobalShortcutKeys::keyForKeyCode(quint16 keyCode)
{
    // Each code occurs once in the table, so the order of entries does not affect the result; a
    // duplicate would make the first one win.
    for (const auto &[qtKey, code] : kKeyCodes)
        if (code == keyCode)
            return Qt::Key(qtKey);
    return std::nullopt;
}

bool GlobalShortcutKeys::isFunctionKeyCode(quint16 keyCode)
{
    const std::optional<Qt::Key> key = keyForKeyCode(keyCode);
    // The test is made on Qt keys because those run in sequence from F1 to F20 while the codes do
    // not: 122 is F1, 120 is F2, and 115 is Home, which fails the test.
    return key && *key >= Qt::Key_F1 && *key <= Qt::Key_F20;
}

quint64 GlobalShortcutKeys::modifierFlagsForModifiers(Qt::KeyboardModifiers modifiers)
{
    quint64 flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= kShiftFlag;
    // Qt on macOS reports the Control key as MetaModifier and the Command key as ControlModifier,
    // hence the crossed names here and in modifiersForModifierFlags().
    if (modifiers & Qt::MetaModifier)
        flags |= kControlFlag;
    if (modifiers & Qt::AltModifier)
        flags |= kOptionFlag;
    if (modifiers & Qt::ControlModifier)
        flags |= kCommandFlag;
    // Other modifiers, such as KeypadModifier, are dropped.
    return flags;
}

Qt::KeyboardModifiers GlobalShortcutKeys::modifiersForModifierFlags(quint64 flags)
{
    Qt::KeyboardModifiers modifiers;
    if (flags & kShiftFlag)
        modifiers |= Qt::ShiftModifier;
    if (flags & kControlFlag)
        modifiers |= Qt::MetaModifier;
    if (flags & kOptionFlag)
        modifiers |= Qt::AltModifier;
    if (flags & kCommandFlag)
        modifiers |= Qt::ControlModifier;
    return modifiers;
}

std::optional<QVariantMap> GlobalShortcutKeys::dictionaryForKey(QKeyCombination key)
{
    const std::optional<quint16> code = keyCodeForKey(key.key());
    if (!code)
        return std::nullopt;
    // Only the key is passed, without modifiers, so the text carries no prefix: Ctrl+Shift+A gives
    // "A", stored as "a", while F5 stays "F5".
    const QString plain = QKeySequence(key.key()).toString(QKeySequence::PortableText);
    // Single characters are stored as typed (lower case); other keys by their name.
    const QString characters = plain.size() == 1 ? plain.toLower() : plain;
    return QVariantMap{{QStringLiteral("keyCode"), quint16(*code)},
                       {QStringLiteral("modifierFlags"), modifierFlagsForModifiers(key.keyboardModifiers())},
                       {QStringLiteral("characters"), characters},
                       {QStringLiteral("charactersIgnoringModifiers"), characters}};
}

std::optional<QKeyCombination> GlobalShortcutKeys::keyForDictionary(const QVariantMap &dictionary)
{
    // Without this check a missing code would read as 0 and turn into the A key.
    if (!dictionary.contains(QStringLiteral("keyCode")))
        return std::nullopt;
    const std::optional<Qt::Key> key = keyForKeyCode(quint16(dictionary.value(QStringLiteral("keyCode")).toUInt()));
    if (!key)
        return std::nullopt;
    // Missing flags read as 0, meaning no modifiers; the stored characters play no part in the
    // result.
    return QKeyCombination(modifiersForModifierFlags(dictionary.value(QStringLiteral("modifierFlags")).toULongLong()),
                           *key);
}
