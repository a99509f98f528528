// The editing primitives and line lookups on any QPlainTextEdit, without the editor text view.
#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/EditorTextViewSupport.h"
#include "editor/textview/ListLine.h"
#include "editor/textview/TextLineLookup.h"
#include "editor/textview/UndoStep.h"

#include <QPlainTextEdit>
#include <gtest/gtest.h>

using velto::editor::TextRange;
using velto::test::markedText;
using velto::test::setMarkedText;
namespace primitives = velto::editor::EditingPrimitives;
namespace lookup = velto::editor;

namespace {

// These lookups take plain strings and UTF-16 indexes. A backward search that finds nothing gives
// -1, a forward one gives the text's length, so a caller can use "result + 1" as a line start and
// the result itself as a line end.
TEST(TextLineLookup, NewlineAndWhitespaceLookups)
{
    // The indexes used below: the line feed is at 2, two spaces and a tab at 3 to 5, "cd" at 6 and
    // 7, the line separator at 8, "e" at 9, and the size is 10.
    const QString text = QStringLiteral("ab\n  \tcd\u2028e");
    EXPECT_EQ(lookup::locationOfFirstNewlineBefore(text, 0), -1);
    EXPECT_EQ(lookup::locationOfFirstNewlineBefore(text, 2), -1); // the index itself is not before
    EXPECT_EQ(lookup::locationOfFirstNewlineBefore(text, 3), 2);
    EXPECT_EQ(lookup::locationOfFirstNewlineBefore(text, 100), 8); // the line separator counts
    EXPECT_EQ(lookup::locationOfFirstNewlineAfter(text, 2), 8);    // the index itself is not examined
    EXPECT_EQ(lookup::locationOfFirstNewlineAfter(text, 0), 2);
    EXPECT_EQ(lookup::locationOfFirstNewlineAfter(text, 9), text.size());
    EXPECT_EQ(lookup::locationOfFirstNewlineAfter(text, 50), text.size());
    // Index 8 lies in the line that starts at 3; skipping the white space at 3, 4 and 5 leads to
    // the "c" at 6. In the next check the search stops at the given index 5 and returns it.
    EXPECT_EQ(lookup::locationOfFirstNonWhitespaceCharacterInLineBefore(text, 8), 6);
    EXPECT_EQ(lookup::locationOfFirstNonWhitespaceCharacterInLineBefore(text, 5), 5); // only white space before
    EXPECT_EQ(lookup::locationOfFirstNonWhitespaceCharacterInLineBefore(text, 1), 0);

    // A line range includes its line end: "bc" and its line feed are {2, 3}. The range {0, 3}
    // reaches the "b" at 2, so it grows over both lines to {0, 5}.
    EXPECT_EQ(lookup::lineRangeForRange(QStringLiteral("a\nbc\nd"), {3, 0}), (TextRange{2, 3}));
    EXPECT_EQ(lookup::lineRangeForRange(QStringLiteral("a\nbc\nd"), {0, 3}), (TextRange{0, 5}));
    // A position after the final line feed is on an empty last line, not on the line before it.
    EXPECT_EQ(lookup::lineRangeForRange(QStringLiteral("a\n"), {2, 0}), (TextRange{2, 0}));
    // The carriage return and line feed count as one line end, so the range takes both of them.
    EXPECT_EQ(lookup::lineRangeForRange(QStringLiteral("a\r\nb"), {0, 0}), (TextRange{0, 3}));
}

// The document's own view of lines agrees with the string lookups.
TEST(EditingPrimitives, DocumentLinesAndTextAgreeWithTheString)
{
    QPlainTextEdit edit;
    // The sixteen characters have line feeds at 3, 4 and 10, which gives an empty line at 4 and a
    // last line without a line feed.
    const QString text = QStringLiteral("one\n\ntwo\u00a0x\nthree");
    edit.setPlainText(text);
    // QPlainTextEdit::toPlainText() turns no-break spaces into ordinary ones, so reading the text
    // through it would fail here.
    EXPECT_EQ(primitives::text(edit), text); // the no-break space stays
    EXPECT_EQ(primitives::textLength(edit), text.size());
    EXPECT_EQ(primitives::textInRange(edit, {2, 5}), text.mid(2, 5));
    // A range past the end is cut at the end: {10, 100} gives the last line feed and "three".
    EXPECT_EQ(primitives::textInRange(edit, {10, 100}), text.mid(10));
    EXPECT_EQ(primitives::characterAt(edit, 3), QChar(u'\n'));
    EXPECT_TRUE(primitives::characterAt(edit, text.size()).isNull());
    // The ranges cover the first line, the empty line at 4, a run across the empty line, a run
    // into the last line, the very end at 16 and the whole text.
    for (const TextRange range : {TextRange{0, 0}, TextRange{4, 0}, TextRange{1, 5}, TextRange{5, 7}, TextRange{16, 0},
                                  TextRange{0, qsizetype(text.size())}}) {
        EXPECT_EQ(primitives::lineRangeForRange(edit, range), lookup::lineRangeForRange(text, range))
            << range.location << "+" << range.length;
    }
}

// The toggle's result tells which way it went: true when the markers were added, false when they
// were taken away. The selection stays on the word both times, which is what lets the second call
// find the markers around it.
TEST(EditingPrimitives, WorkOnAPlainTextEditAndRefuseWhenReadOnly)
{
    QPlainTextEdit edit;
    setMarkedText(edit, QStringLiteral("a «word» b"));
    EXPECT_TRUE(primitives::toggleForMarkupPrefix(edit, QStringLiteral("~~"), QStringLiteral("~~")));
    EXPECT_EQ(markedText(edit), QStringLiteral("a ~~«word»~~ b"));
    EXPECT_FALSE(primitives::toggleForMarkupPrefix(edit, QStringLiteral("~~"), QStringLiteral("~~")));
    EXPECT_EQ(markedText(edit), QStringLiteral("a «word» b"));

    // From here each edit must be refused without a trace. Two of the calls return nothing, so
    // only the unchanged text and selection show that they did nothing.
    edit.setReadOnly(true);
    EXPECT_FALSE(primitives::changeText(edit, {0, 1}, QStringLiteral("x")));
    primitives::myReplaceCharactersInRange(edit, {0, 1}, QStringLiteral("x"));
    primitives::indentSelectedLinesWithPadding(edit, QStringLiteral("    "));
    EXPECT_EQ(markedText(edit), QStringLiteral("a «word» b"));
    // An undo step opened on a read-only editor reports that it was not accepted, so callers can
    // ask it before they edit.
    velto::editor::UndoStep refused(edit);
    EXPECT_FALSE(refused.accepted());
}

TEST(EditingPrimitives, SelectionIsAlwaysClampedIntoTheText)
{
    QPlainTextEdit edit;
    edit.setPlainText(QStringLiteral("abc"));
    // Both ends are clamped, not just the length: {2, 10} in three characters keeps one, and {-1,
    // 2} ends at 1 and so becomes {0, 1} rather than {0, 2}.
    primitives::setSelectedRange(edit, {2, 10});
    EXPECT_EQ(primitives::selectedRange(edit), (TextRange{2, 1}));
    primitives::setSelectedRange(edit, {-4, 2}); // wholly before the text
    EXPECT_EQ(primitives::selectedRange(edit), (TextRange{0, 0}));
    primitives::setSelectedRange(edit, {-1, 2});
    EXPECT_EQ(primitives::selectedRange(edit), (TextRange{0, 1}));
    // A negative length counts as zero and leaves a caret at the location.
    primitives::setSelectedRange(edit, {2, -3});
    EXPECT_EQ(primitives::selectedRange(edit), (TextRange{2, 0}));
    // A selection that lies wholly inside removed markers collapses at the line start.
    setMarkedText(edit, QStringLiteral("x\n1«0.» a"));
    // The line "10. a" starts at 2 and the selection is {3, 2}. The pattern removes "10. ", that
    // is {2, 4}, which contains the whole selection, so the caret ends at 2.
    primitives::toggleBlockWithPattern(edit, QStringLiteral("^[0-9]+\\. "), QStringLiteral("1. "));
    EXPECT_EQ(markedText(edit), QStringLiteral("x\n|a"));
}

// What indenting and outdenting report as the lines they rewrote is exactly what the text now
// holds there (the renumbering that follows reads it instead of the document); nothing is
// reported when no line changed.
TEST(EditingPrimitives, RewrittenLinesAreWhatTheTextNowHolds)
{
    // The flag "indent" picks the operation; "changes" says whether a report is expected at all.
    struct Case {
        const char *name;
        QString marked;
        bool indent;
        bool changes;
    };
    const Case cases[] = {
        {"IndentAll", QStringLiteral("«1. a\n1. b\n1. c»"), true, true},
        {"IndentUpToAFinalLineFeed", QStringLiteral("x\n«a\n\nb\n»c"), true, true},
        {"IndentOneLineInTheMiddle", QStringLiteral("1. a\n1. |b\n1. c"), true, true},
        {"IndentTheEmptyLastLine", QStringLiteral("a\n|"), true, false},
        {"OutdentMixedSpacesAndTabs", QStringLiteral("«    a\n  \tb\n  \nc\n\td»\ne"), false, true},
        {"OutdentLinesWithNothingToTake", QStringLiteral("«a\nb»"), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPlainTextEdit edit;
        setMarkedText(edit, c.marked);
        // A new report for each case, so that a known one cannot be left over from the case
        // before.
        primitives::RewrittenLines rewritten;
        if (c.indent)
            primitives::indentSelectedLinesWithPadding(edit, QStringLiteral("    "), &rewritten);
        else
            primitives::unindentSelectedLines(edit, &rewritten);
        EXPECT_EQ(rewritten.isKnown(), c.changes);
        if (!rewritten.isKnown())
            continue;
        // The range is as long as the reported text, so this fails when the report has the wrong
        // start as well as when it has stale characters.
        EXPECT_EQ(rewritten.text, primitives::textInRange(edit, {rewritten.location, rewritten.text.size()}));
        // Whole lines: from a line start to a line end or just after a line feed.
        EXPECT_TRUE(rewritten.location == 0 || primitives::characterAt(edit, rewritten.location - 1) == u'\n');
        // The run may end at the end of the text, with its own line feed, or just before one that
        // it leaves out; an end within a line fits none of these.
        const qsizetype end = rewritten.location + rewritten.text.size();
        EXPECT_TRUE(end == primitives::textLength(edit) || rewritten.text.endsWith(u'\n')
                    || primitives::characterAt(edit, end) == u'\n');
    }
}

TEST(EditingPrimitives, OrderedPrefixReportsItsExtraLength)
{
    // Starts at -1 so that the first expected 0 shows that the function wrote it.
    qsizetype longer = -1;
    // The extra length counts the digits beyond the first of the number written, not of the first
    // argument: 9 with 12 gives 0, while 100 with 200 gives 2.
    EXPECT_EQ(primitives::generateOrderListPrefix(12, 9, &longer), QStringLiteral("9. "));
    EXPECT_EQ(longer, 0);
    EXPECT_EQ(primitives::generateOrderListPrefix(12, 12, &longer), QStringLiteral("12. "));
    EXPECT_EQ(longer, 1);
    EXPECT_EQ(primitives::generateOrderListPrefix(200, 100, &longer), QStringLiteral("100. "));
    EXPECT_EQ(longer, 2);
}

TEST(EditingPrimitives, SurroundedTestKeepsEmphasisApartFromStrong)
{
    const QString strong = QStringLiteral("**w**");
    EXPECT_TRUE(primitives::substringInRangeIsSurroundedBy(strong, {2, 1}, QStringLiteral("**"), QStringLiteral("**")));
    // There is an asterisk on each side of "w", but it belongs to a pair, so it is not emphasis.
    // With three on each side, as in the next check, one is left over beside the pair and the
    // answer is true.
    EXPECT_FALSE(primitives::substringInRangeIsSurroundedBy(strong, {2, 1}, QStringLiteral("*"), QStringLiteral("*")));
    EXPECT_TRUE(primitives::substringInRangeIsSurroundedBy(QStringLiteral("***w***"), {3, 1}, QStringLiteral("*"),
                                                           QStringLiteral("*")));
    EXPECT_TRUE(primitives::substringInRangeIsSurroundedBy(QStringLiteral("*w*"), {1, 1}, QStringLiteral("*"),
                                                           QStringLiteral("*")));
    // Too close to either end of the text.
    EXPECT_FALSE(primitives::substringInRangeIsSurroundedBy(QStringLiteral("*w"), {1, 1}, QStringLiteral("*"),
                                                            QStringLiteral("*")));
    EXPECT_FALSE(primitives::substringInRangeIsSurroundedBy(QStringLiteral("w*"), {0, 1}, QStringLiteral("*"),
                                                            QStringLiteral("*")));
}

TEST(EditingPrimitives, ListItemTypeOfTheFirstLine)
{
    velto::test::TextViewFixture fixture;
    QMREditorTextView &view = *fixture.view;
    // The expected values are 1 for a numbered item, 2 for a bullet or task and 0 for neither. A
    // marker needs white space after it, and a number after a bullet wins, so "- 1. a" is 1.
    const std::pair<const char *, unsigned> lines[] = {
        {"1. a", 1}, {"  12.\tb", 1}, {"- a", 2}, {"* [ ] t", 2}, {"+ x", 2}, {"-x", 0},
        {"1.a", 0},  {"text", 0},     {"", 0},    {"- 1. a", 1},
    };
    for (const auto &[line, type] : lines) {
        view.setPlainText(QString::fromUtf8(line) + QStringLiteral("\nnext"));
        EXPECT_EQ(view.currentLineListItemTypeWithRange({0, 0}), type) << line;
    }
    // The view still holds "- 1. a" and "next", whose first line would give 1. The 0 therefore
    // comes from turning down the ranges: one starts before the text, the other runs past its 11
    // characters.
    EXPECT_EQ(view.currentLineListItemTypeWithRange({-1, 0}), 0u);
    EXPECT_EQ(view.currentLineListItemTypeWithRange({3, 100}), 0u);
}

// The hand-written classifier answers what the list-line regular expression answers.
TEST(ListLine, AgreesWithTheListLinePattern)
{
    // The groups are indentation, bullet, number and first content character. In "  3.  x" they
    // are {0, 2}, an empty range at 2, {2, 4} and {6, 1}. White space here includes line ends, so
    // the indentation of " \n- y" is {0, 2} and runs onto the second line.
    const velto::platform::IcuRegex pattern(QStringLiteral("^(\\s*)((?:(?:\\*|\\+|-|)\\s+)?)((?:\\d+\\.\\s+)?)(\\S)?"),
                                            velto::platform::IcuRegex::AnchorsMatchLines);
    const char *lines[] = {
        "", " ", "   ", "a", "- a", "-a", "-", "- ", "*\tb", "+  c", "  - [ ] t", "1. a", "12.\tb", "1.a", "1.",
        "1. ", "  3.  x", "- 1. a", "-  12. b", "* * c", "1. 2. c", "\u00a0- x", "\u3000* y", "\u0663. arabic",
        "- \U0001F600", "\t\t", "1\n2. x", " \n- y", "-\u2028z",
    };
    for (const char *utf8 : lines) {
        const QString line = QString::fromUtf8(utf8);
        const auto match = pattern.firstMatch(line);
        // Every part of the pattern is optional, so it matches any line, even an empty one.
        ASSERT_TRUE(match) << utf8;
        const velto::editor::ListLine classified = velto::editor::ListLine::classify(line);
        EXPECT_EQ(classified.indentation, match->range(1)) << utf8;
        EXPECT_EQ(classified.bullet, match->range(2)) << utf8;
        EXPECT_EQ(classified.number, match->range(3)) << utf8;
        // This group takes no part in the match on a line without content, so the classifier must
        // also give the same "not found" range.
        EXPECT_EQ(classified.firstContent, match->range(4)) << utf8;
    }
}

TEST(EditingPrimitives, VisibleCharacterRangeCoversTheShownBlocks)
{
    velto::test::TextViewFixture fixture;
    QMREditorTextView &view = *fixture.view;
    view.setPlainText(QString());
    // An empty text still has one block on screen, and its range is empty.
    EXPECT_EQ(primitives::theVisibleCharRange(view), (TextRange{0, 0}));
    QStringList lines;
    for (int i = 0; i < 500; ++i)
        lines << QStringLiteral("line %1").arg(i);
    view.setPlainText(lines.join(u'\n'));
    const TextRange visible = primitives::theVisibleCharRange(view);
    EXPECT_EQ(visible.location, 0);
    EXPECT_GT(visible.length, 20);
    EXPECT_LT(visible.length, primitives::textLength(view));
}

} // namespace
