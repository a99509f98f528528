// One table of "text with caret or selection → command → text and selection", driven through the
// text view's keys and commands; after every row a single undo must bring back the text and the
// selection exactly.
#include "editor/textview/EditorTextViewSupport.h"

#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using velto::test::markedText;
using velto::test::setMarkedText;

namespace {

using Command = std::function<void(QMREditorTextView &)>;

// In the texts, "|" marks the caret and "«" and "»" enclose the selection. A row may leave its
// text unchanged, which checks that the command does nothing there.
struct Row {
    // Also becomes the test's name, so it must be unique and made of ASCII letters, digits and
    // underscores only, as GoogleTest requires.
    const char *name;
    QString before;
    // Runs once on the prepared view. It has to finish its work before it returns, since the test
    // reads the text straight afterwards.
    Command command;
    QString after;
    // Switches off the correction of list numbers for this row. Return after "1. a" and "3. c"
    // then still writes "4. ", counted from the line above, and the 3 stays as it is.
    bool renumberingOff = false;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter. Without it
// a failing row would be printed as raw bytes.
void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

// Builds a command that sends a real key press, so the row goes through the view's own key
// handling. Nothing is sent while the table is built; the key and modifiers are captured by value
// for later.
Command key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return [k, modifiers](QMREditorTextView &view) { QTest::keyClick(&view, k, modifiers); };
}

Command tag(int commandTag)
{
    // A failed ASSERT returns from this lambda only. The test then goes on and compares the text,
    // so an unaccepted tag is reported here and, if the row expects a change, again there.
    return [commandTag](QMREditorTextView &view) { ASSERT_TRUE(view.performCommandWithTag(commandTag)); };
}

// For members without arguments, which can be given by address. Commands with arguments are
// written as lambdas in their rows.
Command call(void (QMREditorTextView::*member)())
{
    return [member](QMREditorTextView &view) { (view.*member)(); };
}

// Builds long lists for the rows that go past nine items: with a count of 2, numbered and
// selected, the result is "«1. l1\n2. l2»". The lines run from l1 to l<count>, so a line that was
// moved or lost shows up.
QString numberedLines(int count, bool numbered, bool selected)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << (numbered ? QStringLiteral("%1. l%1").arg(i) : QStringLiteral("l%1").arg(i));
    // There is no line feed after the last line, so the selection ends at its last character and
    // takes in no empty line behind it.
    QString text = lines.join(u'\n');
    if (selected)
        text = u'«' + text + u'»';
    return text;
}

// The selection marks are not ASCII, so the literals must be decoded as UTF-8; reading them as
// Latin-1 would turn each mark into two characters and the selection would not be recognised.
QString S(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The list rows together fix how far renumbering reaches from the caret's line. One blank line is
// passed over in both directions, two end the walk. An indented continuation line is passed over
// upward but ends the walk downward: with the caret on "b", "1. a", "    more", "5. b" gets a 2,
// while with the caret on "a" the 5 stays. A bullet line above the caret's item ends the block, so
// numbering begins again at 1.
const std::vector<Row> &rows()
{
    // Two things are easily misread here. Tab fills up to the next multiple of four, so column 6
    // gets two spaces and column 8 gets four; Backspace goes back the same way, but only where
    // nothing but spaces stands before the caret. In the row that numbers twelve lines, mid(3)
    // cuts the leading "1. " from the expected text so that the selection mark can be put behind
    // it: the selection begins after the first marker, not before it.
    static const std::vector<Row> table = {
        // ---- editing primitives --------------------------------------------------------------
        {"TabAtColumn6GoesToColumn8", S("abcdef|"), key(Qt::Key_Tab), S("abcdef  |")},
        {"TabAtColumn8InsertsFourSpaces", S("abcdefgh|"), key(Qt::Key_Tab), S("abcdefgh    |")},
        {"TabInBulletItemIndentsIt", S("- it|em"), key(Qt::Key_Tab), S("    - it|em")},
        {"BackspaceAfterSixSpacesGoesBackToColumn4", S("      |x"), key(Qt::Key_Backspace), S("    |x")},
        {"BackspaceAfterLetterAndTwoSpacesDeletesOne", S("a  |"), key(Qt::Key_Backspace), S("a |")},
        {"BackspaceAfterOneSpaceDeletesIt", S(" |"), key(Qt::Key_Backspace), S("|")},
        {"EmphasisInsideStrongAddsThirdAsterisk", S("**«word»**"), tag(11009), S("***«word»***")},
        {"EmphasisInsideStrongAgainTakesItAway", S("***«word»***"), tag(11009), S("**«word»**")},
        {"StrongOnEmptySelectionInsertsFourAsterisks", S("a|b"), tag(11008), S("a**|**b")},
        {"StrongOnEmptySelectionTwiceRemovesThem", S("a**|**b"), tag(11008), S("a|b")},
        {"NumberTwelveLines", numberedLines(12, false, true), tag(11023),
         S("1. «") + numberedLines(12, true, false).mid(3) + S("»")},
        {"UnnumberTwelveLinesIncludingTwoDigitNumbers", numberedLines(12, true, true), tag(11023),
         numberedLines(12, false, true)},
        {"UnnumberALineNumberedTen", S("10. x|"), tag(11023), S("x|")},
        {"QuoteRemovalKeepsBlankLineEmpty", S("«> a\n\n> b»"), tag(11025), S("«a\n\nb»")},
        {"UnindentSelectionStartingInFirstIndentation", S("  «  a»"), key(Qt::Key_Backtab, Qt::ShiftModifier),
         S("«a»")},
        {"IndentOnEmptyLastLineChangesNothing", S("a\n|"), tag(11026), S("a\n|")},
        {"IndentSelectedLinesLeavesTheLineAfterAFinalLineFeed", S("«a\n\nb\n»c"), tag(11026),
         S("    «a\n    \n    b\n»c")},
        {"UnindentSelectedLinesTakesSpacesAndATabButNotABlankLine", S("«    a\n  \tb\n  \nc\n\td»"), tag(11027),
         S("«a\nb\n  \nc\nd»")},
        // Indented items are numbered within their new level, outdented ones within the outer
        // list again, read from the lines as the indent left them.
        {"IndentedItemsAreNumberedInTheirNewLevel", S("1. a\n«2. b\n3. c»\n4. d"), tag(11026),
         S("1. a\n    «1. b\n    2. c»\n2. d")},
        {"OutdentedItemsAreNumberedInTheOuterList", S("1. a\n«    1. b\n    2. c»\n2. d"), tag(11027),
         S("1. a\n«2. b\n3. c»\n4. d")},
        {"IndentingEveryItemNumbersThemAllAsOneList", S("«1. a\n1. b\n1. c»"), tag(11026),
         S("    «1. a\n    2. b\n    3. c»")},
        {"HeaderLevel3To2", S("### T|itle"), tag(11002), S("## T|itle")},
        {"HeaderLevel2To2BecomesParagraph", S("## Ti|tle"), tag(11002), S("Ti|tle")},
        {"ParagraphRemovesTwoHeaderRuns", S("# ## Ti|tle"), tag(11007), S("Ti|tle")},
        {"HeaderLevel2AtLineStartTypesPrefix", S("|Title"), tag(11002), S("## |Title")},
        {"HeaderOverSelectedLinesSkipsBlankOnes", S("«a\n\nb»"), tag(11001), S("# «a\n\n# b»")},

        // ---- lists, quotes and indented lines -----------------------------------------------
        {"ReturnAfterFirstItemRenumbersTheRest", S("1. a|\n2. b\n3. c"), key(Qt::Key_Return),
         S("1. a\n2. |\n3. b\n4. c")},
        {"BackspaceInsideNumberRenumbers", S("1. a\n12|. x"), key(Qt::Key_Backspace), S("1. a\n2|. x")},
        {"BackspaceAfterNumberMarkerDoesNotRenumber", S("1. a\n12. |x"), key(Qt::Key_Backspace), S("1. a\n12.|x")},
        {"ListStartingAtFiveIsRenumberedFromOne", S("5. a|"), key(Qt::Key_Return), S("1. a\n2. |")},
        {"BulletLineEndsTheBlockUpward", S("1. a\n- b\n2. c|"), call(&QMREditorTextView::processOrderListItem),
         S("1. a\n- b\n1. c|")},
        {"OneBlankLineKeepsOneBlock", S("1. a\n\n1. b|"), call(&QMREditorTextView::processOrderListItem),
         S("1. a\n\n2. b|")},
        {"OneBlankLineIsPassedOverDownward", S("1. a|\n\n1. b"), call(&QMREditorTextView::processOrderListItem),
         S("1. a|\n\n2. b")},
        {"TwoBlankLinesEndTheWalkDownward", S("1. a|\n\n\n1. b"), call(&QMREditorTextView::processOrderListItem),
         S("1. a|\n\n\n1. b")},
        {"TwoBlankLinesMakeTwoBlocks", S("1. a\n\n\n1. b|"), call(&QMREditorTextView::processOrderListItem),
         S("1. a\n\n\n1. b|")},
        {"ContinuationLineJoinsUpward", S("1. a\n    more\n5. b|"), call(&QMREditorTextView::processOrderListItem),
         S("1. a\n    more\n2. b|")},
        {"ContinuationLineEndsTheWalkDownward", S("1. a|\n    more\n5. b"),
         call(&QMREditorTextView::processOrderListItem), S("1. a|\n    more\n5. b")},
        {"NestedCountersRestoreAWrongNumber", S("1. a\n    1. x\n    7. y|\n2. b\n    1. z"),
         call(&QMREditorTextView::processOrderListItem), S("1. a\n    1. x\n    2. y|\n2. b\n    1. z")},
        {"NumbersSharingDigitsWithTheirNewOnesAreRenumbered", S("19. a\n11. b\n1. c\n21.  d|\n1. e"),
         call(&QMREditorTextView::processOrderListItem), S("1. a\n2. b\n3. c\n4. d|\n5. e")},
        {"TenthItemTakesTwoDigitsAndTheCaretKeepsItsColumn", S("1. a\n1. b\n1. c\n1. d\n1. e\n1. f\n1. g\n1. h\n1. i\n1. j\n1|. k"),
         call(&QMREditorTextView::processOrderListItem),
         S("1. a\n2. b\n3. c\n4. d\n5. e\n6. f\n7. g\n8. h\n9. i\n10. j\n1|1. k")},
        {"LeadingZeroContinuesAndIsRenumbered", S("01. a|"), key(Qt::Key_Return), S("1. a\n2. |")},
        {"RenumberingOffStillContinues", S("1. a\n3. c|"), key(Qt::Key_Return), S("1. a\n3. c\n4. |"), true},
        {"CheckedTaskContinuesUnchecked", S("- [x] done|"), key(Qt::Key_Return), S("- [x] done\n- [ ] |")},
        {"CheckedEmptyTaskIsNotEmpty", S("- [x] |"), key(Qt::Key_Return), S("- [x] \n- [ ] |")},
        {"EmptyTaskEndsTheList", S("- a\n- [ ] |"), key(Qt::Key_Return), S("- a\n\n|")},
        {"EmptyBulletEndsTheList", S("- a\n- |"), key(Qt::Key_Return), S("- a\n\n|")},
        {"EmptyNumberedItemEndsTheList", S("1. a\n2. |"), key(Qt::Key_Return), S("1. a\n\n|")},
        {"IndentedEmptyBulletKeepsIndentation", S("  - |"), key(Qt::Key_Return), S("\n  |")},
        {"StarWithThreeSpacesKeepsItsSpacing", S("*   item|"), key(Qt::Key_Return), S("*   item\n*   |")},
        {"NestedQuoteContinues", S("> > quoted|"), key(Qt::Key_Return), S("> > quoted\n> > |")},
        {"EmptyQuoteLineContinues", S("> |"), key(Qt::Key_Return), S("> \n> |")},
        {"TwoSpaceLineContinuesItsIndentation", S("  text|"), key(Qt::Key_Return), S("  text\n  |")},
        {"LineOfSpacesContinuesByIndentation", S("    |"), key(Qt::Key_Return), S("    \n    |")},
        // A closing fence typed on a line that took the code's indentation moves to the opening
        // fence's; other fences keep their place.
        {"ClosingFenceOnIndentedCodeLineOutdents", S("```py\ndef f():\n    x = 1\n    ``|"), key(Qt::Key_QuoteLeft),
         S("```py\ndef f():\n    x = 1\n```|")},
        {"ClosingTildeFenceKeepsTheOpenersIndent", S("  ~~~\n      code\n      ~~~~|"), key(Qt::Key_AsciiTilde),
         S("  ~~~\n      code\n  ~~~~~|")},
        {"FenceAfterAClosedBlockStaysIndented", S("```\na\n```\n    ``|"), key(Qt::Key_QuoteLeft),
         S("```\na\n```\n    ```|")},
        {"ShorterFenceDoesNotClose", S("````\n    ``|"), key(Qt::Key_QuoteLeft), S("````\n    ```|")},
        {"FenceWithinThreeSpacesStaysAsTyped", S("```\n   ``|"), key(Qt::Key_QuoteLeft), S("```\n   ```|")},
        {"ReturnInTheMiddleOfAnItemSplitsIt", S("- foo|bar"), key(Qt::Key_Return), S("- foo\n- |bar")},
        {"ReturnAtStartOfTextIsPlain", S("|abc"), key(Qt::Key_Return), S("\n|abc")},
        {"ShiftReturnInListIsAPlainBreak", S("- a|"), key(Qt::Key_Return, Qt::ShiftModifier), S("- a\n|")},

        // ---- commands -----------------------------------------------------------------------
        {"Header1", S("Ti|tle"), tag(11001), S("# Ti|tle")},
        {"Header3", S("Ti|tle"), tag(11003), S("### Ti|tle")},
        {"Header4OverAHeader1", S("# Ti|tle"), tag(11004), S("#### Ti|tle")},
        {"Header5", S("«Title»"), tag(11005), S("##### «Title»")},
        {"Header6", S("Ti|tle"), tag(11006), S("###### Ti|tle")},
        {"Underline", S("«b»"), tag(11010), S("<u>«b»</u>")},
        {"Strikethrough", S("«b»"), tag(11011), S("~~«b»~~")},
        {"InlineCode", S("«b»"), tag(11018), S("`«b»`")},
        {"BlockCodeOnEmptySelection", S("|"), tag(11019), S("```|\n```")},
        {"Comment", S("«b»"), tag(11020), S("<!--«b»-->")},
        {"InlineMath", S("«b»"), tag(11051), S("``«b»``")},
        {"BlockMathOnEmptySelection", S("|"), tag(11052), S("```math|\n```")},
        {"Highlight", S("«b»"), call(&QMREditorTextView::toggleHighlight), S("==«b»==")},
        {"BulletAtLineStartTypesMarker", S("|item"), tag(11022), S("* |item")},
        {"BulletRemovedFromCaretLine", S("* it|em"), tag(11022), S("it|em")},
        {"BulletOverSelectedLines", S("«a\nb»"), tag(11022), S("* «a\n* b»")},
        {"NumbersOverSelectedLines", S("«a\nb»"), tag(11023), S("1. «a\n2. b»")},
        {"TaskListOnBulletItem", S("* it|em"), tag(11024), S("- [ ] it|em")},
        {"TaskListOnBulletItemCaretAtStart", S("|* item"), tag(11024), S("- [ ] |item")},
        {"TaskListOnTaskRemovesIt", S("- [ ] it|em"), tag(11024), S("it|em")},
        {"TaskListAtTaskLineStartAddsSecondMarker", S("|- [ ] item"), tag(11024), S("- [ ] |- [ ] item")},
        {"TaskListOnPlainLine", S("it|em"), tag(11024), S("- [ ] it|em")},
        {"TaskListRemovalStripsOnlyEachMarker", S("«- [ ] a\n- longer item»"), tag(11024), S("«a\nlonger item»")},
        {"QuoteAtCaret", S("a|b"), tag(11025), S("a> |b")},
        {"QuoteOverSelectedLines", S("«a\nb»"), tag(11025), S("> «a\n> b»")},
        {"IndentRenumbersTheMovedItem", S("1. a\n2. |b\n3. c"), tag(11026), S("1. a\n    1. |b\n2. c")},
        {"UnindentRenumbersTheMovedItem", S("1. a\n    1. |b\n2. c"), tag(11027), S("1. a\n2. |b\n3. c")},
        {"CheckTask", S("- [ ] it|em"), call(&QMREditorTextView::toggleTaskCheckOrUncheck), S("- [x] it|em")},
        {"UncheckTask", S("- [x] it|em"), call(&QMREditorTextView::toggleTaskCheckOrUncheck), S("- [ ] it|em")},
        {"CheckOnPlainLineMakesTask", S("it|em"), call(&QMREditorTextView::toggleTaskCheckOrUncheck),
         S("- [ ] it|em")},
        {"CheckOverTwoLinesTogglesTaskList", S("«a\nb»"), call(&QMREditorTextView::toggleTaskCheckOrUncheck),
         S("- [ ] «a\n- [ ] b»")},
        {"NewParagraphInsideALine", S("ab|cd\nef"), tag(11030), S("abcd\n\n|\nef")},
        {"NewParagraphOnEmptyLine", S("a\n|\nb"), tag(11030), S("a\n\n|\nb")},
        {"HorizontalRule", S("a|"), tag(11015), S("a\n-------\n|")},
        {"ReadMoreComment", S("a|"), tag(3010), S("a\n<!-- more -->\n|")},
        {"EntityReplacesSelection", S("«x»"), [](QMREditorTextView &v) { v.insertEntity(S("&amp;")); }, S("&amp;|")},
        {"LinkEncodesSpaces", S("«logo»"),
         [](QMREditorTextView &v) { v.insertImageOrLink(false, {0, 4}, S("a b.png"), S("logo")); },
         S("[logo](a%20b.png)|")},
        {"ImageAddsLineBreak", S("|"),
         [](QMREditorTextView &v) { v.insertImageOrLink(true, {0, 0}, S("a b.png"), S("logo")); },
         S("![logo](a%20b.png)\n|")},
        {"EncodedAddressIsNotEncodedTwice", S("|"),
         [](QMREditorTextView &v) { v.insertImageOrLink(false, {0, 0}, S("a%20b.png"), S("t")); },
         S("[t](a%20b.png)|")},
    };
    // Built on the first call and kept until the program ends, so the reference stays valid.
    return table;
}

// GoogleTest makes a new object of this class for each row, so text, undo history and settings
// cannot pass from one row to the next.
class EditorCommandTableTest : public ::testing::TestWithParam<Row>
{
protected:
    velto::test::TextViewFixture fixture;
};

// Takes each row through four states: the prepared text, the result, the text after undo and the
// text after redo. Each comparison covers the text and the selection together, because markedText
// writes both into one string.
TEST_P(EditorCommandTableTest, CommandGivesTextAndOneUndoRestoresIt)
{
    const Row &row = GetParam();
    QMREditorTextView &view = *fixture.view;
    // Set for each row, also when it is false, and before the text goes in, so the outcome does
    // not depend on the default of the setting.
    fixture.preferences->setIsDisableAutoCorrectOrderListNumber(row.renumberingOff);
    setMarkedText(view, row.before);
    // Checks that the row's marks survive being set and read back. It stops the test, because with
    // a wrong starting selection the comparisons below would say nothing about the command.
    ASSERT_EQ(markedText(view), row.before);
    row.command(view);
    // Only an EXPECT, so that undo and redo are still tried when the result is wrong.
    EXPECT_EQ(markedText(view), row.after);
    // A command may make several edits that must count as one. Return after "1. a" adds a line,
    // writes "2. " and changes the numbers of two further items, and this one call has to take all
    // of it back. For a row that changes nothing, there must be no step left from setting up the
    // text, or undo would remove that instead.
    view.undo();
    EXPECT_EQ(markedText(view), row.before) << "one undo";
    // Redo has to bring back the command's final selection too, not only its text.
    view.redo();
    EXPECT_EQ(markedText(view), row.after) << "redo";
}

// ValuesIn makes one test per row, and the lambda names it after the row, so a single row can be
// picked with a filter on its name.
INSTANTIATE_TEST_SUITE_P(Rows, EditorCommandTableTest, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

} // namespace
