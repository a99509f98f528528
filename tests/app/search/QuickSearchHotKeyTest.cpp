/*
 * Checks how a stored quick-search shortcut, either plain text or a recorded map of key data, is
 * turned into a Qt key sequence, and that absent or empty settings give an empty one.
 */
#include "app/search/SearchWiring.h"

#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

TEST(QuickSearchHotKeyTest, StoredShortcutsBecomeKeySequences)
{
    // The keyCode is the same in each record while the expected key differs, so the key has to
    // come from the characters.
    auto recorded = [](quint64 flags, const char *characters) {
        return QVariantMap{{"keyCode", 49},
                           {"modifierFlags", flags},
                           {"characters", QString::fromLatin1(characters)},
                           {"charactersIgnoringModifiers", QString::fromLatin1(characters)}};
    };
    struct Case
    {
        const char *name;
        QVariant stored;
        QKeySequence expected;
    };
    // Bit 20 becomes Qt::CTRL and bit 18 Qt::META; bits 19 and 17 are Alt and Shift.
    const Case cases[] = {
        {"text form", QStringLiteral("Ctrl+Alt+K"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K)},
        {"Command and Option", recorded((1u << 20) | (1u << 19), "k"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K)},
        {"Control and Shift", recorded((1u << 18) | (1u << 17), "f"), QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_F)},
        {"space", recorded(1u << 20, " "), QKeySequence(Qt::CTRL | Qt::Key_Space)},
        {"nothing recorded", QVariantMap(), QKeySequence()},
        {"absent", QVariant(), QKeySequence()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppQuickSearch::keySequenceFromSetting(c.stored), c.expected) << c.name;
}

} // namespace
