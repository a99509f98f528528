/*
 * Checks the shortcut table and the parser for its strings. The table yields rows with a tag, a
 * key and one string per scheme; applicationShortcutDicDataWithConfig() gives one scheme as a map
 * from tag to string, and ShortcutString::parse() turns such a string into a key, modifiers and a
 * Qt key sequence. The tests follow that path from the rows through the maps to the key chords.
 */
#include "foundation/data/QMRData.h"
#include "foundation/data/ShortcutString.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QVariantMap>

using velto::foundation::ShortcutString;

namespace {

const QStringList kSchemes = {"velto3", "velto", "bear"};

TEST(QMRDataShortcuts, TableRowsHaveEveryColumnAndUniqueTags)
{
    const QVariantList rows = QMRData::applicationShortcutData();
    ASSERT_EQ(rows.size(), 40);
    QSet<uint> tags;
    for (const QVariant &rowValue : rows) {
        const QVariantMap row = rowValue.toMap();
        // The five columns are tag, key and the three schemes. A scheme without a shortcut for a
        // row still has its column, holding an empty string.
        EXPECT_EQ(row.size(), 5);
        EXPECT_EQ(row.value("tag").typeId(), QMetaType::UInt);
        tags.insert(row.value("tag").toUInt());
        EXPECT_FALSE(row.value("key").toString().isEmpty());
        for (const QString &scheme : kSchemes)
            EXPECT_TRUE(row.contains(scheme)) << scheme.toStdString();
    }
    EXPECT_EQ(tags.size(), 40);
    EXPECT_FALSE(tags.contains(11021));
    // These tags are a gap in the table; 12001 and 12015 on either side of it do have shortcuts.
    for (uint tag = 12005; tag <= 12014; ++tag)
        EXPECT_FALSE(tags.contains(tag)) << tag;

    const QVariantMap first = rows.first().toMap();
    EXPECT_EQ(first.value("key").toString(), "head1");
    EXPECT_EQ(rows.last().toMap().value("key").toString(), "toggleFocusMode");
    // Built anew on each call: a caller changing its copy changes nothing for the next.
    EXPECT_EQ(QMRData::applicationShortcutData(), rows);
}

// Every shortcut of a scheme must be a different key chord, or two menu items would fight over it.
TEST(QMRDataShortcuts, NoSchemeRepeatsAShortcut)
{
    for (const QString &scheme : kSchemes) {
        const QMap<int, QString> shortcuts = QMRData::applicationShortcutDicDataWithConfig(scheme);
        QSet<QString> strings;
        // Comparing strings alone would not be enough: cmd+sft+d and sft+cmd+d differ as text but
        // give the same chord.
        QSet<QKeySequence> chords;
        for (const QString &shortcut : shortcuts) {
            strings.insert(shortcut);
            const QKeySequence chord = ShortcutString::parse(shortcut).keySequence();
            // A string in which the parser finds no key gives an empty chord, and no key press
            // could trigger that.
            EXPECT_FALSE(chord.isEmpty()) << shortcut.toStdString();
            chords.insert(chord);
        }
        EXPECT_EQ(strings.size(), shortcuts.size()) << scheme.toStdString();
        EXPECT_EQ(chords.size(), shortcuts.size()) << scheme.toStdString();
    }
}

TEST(QMRDataShortcuts, SchemeDictionaries)
{
    struct Case
    {
        const char *name;
        QString config;
        qsizetype count;
        QList<std::pair<int, QString>> expected;
        QList<int> absent;
    };
    // An absent or unknown name falls back to velto3 with its 40 entries. For bear, 24 of the 40
    // rows have a string; the other 16 are left out of the map.
    const Case cases[] = {
        {"absentNameMeansVelto3", QString(), 40,
         {{11001, "ctl+1"}, {12001, "cmd+1"}, {11030, "cmd+enter"}, {11052, "sft+ctl+k"}, {11032, "cmd+4"}}, {}},
        {"velto3ByName", "velto3", 40, {{11001, "ctl+1"}, {12015, "cmd+5"}}, {}},
        {"velto", "velto", 40, {{11001, "cmd+1"}, {12001, "ctl+1"}, {11032, "cmd+8"}, {11007, "cmd+sft+0"}}, {}},
        {"bearSkipsEmptyStrings", "bear", 24, {{11012, "cmd+k"}, {11024, "cmd+t"}, {11018, "cmd+opt+c"}},
         {11013, 11014, 11030, 12001, 12015}},
        {"unknownNameMeansVelto3", "emacs", 40, {{11001, "ctl+1"}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QMap<int, QString> shortcuts = QMRData::applicationShortcutDicDataWithConfig(c.config);
        EXPECT_EQ(shortcuts.size(), c.count);
        for (const auto &[tag, shortcut] : c.expected)
            EXPECT_EQ(shortcuts.value(tag), shortcut) << tag;
        // contains() is needed because value() would return an empty string both for a missing tag
        // and for one mapped to an empty string.
        for (int tag : c.absent)
            EXPECT_FALSE(shortcuts.contains(tag)) << tag;
    }
}

TEST(ShortcutString, Grammar)
{
    struct Case
    {
        const char *name;
        QString text;
        QString key;
        Qt::KeyboardModifiers modifiers;
        QKeySequence sequence;
    };
    // The text is split at plus signs and needs at least two parts, so k alone sets nothing. A
    // part containing cmd, opt, sft or ctl adds one modifier, a one-character part becomes the
    // key, and other parts except enter are ignored. For a+cmd+b, a is the key first, cmd adds
    // Control, and b then replaces a. cmd maps to Control and ctl to Meta, since Qt on macOS uses
    // those names for the Command and Control keys.
    const Case cases[] = {
        {"enterIsLineFeed", "cmd+enter", "\n", Qt::ControlModifier, QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {"enterInAnyCase", "cmd+ENTER", "\n", Qt::ControlModifier, QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {"punctuationKey", "cmd+/", "/", Qt::ControlModifier, QKeySequence(Qt::CTRL | Qt::Key_Slash)},
        {"bracketKey", "cmd+]", "]", Qt::ControlModifier, QKeySequence(Qt::CTRL | Qt::Key_BracketRight)},
        {"ctlIsMeta", "sft+ctl+k", "k", Qt::ShiftModifier | Qt::MetaModifier,
         QKeySequence(Qt::SHIFT | Qt::META | Qt::Key_K)},
        {"optIsAlt", "cmd+opt+1", "1", Qt::ControlModifier | Qt::AltModifier,
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_1)},
        {"letterStaysLowerWithShift", "cmd+sft+d", "d", Qt::ControlModifier | Qt::ShiftModifier,
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)},
        {"onePartSetsNothing", "ctl", "", Qt::NoModifier, QKeySequence()},
        {"emptySetsNothing", "", "", Qt::NoModifier, QKeySequence()},
        {"singleKeyAloneSetsNothing", "k", "", Qt::NoModifier, QKeySequence()},
        {"modifierNameInsideLongerPart", "xcmdx+k", "k", Qt::ControlModifier, QKeySequence(Qt::CTRL | Qt::Key_K)},
        {"cmdWinsOverOtherNamesInOnePart", "sftcmd+k", "k", Qt::ControlModifier, QKeySequence(Qt::CTRL | Qt::Key_K)},
        {"longerUnknownPartIgnored", "cmd+home+k", "k", Qt::ControlModifier, QKeySequence(Qt::CTRL | Qt::Key_K)},
        {"onlyLongerUnknownPart", "cmd+home", "", Qt::ControlModifier, QKeySequence()},
        {"laterKeyReplacesEarlier", "a+cmd+b", "b", Qt::ControlModifier, QKeySequence(Qt::CTRL | Qt::Key_B)},
        {"upperCaseKeyAsWritten", "cmd+B", "B", Qt::ControlModifier, QKeySequence(Qt::CTRL | Qt::Key_B)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ShortcutString shortcut = ShortcutString::parse(c.text);
        // The key keeps its case as written, whereas the sequence does not: cmd+B gives the key B
        // but the same chord as cmd+b, without Shift.
        EXPECT_EQ(shortcut.key, c.key);
        EXPECT_EQ(shortcut.modifiers, c.modifiers);
        EXPECT_EQ(shortcut.keySequence(), c.sequence);
    }
}

} // namespace
