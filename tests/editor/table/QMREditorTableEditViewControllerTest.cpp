/*
 * Drives the table grid editor with simulated keys and clicks and with direct controller calls,
 * then reads back cells, focus, geometry and inserted text. The fixture supplies the controller,
 * text view, host and preferences; its open call loads the grid from a table's Markdown, or starts
 * a new table when given a null string. Editing commands act on the focused field, so tests place
 * the focus first. Inserting writes the grid into the text view, while closing a new table without
 * inserting sets it aside for the next opening.
 */
#include "editor/table/QMREditorTableCellInput.h"
#include "editor/table/QMREditorTableEditView.h"
#include "editor/table/TableEditorSupport.h"
#include "editor/textview/EditingPrimitives.h"
#include "foundation/views/QMRPopoverStyleView.h"

#include <QAbstractButton>
#include <QAction>
#include <QSignalSpy>
#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QTest>
#include <gtest/gtest.h>

using velto::test::markedText;
using velto::test::setMarkedText;
using velto::test::TableEditorFixture;
namespace primitives = velto::editor::EditingPrimitives;
using Controller = QMREditorTableEditViewController;

namespace {

// A header and two body rows in two columns without alignment. Cell positions in the tests count
// the header as row 0 and leave out the delimiter line, so "a" is at row 1, column 0.
const QString kTable = QStringLiteral("| h1 | h2 |\n|---|---|\n| a | b |\n| c | d |");

// GoogleTest builds a new object for each test, so no grid, setting or set-aside table carries
// over from one test to the next.
class QMREditorTableEditViewControllerTest : public ::testing::Test
{
protected:
    Controller &editor() { return *fixture.controller; }
    // Asks the controller each time instead of keeping a pointer, since commands move the focus
    // and reopening changes the grid. The result is null when no field has the focus.
    QMREditorTableCellInput *focused() { return editor().fetchCurrentFocusItem(); }
    std::pair<int, int> focusPosition() { return {editor().fetchCurrentRow(), editor().fetchCurrentCol()}; }

    TableEditorFixture fixture;
};

TEST_F(QMREditorTableEditViewControllerTest, OpeningAwayFromATableShowsThreeEmptyColumnsWithTheHeaderFocused)
{
    fixture.open(QString());
    EXPECT_TRUE(editor().isInsertNewTable());
    EXPECT_EQ(fixture.cellTexts(), (QList<QStringList>{{"", "", ""}, {"", "", ""}}));
    // The value 4 is what a column without alignment carries; left is 0, right is 1 and centre is
    // 2, as the later tests show.
    EXPECT_EQ(editor().dicTableAlignmentData().values(), (QList<int>{4, 4, 4}));
    EXPECT_EQ(focused(), fixture.cell(0, 0));
    EXPECT_TRUE(fixture.cell(0, 0)->hasFocus());
    // Every field sits in the grid view, touching its neighbours along the grid lines.
    EXPECT_EQ(fixture.cell(0, 0)->parentWidget(), editor().tableWrapView());
    // An empty field is 84 by 32 and the grid has a margin of 2. The field in row 1, column 2
    // therefore starts at x 170 and y 34, and the whole grid measures 256 by 68.
    EXPECT_EQ(fixture.cell(0, 0)->geometry(), QRect(2, 2, 84, 32));
    EXPECT_EQ(fixture.cell(1, 2)->geometry(), QRect(2 + 2 * 84, 2 + 32, 84, 32));
    EXPECT_EQ(editor().tableWrapView()->size(), QSize(2 + 3 * 84 + 2, 2 + 2 * 32 + 2));
}

TEST_F(QMREditorTableEditViewControllerTest, OpeningOverATableReadsItsCellsAndFocusesTheHeaderAtItsEnd)
{
    fixture.open(QStringLiteral("| name | n |\n|:--|--:|\n| x | 1 |"));
    EXPECT_FALSE(editor().isInsertNewTable());
    EXPECT_EQ(fixture.cellTexts(), (QList<QStringList>{{"name", "n"}, {"x", "1"}}));
    EXPECT_EQ(fixture.cell(1, 0)->alignment(), 0);
    EXPECT_EQ(fixture.cell(1, 1)->alignment(), 1);
    EXPECT_EQ(focused(), fixture.cell(0, 0));
    // "name" has four characters, so position 4 puts the caret behind the text, ready for typing
    // to append.
    EXPECT_EQ(fixture.cell(0, 0)->textCursor().position(), 4);
}

// Each command, by its button tag and by its Ctrl shortcut in the focused field, from the cell
// "a" (row 1, column 0) of kTable with "a" selected.
struct CommandCase {
    const char *name;
    int tag;
    Qt::Key key;
    QList<QStringList> cells;
    QList<int> alignments;
    std::pair<int, int> focus;
    // True when the same field keeps the focus with "a" still selected. When a removal takes that
    // field away, the caret goes to the end of the newly focused one.
    bool selectionKept;
};

TEST_F(QMREditorTableEditViewControllerTest, CommandsByButtonAndByShortcut)
{
    // A new row goes below the focused one and a new column to its right, so the focus stays at
    // row 1, column 0. After a removal the position is the same too, but another cell has moved
    // into it: "c" for the row, "b" for the column.
    const QList<CommandCase> cases = {
        {"add row", Controller::TagAddRow, Qt::Key_U, {{"h1", "h2"}, {"a", "b"}, {"", ""}, {"c", "d"}}, {4, 4}, {1, 0}, true},
        {"add column", Controller::TagAddCol, Qt::Key_I, {{"h1", "", "h2"}, {"a", "", "b"}, {"c", "", "d"}}, {4, 4, 4}, {1, 0}, true},
        {"remove row", Controller::TagRemoveRow, Qt::Key_BracketLeft, {{"h1", "h2"}, {"c", "d"}}, {4, 4}, {1, 0}, false},
        {"remove column", Controller::TagRemoveCol, Qt::Key_BracketRight, {{"h2"}, {"b"}, {"d"}}, {4}, {1, 0}, false},
        {"align left", Controller::TagAlignLeft, Qt::Key_J, {{"h1", "h2"}, {"a", "b"}, {"c", "d"}}, {0, 4}, {1, 0}, true},
        {"align centre", Controller::TagAlignCenter, Qt::Key_K, {{"h1", "h2"}, {"a", "b"}, {"c", "d"}}, {2, 4}, {1, 0}, true},
        {"align right", Controller::TagAlignRight, Qt::Key_L, {{"h1", "h2"}, {"a", "b"}, {"c", "d"}}, {1, 4}, {1, 0}, true},
    };
    for (const CommandCase &command : cases) {
        for (bool byKey : {false, true}) {
            SCOPED_TRACE(std::string(command.name) + (byKey ? " by key" : " by button"));
            // Opening again for each pass starts from the untouched table, so the button and the
            // shortcut are compared from the same state.
            fixture.open(kTable);
            editor().focusTextItem(fixture.cell(1, 0), {0, 1});
            if (byKey)
                QTest::keyClick(focused(), command.key, Qt::ControlModifier);
            else
                QTest::mouseClick(editor().buttonWithTag(command.tag), Qt::LeftButton);
            EXPECT_EQ(fixture.cellTexts(), command.cells);
            EXPECT_EQ(editor().dicTableAlignmentData().values(), command.alignments);
            // Alignment belongs to a column, so the header and body fields must each agree with
            // the controller's value for their column.
            for (const auto &row : editor().tableDataArr()) {
                for (int j = 0; j < row.size(); ++j)
                    EXPECT_EQ(row.at(j)->alignment(), command.alignments.value(j));
            }
            EXPECT_EQ(focusPosition(), command.focus);
            // Stops here on a null field, because the following checks dereference it.
            ASSERT_TRUE(focused());
            EXPECT_TRUE(focused()->hasFocus());
            const QTextCursor cursor = focused()->textCursor();
            if (command.selectionKept)
                EXPECT_EQ(std::make_pair(cursor.selectionStart(), cursor.selectionEnd()), std::make_pair(0, 1));
            else
                EXPECT_EQ(cursor.position(), focused()->stringValue().size());
            // The grid and its fields agree after every full layout.
            EXPECT_EQ(editor().tableWrapView()->dicWidthData().size(), command.cells.first().size());
            EXPECT_EQ(editor().tableWrapView()->dicHeightData().size(), command.cells.size());
        }
    }
}

TEST_F(QMREditorTableEditViewControllerTest, NextFieldRunsInRowOrderAndWrapsAround)
{
    fixture.open(kTable);
    // The empty braces pass no particular selection, as only the position matters here.
    editor().focusTextItem(fixture.cell(1, 1), {});
    QTest::mouseClick(editor().buttonWithTag(Controller::TagNextInput), Qt::LeftButton);
    EXPECT_EQ(focusPosition(), std::make_pair(2, 0));
    // The last cell of the last row is the end of the order, so the next step wraps to the
    // header's first cell.
    editor().focusTextItem(fixture.cell(2, 1), {});
    editor().callJSAction(Controller::TagNextInput);
    EXPECT_EQ(focusPosition(), std::make_pair(0, 0));
    QTest::keyClick(focused(), Qt::Key_Tab);
    EXPECT_EQ(focusPosition(), std::make_pair(0, 1));
    // Shift+Tab reaches a widget as Backtab. The first press goes from (0, 1) to (0, 0) and the
    // second wraps backwards to (2, 1).
    QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusPosition(), std::make_pair(2, 1));
}

TEST_F(QMREditorTableEditViewControllerTest, RemovingTheHeaderMakesTheNextRowTheHeader)
{
    fixture.open(kTable);
    // Opening focuses the header, so the shortcut removes row 0. The written text then has its
    // delimiter line below "a" and "b".
    QTest::keyClick(focused(), Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(fixture.cellTexts(), (QList<QStringList>{{"a", "b"}, {"c", "d"}}));
    EXPECT_EQ(focusPosition(), std::make_pair(0, 0));
    EXPECT_EQ(editor().fetchMarkdownTableString(), QStringLiteral("| a | b |\n|---|---|\n| c | d |"));
}

TEST_F(QMREditorTableEditViewControllerTest, RemovingTheLastRowOrColumnFocusesTheOneBefore)
{
    fixture.open(kTable);
    // Starts in the last row and column, where nothing can move into the gap. Removing the row
    // steps from (2, 1) to (1, 1), and removing the column then steps to (1, 0).
    editor().focusTextItem(fixture.cell(2, 1), {});
    editor().removeRow();
    EXPECT_EQ(focusPosition(), std::make_pair(1, 1));
    editor().removeCol();
    EXPECT_EQ(fixture.cellTexts(), (QList<QStringList>{{"h1"}, {"a"}}));
    EXPECT_EQ(focusPosition(), std::make_pair(1, 0));
}

TEST_F(QMREditorTableEditViewControllerTest, TheOnlyRowAndTheOnlyColumnStay)
{
    // A header without a body is a grid of one row, so the removal must leave it in place.
    fixture.open(QStringLiteral("| a | b |"));
    QTest::keyClick(focused(), Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(fixture.cellTexts(), (QList<QStringList>{{"a", "b"}}));

    fixture.open(QStringLiteral("| a |\n|---|\n| b |"));
    QTest::keyClick(focused(), Qt::Key_BracketRight, Qt::ControlModifier);
    EXPECT_EQ(fixture.cellTexts(), (QList<QStringList>{{"a"}, {"b"}}));
    EXPECT_EQ(focused(), fixture.cell(0, 0));
}

TEST_F(QMREditorTableEditViewControllerTest, CommandsWithoutAFocusedFieldDoNothing)
{
    fixture.open(kTable);
    // Opening gives the header the focus, so it has to be taken away to reach the state without a
    // focused field.
    fixture.cell(0, 0)->clearFocus();
    ASSERT_EQ(focused(), nullptr);
    for (int tag : {1, 2, 3, 4, 5, 6, 7, 8, 99})
        editor().callJSAction(tag);
    EXPECT_EQ(fixture.cellTexts(), (QList<QStringList>{{"h1", "h2"}, {"a", "b"}, {"c", "d"}}));
    EXPECT_EQ(editor().dicTableAlignmentData().values(), (QList<int>{4, 4}));
}

TEST_F(QMREditorTableEditViewControllerTest, ShortcutsNeedCtrlAlone)
{
    fixture.open(kTable);
    // These keys add a row and a column with Ctrl alone. With Shift or Alt held as well, the grid
    // must stay at three rows and two columns.
    QTest::keyClick(focused(), Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(focused(), Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(fixture.cellTexts().size(), 3);
    EXPECT_EQ(editor().tableDataArr().size(), 3);
    EXPECT_EQ(editor().tableDataArr().first().size(), 2);
    // Ctrl+Enter on the keypad inserts like Ctrl+Return.
    fixture.view->setPlainText(QString());
    // Replacing the text of the view must not take the focus from the grid, or the next key would
    // have no target.
    ASSERT_TRUE(focused());
    // Keypad keys carry the keypad modifier, so the test for Ctrl alone has to disregard it.
    QTest::keyClick(focused(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_TRUE(fixture.view->toPlainText().contains(QLatin1String("| a ")));
}

TEST_F(QMREditorTableEditViewControllerTest, TheFieldTakesItsShortcutsBeforeTheWindowsShortcuts)
{
    // Gives the window an action on the same key as the add row command. Qt offers a key to the
    // focused widget as a shortcut override before it triggers actions, and the field has to claim
    // it there.
    QAction menuItem(QStringLiteral("Underline"));
    menuItem.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    menuItem.setShortcutContext(Qt::WindowShortcut);
    fixture.view->addAction(&menuItem);
    QSignalSpy triggered(&menuItem, &QAction::triggered);
    fixture.open(kTable);
    QTest::keyClick(focused(), Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(triggered.count(), 0);
    // Four rows prove that the key reached the field and was not merely swallowed.
    EXPECT_EQ(editor().tableDataArr().size(), 4);
}

TEST_F(QMREditorTableEditViewControllerTest, EscapeAsksTheEditorToClose)
{
    fixture.open(kTable);
    QTest::keyClick(focused(), Qt::Key_Escape);
    EXPECT_EQ(fixture.host.closeCount, 1);
    EXPECT_FALSE(editor().view()->isVisible());
    // The grid is already hidden here, yet the button still passes its request on, so the host
    // counts a second one.
    QTest::mouseClick(editor().buttonWithTag(Controller::TagClose), Qt::LeftButton);
    EXPECT_EQ(fixture.host.closeCount, 2);
}

TEST_F(QMREditorTableEditViewControllerTest, TypingGrowsAndWrapsTheColumn)
{
    fixture.open(QString());
    // The pointer is used again after typing, so growing the column must resize the existing field
    // and not replace it.
    QMREditorTableCellInput *cell = fixture.cell(1, 1);
    editor().focusTextItem(cell, {});
    EXPECT_EQ(editor().dicWidthData().value(1), 84);
    QTest::keyClicks(cell, QStringLiteral("wider text"));
    const double grown = editor().dicWidthData().value(1);
    // The width follows the text between the minimum of 84 and the maximum of 160. Height stays at
    // 32 as long as the text fits on one line.
    EXPECT_GT(grown, 84);
    EXPECT_LT(grown, 160);
    // The stored width may be fractional while a widget's width is whole, hence the tolerance of
    // 1. The header field in the same column has to follow.
    EXPECT_NEAR(cell->width(), grown, 1);
    EXPECT_NEAR(fixture.cell(0, 1)->width(), grown, 1);
    EXPECT_EQ(editor().dicHeightData().value(1), 32);

    QTest::keyClicks(cell, QStringLiteral(" that goes on and on past the widest column"));
    // At the maximum of 160 the column stops growing and the text wraps, so from here on the row
    // gets higher instead.
    EXPECT_EQ(editor().dicWidthData().value(1), 160);
    EXPECT_GT(editor().dicHeightData().value(1), 32);
    EXPECT_NEAR(cell->height(), editor().dicHeightData().value(1), 1);
    // The neighbour moves along with the wider column: 2 + 84 + 160 puts it at x 246, and the grid
    // becomes 332 wide.
    EXPECT_EQ(fixture.cell(1, 2)->x(), 2 + 84 + 160);
    EXPECT_EQ(editor().tableWrapView()->width(), 2 + 84 + 160 + 84 + 2);
}

TEST_F(QMREditorTableEditViewControllerTest, InsertReplacesTheSelectedTableAsOneUndoStep)
{
    // The angle quotes mark the selection, which covers exactly the table, so inserting replaces
    // it and leaves the surrounding paragraphs alone.
    const QString original = QStringLiteral("before\n\n«") + kTable + QStringLiteral("»\n\nafter");
    setMarkedText(*fixture.view, original);
    QString posted;
    const void *sender = nullptr;
    // The callback writes to local variables by reference, so the observer is removed again before
    // they go out of scope.
    const auto token = fixture.center.addObserver(kQMRNeedToFocusTextViewNotification, nullptr,
                                                  [&](const velto::platform::Notification &notification) {
                                                      posted = notification.name;
                                                      sender = notification.sender;
                                                  });
    fixture.open(kTable);
    // The caret stands at the end of the header, so the cell becomes "h1x". That widens its column
    // to 3 and the delimiter to five dashes.
    QTest::keyClicks(focused(), QStringLiteral("x"));
    QTest::keyClick(focused(), Qt::Key_Return, Qt::ControlModifier);
    fixture.center.removeObserver(token);

    // The last bar of the expected text marks the caret, which ends up right behind the table.
    EXPECT_EQ(markedText(*fixture.view),
              QStringLiteral("before\n\n| h1x | h2 |\n|-----|----|\n| a   | b  |\n| c   | d  ||\n\nafter"));
    EXPECT_FALSE(editor().view()->isVisible());
    EXPECT_TRUE(fixture.view->hasFocus());
    EXPECT_EQ(fixture.host.highlightCount, 1);
    EXPECT_EQ(sender, &fixture.host);

    // A single undo has to bring back the old table together with its selection, so the
    // replacement must be one edit.
    fixture.view->undo();
    EXPECT_EQ(markedText(*fixture.view), original);
}

TEST_F(QMREditorTableEditViewControllerTest, InsertAtTheCaretSurroundsTheTableWithLineBreaks)
{
    // Here the bar marks the caret. With nothing selected, one line break goes before the table
    // and two after it, and the caret ends up behind them.
    setMarkedText(*fixture.view, QStringLiteral("text|"));
    fixture.open(QString());
    QTest::keyClicks(focused(), QStringLiteral("A"));
    QTest::mouseClick(editor().buttonWithTag(Controller::TagInsert), Qt::LeftButton);
    EXPECT_EQ(markedText(*fixture.view), QStringLiteral("text\n| A |  |  |\n|---|---|---|\n|   |  |  |\n\n|"));
}

TEST_F(QMREditorTableEditViewControllerTest, ARefusedInsertKeepsTheGridOpen)
{
    setMarkedText(*fixture.view, QStringLiteral("text|"));
    // A read-only view refuses the edit. The grid must then neither close nor lose its cells, as
    // they hold the user's only copy of the typed text.
    fixture.view->setReadOnly(true);
    fixture.open(QString());
    QTest::keyClicks(focused(), QStringLiteral("keep"));
    editor().insertMarkdown();
    EXPECT_EQ(fixture.view->toPlainText(), QStringLiteral("text"));
    EXPECT_TRUE(editor().view()->isVisible());
    EXPECT_EQ(fixture.cell(0, 0)->stringValue(), QStringLiteral("keep"));
}

TEST_F(QMREditorTableEditViewControllerTest, ANewTableClosedWithoutInsertingComesBackUntilInserted)
{
    fixture.open(QString());
    QTest::keyClicks(focused(), QStringLiteral("draft"));
    // Closing with Escape sets the new table aside as text, which cancelTableString returns.
    QTest::keyClick(focused(), Qt::Key_Escape);
    EXPECT_FALSE(editor().cancelTableString().isEmpty());

    fixture.open(QString());
    EXPECT_EQ(fixture.cellTexts(), (QList<QStringList>{{"draft", "", ""}, {"", "", ""}}));
    // The restored table still counts as new, so inserting it adds a table instead of replacing
    // one.
    EXPECT_TRUE(editor().isInsertNewTable());
    // Opening over a table of the text leaves the set-aside table alone.
    fixture.open(kTable);
    fixture.open(QString());
    EXPECT_EQ(fixture.cell(0, 0)->stringValue(), QStringLiteral("draft"));

    // Only inserting drops the set-aside table; the next opening then starts from the empty one
    // again.
    editor().insertMarkdown();
    EXPECT_TRUE(editor().cancelTableString().isEmpty());
    fixture.open(QString());
    EXPECT_EQ(fixture.cellTexts(), (QList<QStringList>{{"", "", ""}, {"", "", ""}}));
}

TEST_F(QMREditorTableEditViewControllerTest, ClearReplacesTheGridByTheDefaultTable)
{
    // Starts from three rows and two columns, so the result of two rows and three columns shows
    // that the grid is rebuilt and not just emptied.
    fixture.open(kTable);
    QTest::mouseClick(editor().buttonWithTag(Controller::TagClear), Qt::LeftButton);
    EXPECT_EQ(fixture.cellTexts(), (QList<QStringList>{{"", "", ""}, {"", "", ""}}));
    EXPECT_EQ(focused(), fixture.cell(0, 0));
}

TEST_F(QMREditorTableEditViewControllerTest, TheFormatCheckBoxAndTheSettingFollowEachOther)
{
    fixture.open(QStringLiteral("| a | bbb |\n|---|---|\n| cc | d |"));
    QCheckBox *box = editor().formatOutputCheckBox();
    EXPECT_EQ(box->text(), QStringLiteral("Table/FormatOutput"));
    EXPECT_TRUE(box->isChecked());
    // The click changes the stored preference, and the next text written follows it at once: three
    // dashes per column and no padding.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(fixture.preferences->isFormatTableOutput());
    EXPECT_EQ(editor().fetchMarkdownTableString(), QStringLiteral("| a | bbb |\n|---|---|\n| cc | d |"));

    // Now the change comes from the setting while the grid is open, and the box must follow. The
    // columns are 2 and 3 wide, which gives four and five dashes.
    fixture.preferences->setIsFormatTableOutput(true);
    EXPECT_TRUE(editor().prfsIsFormatTableOutput());
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(editor().fetchMarkdownTableString(), QStringLiteral("| a  | bbb |\n|----|-----|\n| cc | d   |"));
}

TEST_F(QMREditorTableEditViewControllerTest, DarkModeRestylesTheBubble)
{
    auto *bubble = dynamic_cast<QMRPopoverStyleView *>(editor().view());
    ASSERT_TRUE(bubble);
    // Dark comes first and light second, so the second pass also proves that the dark colours are
    // taken back.
    for (bool dark : {true, false}) {
        editor().setIsDarkMode(dark);
        EXPECT_EQ(editor().isDarkMode(), dark);
        EXPECT_EQ(bubble->bgColor(), dark ? QColor(Qt::black) : QColor(Qt::white));
        // Read anew in each pass, because a widget deletes its old effect when it is given another
        // one.
        auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(bubble->graphicsEffect());
        ASSERT_TRUE(shadow);
        EXPECT_EQ(shadow->offset(), QPointF(1, 4));
        EXPECT_EQ(shadow->blurRadius(), 4);
        EXPECT_EQ(shadow->color(), dark ? QColor(Qt::black) : QColor(Qt::gray));
    }
    EXPECT_TRUE(editor().documentURL().isLocalFile());
}

} // namespace
