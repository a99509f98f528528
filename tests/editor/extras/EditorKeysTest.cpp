/*
 * Sends real key presses and menu requests to an editor and compares the resulting text, menus,
 * caret line band and fonts with literal expectations. The picture tests go through
 * EditorExtrasHooks, a shared set of callbacks: one test installs a counter, another the editor's
 * own media feature, and the fixture resets the set after each test. Since pictures are recognised
 * by the highlighter in the background, these tests wait for its mark before they press a key.
 * Positions are character offsets into the short document texts.
 */
#include "editor/controller/EditorTestSupport.h"

#include "common/TestSupport.h"

#include "editor/extras/EditorExtrasHooks.h"
#include "editor/media/EditorInlineImages.h"
#include "editor/media/EditorTextViewMedia.h"
#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/Localization.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace velto::test;
namespace EP = velto::editor::EditingPrimitives;

namespace {

class EditorKeys : public EditorTest
{
protected:
    // The hooks outlive a test, and one test installs a lambda that refers to its own local
    // counter. Resetting them here keeps later code from calling into a finished test.
    void TearDown() override
    {
        EditorExtrasHooks::shared() = EditorExtrasHooks();
        EditorTest::TearDown();
    }

    static QString text(QMREditorVC &editor) { return editor.textView()->toPlainText(); }
    // The click is sent to the text view itself, so it takes the view's normal key handling path.
    static void key(QMREditorVC &editor, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::keyClick(editor.textView(), k, m);
    }
    // Waits until the highlighter has marked the image whose text ends at `end`.
    static bool waitForImageRun(QMREditorVC &editor, qsizetype end)
    {
        return waitFor([&] {
            // `end` is the position after the closing parenthesis, so the last character of the
            // image text is at end - 1.
            const auto run = editor.highlighter()->linkAt(end - 1);
            // The order matters: the run and then its link are tested before isImage is read
            // through them.
            return run && run->link && run->link->isImage;
        });
    }
};

} // namespace

TEST_F(EditorKeys, TabIndentsToTheNextStopOrIndentsAListItem)
{
    auto opened = openEditor("tab.md", "abcdef\n- item\n");
    QMREditorVC &editor = *opened.editor;
    // The caret is at column 6 and the next stop is at column 8, so Tab adds two spaces here, not
    // a full indent of four.
    setCaret(editor, 6);
    key(editor, Qt::Key_Tab);
    EXPECT_EQ(text(editor), QStringLiteral("abcdef  \n- item\n"));

    setCaret(editor, text(editor).indexOf(QStringLiteral("item")) + 4);
    key(editor, Qt::Key_Tab);
    // Section 1 is the second line. The test asks for some added indentation around an unchanged
    // "- item", without fixing its width or kind.
    const QString second = text(editor).section(QLatin1Char('\n'), 1, 1);
    EXPECT_NE(second, QStringLiteral("- item"));
    EXPECT_EQ(second.trimmed(), QStringLiteral("- item"));
}

TEST_F(EditorKeys, ReturnContinuesAndTheLineBreakCommandAddsNoMarker)
{
    // Return repeats the marker of a list or quote and counts a numbered list up, from "1." to
    // "2.". With Shift the same "- a" gets a bare line break, and plain text has no marker to
    // repeat.
    struct Case {
        const char *text;
        Qt::KeyboardModifiers modifiers;
        const char *expected;
    } cases[] = {
        {"- a", Qt::NoModifier, "- a\n- "},
        {"> quote", Qt::NoModifier, "> quote\n> "},
        {"1. one", Qt::NoModifier, "1. one\n2. "},
        {"- a", Qt::ShiftModifier, "- a\n"},
        {"plain", Qt::NoModifier, "plain\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        auto opened = openEditor("ret.md", c.text);
        // The text size is the position after the last character, so Return is pressed at the end
        // of the line.
        setCaret(*opened.editor, text(*opened.editor).size());
        key(*opened.editor, Qt::Key_Return, c.modifiers);
        EXPECT_EQ(text(*opened.editor), QString::fromUtf8(c.expected));
    }
}

TEST_F(EditorKeys, BackspaceRemovesAWholeInlinePictureInOneUndoStep)
{
    // Counts the calls that ask for picture views to be dropped. It is declared before the
    // editors, so it is still alive while they are destroyed.
    int removals = 0;
    EditorExtrasHooks::shared().removeImageViewsInRange = [&](QMREditorVC &, qsizetype, qsizetype) { ++removals; };
    const QString original = QStringLiteral("See ![p](a.png)\nnext\n");
    auto opened = openEditor("pic.md", original.toUtf8());
    QMREditorVC &editor = *opened.editor;
    // "See " takes 4 characters and "![p](a.png)" 11, so the picture ends at 15.
    const qsizetype end = original.indexOf(QLatin1Char(')')) + 1;
    // Before the highlighter has marked the image, Backspace has no picture to recognise.
    ASSERT_TRUE(waitForImageRun(editor, end));

    setCaret(editor, end);
    key(editor, Qt::Key_Backspace);
    EXPECT_EQ(text(editor), QStringLiteral("See \nnext\n"));
    EXPECT_EQ(removals, 1);
    // One undo must bring back all 11 characters, so the removal has to be a single edit.
    editor.textView()->undo();
    EXPECT_EQ(text(editor), original);

    // Two characters selected over the picture's end: only they go, the views are dropped.
    auto fresh = openEditor("pic2.md", original.toUtf8());
    ASSERT_TRUE(waitForImageRun(*fresh.editor, end));
    // Selects {13, 2}, the characters "g)". An explicit selection takes precedence over removing
    // the whole picture.
    EP::setSelectedRange(*fresh.editor->textView(), {end - 2, 2});
    key(*fresh.editor, Qt::Key_Backspace);
    EXPECT_EQ(text(*fresh.editor), QStringLiteral("See ![p](a.pn\nnext\n"));
    // The counter is shared by both editors, so the second removal brings it to 2.
    EXPECT_EQ(removals, 2);
}

TEST_F(EditorKeys, RealPictureGetsTheImageMenuAndBackspaceDropsItsView)
{
    // The editor's own media feature behind the hooks, with a picture file beside the document.
    EditorExtrasHooks::shared() = EditorExtrasHooks::media();
    // The file is written before the document opens, so it is there when the picture is looked up.
    // A new QImage has uninitialised pixels, hence the fill.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(path(QStringLiteral("a.png"))));
    const QString original = QStringLiteral("See ![p](a.png)\nnext\n");
    auto opened = openEditor("real.md", original.toUtf8());
    QMREditorVC &editor = *opened.editor;
    EditorInlineImages &images = editor.textView()->media()->inlineImages();
    const qsizetype end = original.indexOf(QLatin1Char(')')) + 1;
    ASSERT_TRUE(waitForImageRun(editor, end));
    // The highlighter's mark comes first and the picture's view may follow later, so it gets its
    // own wait. The view is looked up at the position after the closing parenthesis.
    ASSERT_TRUE(waitFor([&] { return images.attachmentCellAtIndex(end) != nullptr; }));

    // The context menu over the picture's text is the picture's own menu.
    std::unique_ptr<QMenu> menu(editor.textView()->contextMenuForIndex(end - 2));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), velto::platform::localizedString("Image Menu"));
    // Elsewhere the normal menu shows.
    std::unique_ptr<QMenu> normal(editor.textView()->contextMenuForIndex(1));
    ASSERT_TRUE(normal);
    EXPECT_NE(normal->title(), velto::platform::localizedString("Image Menu"));

    // Backspace takes the whole picture and its view; undo brings the text back.
    setCaret(editor, end);
    key(editor, Qt::Key_Backspace);
    EXPECT_EQ(text(editor), QStringLiteral("See \nnext\n"));
    // The text alone would not show a view left behind, so the lookup is repeated at the old
    // position.
    EXPECT_EQ(images.attachmentCellAtIndex(end), nullptr);
    editor.textView()->undo();
    EXPECT_EQ(text(editor), original);
}

TEST_F(EditorKeys, BackspaceOverIndentationGoesBackToTheTabStop)
{
    auto opened = openEditor("ind.md", "      x\n");
    setCaret(*opened.editor, 6);
    key(*opened.editor, Qt::Key_Backspace);
    // Six spaces shrink to the stop at 4, and the next press removes those four at once.
    EXPECT_EQ(text(*opened.editor), QStringLiteral("    x\n"));
    key(*opened.editor, Qt::Key_Backspace);
    EXPECT_EQ(text(*opened.editor), QStringLiteral("x\n"));
    // At the very start the default does nothing.
    key(*opened.editor, Qt::Key_Backspace);
    EXPECT_EQ(text(*opened.editor), QStringLiteral("x\n"));
}

TEST_F(EditorKeys, ContextMenuItemsFollowTheSpellingGroup)
{
    auto opened = openEditor("menu.md", "Helo world\n");
    QMREditorVC &editor = *opened.editor;
    // Turns a menu into a list of strings, with "-" for a separator, so that order and grouping
    // can be compared in one step.
    const auto titles = [](QMenu *menu) {
        QStringList out;
        for (QAction *a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };

    QMenu spelling;
    // The object name and the visible text are the same string, so the expected list can show
    // where these actions end up.
    for (const char *name : {"changeSpellingFromMenu:", "ignoreSpellingFromMenu:", "learnSpellingFromMenu:"})
        spelling.addAction(QString::fromLatin1(name))->setObjectName(QString::fromLatin1(name));
    spelling.addAction(QStringLiteral("Cut"));
    // The proposed menu is changed in place and the same pointer comes back. The editor's items go
    // between the spelling group and "Cut".
    ASSERT_EQ(editor.textViewMenuForEvent(editor.textView(), &spelling, 1), &spelling);
    EXPECT_EQ(titles(&spelling), (QStringList{"changeSpellingFromMenu:", "ignoreSpellingFromMenu:", "learnSpellingFromMenu:", "-",
                                              "Copy HTML", "-", "Insert whitespace between CJK (Chinese, Japanese, Korean)", "-",
                                              "Cut"}));

    QMenu plain;
    plain.addAction(QStringLiteral("Cut"));
    // Selects "Helo". Without a spelling group the editor's items come first.
    EP::setSelectedRange(*editor.textView(), {0, 4});
    editor.textViewMenuForEvent(editor.textView(), &plain, 1);
    QStringList got = titles(&plain);
    ASSERT_GE(got.size(), 6);
    EXPECT_EQ(got.mid(0, 4), (QStringList{"Copy HTML", "-", "Insert whitespace between CJK (Chinese, Japanese, Korean)", "-"}));
    // With a selection the word-count item follows, then the proposed items.
    EXPECT_EQ(got.mid(5), (QStringList{"-", "Cut"}));

    // At or past the end of the text there is no menu, also in an empty document.
    QMenu past;
    // "Helo world" and its line break make 11 characters, so 11 is the first index past the text.
    // In the empty document that is already index 0.
    EXPECT_EQ(editor.textViewMenuForEvent(editor.textView(), &past, 11), nullptr);
    auto empty = openEditor("empty.md", "");
    QMenu *none = empty.editor->textView()->contextMenuForIndex(0);
    EXPECT_EQ(none, nullptr);
    // Deleting null does nothing; this frees the menu if the expectation above fails.
    delete none;
}

TEST_F(EditorKeys, CurrentLineBandCoversTheCaretLine)
{
    auto opened = openEditor("band.md", "one\ntwo\nthree\n");
    QMREditorVC &editor = *opened.editor;
    editor.prfs().setChangeCurrentLineBGColor(true);
    settle();
    // Position 5 is inside "two", the second line, so a band left on the first line would fail the
    // comparison of the tops.
    setCaret(editor, 5);
    QTest::keyClicks(editor.textView(), QStringLiteral("x")); // the document is ready for editing
    editor.highlightCurrentLine();
    const QRect band = editor.textView()->highlightLineRect();
    QTextCursor caret = editor.textView()->textCursor();
    EXPECT_EQ(band.x(), 0);
    EXPECT_EQ(band.top(), editor.textView()->cursorRect(caret).top());
    EXPECT_EQ(band.width(), editor.textView()->viewport()->width());
    // The minimum line height is a lower bound; a taller line may give a taller band.
    EXPECT_GE(band.height(), int(editor.editorMinLineHeight()));

    editor.prfs().setChangeCurrentLineBGColor(false);
    settle();
    // Turning the preference off must clear the stored rectangle, not just stop updating it.
    EXPECT_TRUE(editor.textView()->highlightLineRect().isNull());
}

TEST_F(EditorKeys, FontSizeHasAFloorButNoCeilingAndEveryEditorFollows)
{
    auto first = openEditor("f1.md", "a\n");
    auto second = openEditor("f2.md", "b\n");
    MyPreferences &prfs = first.editor->prfs();
    QFont font = prfs.editorFont();
    // One step above the floor: the first decrease reaches 8 and the second has no effect.
    font.setPointSizeF(9);
    prfs.setEditorFont(font);
    first.editor->smallerEditorTextFontSize();
    EXPECT_EQ(prfs.editorFont().pointSizeF(), 8);
    first.editor->smallerEditorTextFontSize();
    EXPECT_EQ(prfs.editorFont().pointSizeF(), 8);
    // The local font is reused with a large size; one increase takes 72 to 73, so the size is not
    // capped there.
    font.setPointSizeF(72);
    prfs.setEditorFont(font);
    first.editor->biggerEditorTextFontSize();
    EXPECT_EQ(prfs.editorFont().pointSizeF(), 73);
    first.editor->resetEditorTextFontSize();
    EXPECT_EQ(prfs.editorFont().pointSizeF(), 16);
    // The preference changes at once, while the views are checked after pending work has run. The
    // second editor was not touched directly and must show the same size.
    settle();
    EXPECT_EQ(first.editor->textView()->font().pointSizeF(), 16);
    EXPECT_EQ(second.editor->textView()->font().pointSizeF(), 16);
}
