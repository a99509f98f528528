/*
 * Drives a shown editor text view with simulated keys, input method events and direct calls, then
 * checks its text, selection, signals, layout and stored settings. Most checks write the expected
 * text with the caret or selection marked in it, and signal spies count what the view announces.
 * Loading marked text replaces the whole document and its undo history, so an undo check after it
 * sees only the edits made since. The tests at the end use long texts to check wrapping,
 * renumbering and line positions against values computed separately.
 */
#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/EditorDocumentLayout.h"
#include "editor/textview/EditorFindBar.h"
#include "editor/textview/EditorTextViewSupport.h"
#include "editor/textview/LinkImageDialog.h"
#include "editor/textview/SpellChecker.h"
#include "platform/DateFormatter.h"
#include "common/TestSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

using velto::test::markedText;
using velto::test::setMarkedText;
using velto::test::TextViewFixture;
namespace primitives = velto::editor::EditingPrimitives;

namespace {

// Google Test creates a new instance for each test, so every test starts with its own temporary
// settings store and its own view, and no switch or text carries over from one test to the next.
class QMREditorTextViewTest : public ::testing::Test
{
protected:
    QMREditorTextView &view() { return *fixture.view; }
    TextViewFixture fixture;
};

TEST_F(QMREditorTextViewTest, TypedInsertionsAreUndoneOneByOneOnlyWhenAsked)
{
    // The mode is set before the text is loaded, so the typing that follows is recorded entirely
    // under it. With it on, one undo takes back just the "c" and leaves "ab".
    view().setUndoRedoByCharactor(true);
    view().setPlainText(QString());
    QTest::keyClicks(&view(), QStringLiteral("abc"));
    ASSERT_EQ(view().toPlainText(), QStringLiteral("abc"));
    QTest::keySequence(&view(), QKeySequence::Undo);
    EXPECT_EQ(markedText(view()), QStringLiteral("ab|"));

    view().setUndoRedoByCharactor(false);
    view().setPlainText(QString());
    QTest::keyClicks(&view(), QStringLiteral("abc"));
    // With the mode off, the three adjacent insertions form one undo step, so a single undo
    // empties the text.
    view().undo();
    EXPECT_EQ(markedText(view()), QStringLiteral("|"));
}

TEST_F(QMREditorTextViewTest, ShiftTabUnindentsAndNeverInsertsATab)
{
    // One level is a tab or up to four spaces: six spaces before the "a" become two. A line
    // without indentation, or an empty one, stays as it is. The first pair fixes the element type,
    // which is why the others can be bare braces.
    for (const auto &[before, after] : {std::pair{"a|", "a|"}, {"\ta|", "a|"}, {"      a|", "  a|"}, {"|", "|"}}) {
        setMarkedText(view(), QString::fromUtf8(before));
        // Qt reports Shift+Tab as its own key, Key_Backtab, and not as Key_Tab with a modifier.
        QTest::keyClick(&view(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(markedText(view()), QString::fromUtf8(after)) << before;
    }
}

TEST_F(QMREditorTextViewTest, WithoutDelegateKeysDoThePlainDefaults)
{
    // Without the key rules Return does not continue the "- " list, Tab puts in a real tab
    // character, and Backspace takes back that one character.
    view().setDelegate(nullptr);
    setMarkedText(view(), QStringLiteral("- a|"));
    QTest::keyClick(&view(), Qt::Key_Return);
    QTest::keyClick(&view(), Qt::Key_Tab);
    EXPECT_EQ(markedText(view()), QStringLiteral("- a\n\t|"));
    QTest::keyClick(&view(), Qt::Key_Backspace);
    EXPECT_EQ(markedText(view()), QStringLiteral("- a\n|"));
}

TEST_F(QMREditorTextViewTest, BackspaceRemovesAWholeGrapheme)
{
    // Each of these is one visible character made of two UTF-16 units, so removing a single unit
    // would leave half of it behind.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("e\u0301|"), QStringLiteral("|")},                       // letter with a combining mark
        {QStringLiteral("a") + QString::fromUtf8("😀") + u'|', QStringLiteral("a|")}, // surrogate pair
        {QStringLiteral("1. e\u0301|"), QStringLiteral("1. |")},                 // inside a numbered item
    };
    for (const auto &[before, after] : cases) {
        setMarkedText(view(), before);
        QTest::keyClick(&view(), Qt::Key_Backspace);
        EXPECT_EQ(markedText(view()), after);
    }
    // With nothing before the caret the key must change nothing, and it must not leave an empty
    // undo step either.
    setMarkedText(view(), QStringLiteral("|abc"));
    QTest::keyClick(&view(), Qt::Key_Backspace);
    EXPECT_EQ(markedText(view()), QStringLiteral("|abc"));
    EXPECT_FALSE(view().document()->isUndoAvailable());
}

// Counts the keys handed over while an input method composes.
class CountingRules : public velto::test::EditorKeyRules
{
public:
    // Counts the command and passes it on to the inherited rules, so the keys still do their usual
    // work while being counted.
    bool doCommandBySelector(QMREditorTextView *textView, const QString &selector) override
    {
        ++commands;
        return EditorKeyRules::doCommandBySelector(textView, selector);
    }
    int commands = 0;
};

TEST_F(QMREditorTextViewTest, ComposingInputMethodIsLeftAlone)
{
    CountingRules rules;
    view().setDelegate(&rules);
    setMarkedText(view(), QStringLiteral("- a|"));
    // The composed "ni" is preedit text: the view shows it, but it is not in the document, so the
    // text read back is still "- a".
    QInputMethodEvent composing(QStringLiteral("ni"), {});
    QCoreApplication::sendEvent(&view(), &composing);
    EXPECT_TRUE(primitives::qmr_hasMarkedText(view()));
    EXPECT_EQ(primitives::text(view()), QStringLiteral("- a"));

    // An event with a commit string and no preedit text ends the composition and puts the
    // committed character into the document.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QCoreApplication::sendEvent(&view(), &commit);
    EXPECT_FALSE(primitives::qmr_hasMarkedText(view()));
    EXPECT_EQ(markedText(view()), QStringLiteral("- a你|"));

    // Keys that reach the view while the input method composes are not the editor's commands.
    QCoreApplication::sendEvent(&view(), &composing);
    QTest::keyClick(&view(), Qt::Key_Return);
    QTest::keyClick(&view(), Qt::Key_Tab);
    QTest::keyClick(&view(), Qt::Key_Backspace);
    // None of the three keys reached the delegate, and below the composition is still open and the
    // document unchanged.
    EXPECT_EQ(rules.commands, 0);
    EXPECT_TRUE(primitives::qmr_hasMarkedText(view()));
    EXPECT_EQ(markedText(view()), QStringLiteral("- a你|"));
}

// The two halves pin the limit from both sides: replacing 8 characters sends no request, replacing
// 9 sends one that carries the whole replaced range.
TEST_F(QMREditorTextViewTest, ReplacingNineCharactersAsksToDropPictureViews)
{
    QSignalSpy drops(&view(), &QMREditorTextView::pictureViewsShouldBeRemovedInRange);
    QSignalSpy changes(&view(), &QMREditorTextView::textDidChange);
    setMarkedText(view(), QStringLiteral("«12345678»9"));
    QTest::keyClick(&view(), Qt::Key_X);
    EXPECT_EQ(drops.count(), 0);
    // The range counts in the text before the edit, so it covers the 8 replaced characters and not
    // the single "x" that took their place.
    EXPECT_EQ(view().oldEditedRange(), (QMREditorTextView::TextRange{0, 8}));
    setMarkedText(view(), QStringLiteral("«123456789»"));
    QTest::keyClick(&view(), Qt::Key_X);
    ASSERT_EQ(drops.count(), 1);
    EXPECT_EQ(drops.at(0).at(0).value<QMREditorTextView::TextRange>(), (QMREditorTextView::TextRange{0, 9}));
    // One announcement for each key press; the two loads of marked text add none.
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(QMREditorTextViewTest, EditsOfThePlainTextEditAreAnnouncedButLoadingIsNot)
{
    QSignalSpy changes(&view(), &QMREditorTextView::textDidChange);
    QSignalSpy drops(&view(), &QMREditorTextView::pictureViewsShouldBeRemovedInRange);
    view().setPlainText(QStringLiteral("abcdefghijkl"));
    EXPECT_EQ(changes.count(), 0);

    // The caret stands after "a", so Delete removes the "b" at location 1, which gives the old
    // range {1, 1}.
    primitives::setSelectedRange(view(), {1, 0});
    QTest::keyClick(&view(), Qt::Key_Delete);
    EXPECT_EQ(primitives::text(view()), QStringLiteral("acdefghijkl"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(view().oldEditedRange(), (QMREditorTextView::TextRange{1, 1}));

    // The first 10 of the 11 remaining characters are cut, leaving "l". That is long enough for
    // the request to drop pictures as well.
    primitives::setSelectedRange(view(), {0, 10});
    QTest::keySequence(&view(), QKeySequence::Cut);
    EXPECT_EQ(primitives::text(view()), QStringLiteral("l"));
    EXPECT_EQ(changes.count(), 2);
    ASSERT_EQ(drops.count(), 1);
    EXPECT_EQ(drops.at(0).at(0).value<QMREditorTextView::TextRange>(), (QMREditorTextView::TextRange{0, 10}));

    // Undo changes the text too, so it is announced like any other edit.
    view().undo();
    EXPECT_EQ(primitives::text(view()), QStringLiteral("acdefghijkl"));
    EXPECT_EQ(changes.count(), 3);

    // A refused key must not be announced, so the count stays at 3.
    view().setReadOnly(true);
    QTest::keyClick(&view(), Qt::Key_Delete);
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(QMREditorTextViewTest, AnotherDocumentGetsTheEditorLayoutAndIsWatched)
{
    // The document lives on the test's stack, while the fixture's view outlives the test body.
    // That is why the view is moved to another document at the end.
    QTextDocument shared;
    shared.setPlainText(QStringLiteral("- a"));
    view().setTextDocument(&shared);
    // Attaching the document gives it the editor's layout in place of the one it had.
    EXPECT_EQ(shared.documentLayout(), static_cast<QAbstractTextDocumentLayout *>(view().editorLayout()));
    QSignalSpy changes(&view(), &QMREditorTextView::textDidChange);
    primitives::setSelectedRange(view(), {3, 0});
    // Return continues the list in the new document, which shows that the key rules and the change
    // signal follow the view to it.
    QTest::keyClick(&view(), Qt::Key_Return);
    EXPECT_EQ(shared.toPlainText(), QStringLiteral("- a\n- "));
    EXPECT_GE(changes.count(), 1);
    QMREditorTextView second(*fixture.preferences);
    second.setTextDocument(&shared);
    // A second view on the same document takes over the layout already there. Installing another
    // one would pull the layout out from under the first view.
    EXPECT_EQ(second.editorLayout(), view().editorLayout());
    // The replacement documents are children of their views and are deleted with them.
    second.setTextDocument(new QTextDocument(&second));
    view().setTextDocument(new QTextDocument(&view())); // `shared` goes before the view
}

TEST_F(QMREditorTextViewTest, ACommandIsAnnouncedOnceWithAllItsChanges)
{
    QSignalSpy changes(&view(), &QMREditorTextView::textDidChange);
    // Return on the first item adds an item and renumbers the two below it, so a single key press
    // makes several separate changes to the document.
    setMarkedText(view(), QStringLiteral("1. a|\n2. b\n3. c"));
    QTest::keyClick(&view(), Qt::Key_Return);
    ASSERT_EQ(primitives::text(view()), QStringLiteral("1. a\n2. \n3. b\n4. c"));
    EXPECT_EQ(changes.count(), 1);
    // From the line break to the last rewritten number.
    EXPECT_EQ(view().oldEditedRange().location, 4);
    EXPECT_GE(view().oldEditedRange().end(), 14);

    changes.clear();
    // After Return the caret is at 8, behind "2. ". The "x" goes in at 8 and the "y" at 9, each
    // announced by itself, and the last range is {9, 0} because typing replaces nothing.
    QTest::keyClicks(&view(), QStringLiteral("xy"));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(view().oldEditedRange(), (QMREditorTextView::TextRange{9, 0}));
}

TEST_F(QMREditorTextViewTest, InsertTextReplacesTheSelection)
{
    setMarkedText(view(), QStringLiteral("a«bc»d"));
    view().qmr_insertTextToCurrentSelectRange(QStringLiteral("XYZ"));
    EXPECT_EQ(markedText(view()), QStringLiteral("aXYZ|d"));
    // The old range is the replaced "bc", location 1 and length 2, whatever the length of the new
    // text.
    EXPECT_EQ(view().oldEditedRange(), (QMREditorTextView::TextRange{1, 2}));
}

TEST_F(QMREditorTextViewTest, ReadOnlyViewRefusesEveryCommandWithoutAnUndoEntry)
{
    const int tags[] = {11001, 11002, 11003, 11004, 11005, 11006, 11007, 11008, 11009, 11010, 11011, 11015,
                        11018, 11019, 11020, 11022, 11023, 11024, 11025, 11026, 11027, 11028, 11029, 11030,
                        11051, 11052, 12018, 3010};
    // Only edits by the user or by commands are refused. The loads inside the loop still work on a
    // read-only view, which gives each tag the same starting text.
    view().setReadOnly(true);
    for (int tag : tags) {
        // The selection spans a numbered item and an indented line, so commands that work on whole
        // lines would have something to change here.
        setMarkedText(view(), QStringLiteral("1. «a\n    b»"));
        // The result says that the tag is known, not that anything changed; a read-only view still
        // answers true. Unknown tags answer false, as UnknownTagIsNotACommand checks.
        EXPECT_TRUE(view().performCommandWithTag(tag));
        EXPECT_EQ(markedText(view()), QStringLiteral("1. «a\n    b»")) << tag;
        EXPECT_FALSE(view().document()->isUndoAvailable()) << tag;
    }
    setMarkedText(view(), QStringLiteral("- a|"));
    // These calls do not go through a tag, so each has to refuse by itself, as does the Return key
    // handled by the delegate.
    view().toggleTaskCheckOrUncheck();
    view().insertEntity(QStringLiteral("&lt;"));
    view().insertImageOrLink(false, {0, 0}, QStringLiteral("x"), QStringLiteral("y"));
    QTest::keyClick(&view(), Qt::Key_Return);
    EXPECT_EQ(markedText(view()), QStringLiteral("- a|"));
    EXPECT_FALSE(view().document()->isUndoAvailable());
    EXPECT_TRUE(view().findChildren<LinkImageDialog *>().isEmpty());
    // On an editable view this opens the link dialog. Here it must not open, since its result
    // could not be inserted.
    view().toggleLink();
    EXPECT_TRUE(view().findChildren<LinkImageDialog *>().isEmpty());
}

TEST_F(QMREditorTextViewTest, EntityCommandsReplaceTheSelection)
{
    for (const char *entity : {"&amp;", "&lt;", "&gt;", "&nbsp;", "&quot;", "&#39;", "&emsp;", "&ensp;"}) {
        setMarkedText(view(), QStringLiteral("a«b»c"));
        // The entity goes in as literal text and is not turned into the character it stands for.
        view().insertEntity(QString::fromLatin1(entity));
        EXPECT_EQ(markedText(view()), QStringLiteral("a%1|c").arg(QString::fromLatin1(entity)));
        // Removing the selection and inserting the entity are one undo step, which also brings the
        // selection back.
        view().undo();
        EXPECT_EQ(markedText(view()), QStringLiteral("a«b»c"));
    }
}

TEST_F(QMREditorTextViewTest, UnknownTagIsNotACommand)
{
    EXPECT_FALSE(view().performCommandWithTag(11014));
    EXPECT_FALSE(view().performCommandWithTag(0));
}

TEST_F(QMREditorTextViewTest, DateCommandsInsertTheLocaleStyles)
{
    using Style = velto::platform::DateFormatter::Style;
    setMarkedText(view(), QStringLiteral("|"));
    ASSERT_TRUE(view().performCommandWithTag(11028));
    // The expected text is the locale's medium date without a time, built by the same formatter
    // class the application offers.
    EXPECT_EQ(primitives::text(view()),
              velto::platform::DateFormatter(Style::Medium, Style::None).format(QDateTime::currentDateTime()));
    view().undo();
    EXPECT_EQ(markedText(view()), QStringLiteral("|"));

    for (int tag : {11029, 12018}) {
        setMarkedText(view(), QStringLiteral("|"));
        ASSERT_TRUE(view().performCommandWithTag(tag));
        // For these tags only the presence of some text is checked, as its exact form depends on
        // the locale and the time.
        EXPECT_FALSE(primitives::text(view()).isEmpty()) << tag;
    }
    setMarkedText(view(), QStringLiteral("|"));
    view().insertCurrentDateQuickNoteFormater();
    // Checks the shape and not the value: a year, month and day joined by hyphens, a time with
    // seconds, then one more word without spaces.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\S+$"))
                    .match(primitives::text(view()))
                    .hasMatch())
        << primitives::text(view()).toStdString();
}

TEST_F(QMREditorTextViewTest, LinkDialogFillsTitleFromSelectionAndInsertsOnOk)
{
    setMarkedText(view(), QStringLiteral("see «logo» here"));
    // The dialog is window modal but does not block: the call returns at once, and the test finds
    // the dialog among the view's children and fills it in.
    view().toggleImage();
    auto *dialog = view().findChild<LinkImageDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleField()->text(), QStringLiteral("logo"));
    EXPECT_EQ(dialog->addressField()->placeholderText(), QStringLiteral("Image URL"));
    EXPECT_EQ(dialog->addressField()->size(), QSize(280, 44));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // The space in the address must come out as %20, since a plain space would end the address in
    // Markdown.
    dialog->addressField()->setText(QStringLiteral("a b.png"));
    dialog->accept();
    // The markup replaces the selection and a line break follows it, so the caret starts a new
    // line and the rest, " here", keeps its leading space.
    EXPECT_EQ(markedText(view()), QStringLiteral("see ![logo](a%20b.png)\n| here"));
    view().undo();
    EXPECT_EQ(markedText(view()), QStringLiteral("see «logo» here"));

    view().toggleLink();
    ASSERT_TRUE(velto::test::waitFor([&] { return view().findChild<LinkImageDialog *>() != nullptr; }));
    // The last dialog found is taken, so that an earlier one still attached to the view is not
    // mistaken for the new one.
    dialog = view().findChildren<LinkImageDialog *>().last();
    EXPECT_EQ(dialog->addressField()->placeholderText(), QStringLiteral("Link URL"));
    dialog->addressField()->setText(QStringLiteral("x"));
    // Cancelling discards the typed address and leaves both text and selection as they were.
    dialog->reject();
    EXPECT_EQ(markedText(view()), QStringLiteral("see «logo» here"));
}

// Without a theme colour the band is derived from the background and stays close to it: black is
// lifted to 0.09, white lowered to 0.97, middle grey raised to 0.53. Pure red shows that each
// channel is handled on its own value, with 1 becoming 0.97 and 0 becoming 0.03.
TEST_F(QMREditorTextViewTest, CurrentLineColourFollowsTheBackgroundUnlessTheThemeNamesOne)
{
    struct Case {
        QColor background;
        double red, green, blue;
    };
    const Case cases[] = {
        {QColor::fromRgbF(0, 0, 0), 0.09, 0.09, 0.09},
        {QColor::fromRgbF(1, 1, 1), 0.97, 0.97, 0.97},
        {QColor::fromRgbF(1, 0, 0), 0.97, 0.03, 0.03},
        {QColor::fromRgbF(0.5, 0.5, 0.5), 0.53, 0.53, 0.53},
    };
    for (const Case &c : cases) {
        view().setBackgroundColor(c.background);
        const QColor band = view().lineHighlightColor();
        // The small tolerance leaves room for the rounding of colour components, yet still tells
        // 0.03 from 0.09.
        EXPECT_NEAR(band.redF(), c.red, 0.005) << c.background.name().toStdString();
        EXPECT_NEAR(band.greenF(), c.green, 0.005);
        EXPECT_NEAR(band.blueF(), c.blue, 0.005);
    }
    // Once a colour is set it wins over every background, including those that gave different
    // bands above.
    view().setCurrentLineBgColor(QColor(10, 200, 30));
    for (const Case &c : cases) {
        view().setBackgroundColor(c.background);
        EXPECT_EQ(view().lineHighlightColor(), QColor(10, 200, 30));
    }
}

TEST_F(QMREditorTextViewTest, BandIsPaintedUnderTheText)
{
    view().setBackgroundColor(Qt::white);
    view().setCurrentLineBgColor(QColor(255, 0, 0));
    // An empty text keeps glyphs away from the sampled pixels.
    view().setPlainText(QString());
    // The band covers rows 100 to 119, so the pixel at y 110 lies inside it and the one at y 150
    // below it.
    view().setHighlightLineRect(QRect(0, 100, 200, 20));
    const QImage painted = view().viewport()->grab().toImage();
    EXPECT_EQ(painted.pixelColor(50, 110), QColor(255, 0, 0));
    EXPECT_EQ(painted.pixelColor(50, 150), QColor(Qt::white));
    // An empty rectangle takes the band away, and the same pixel shows the background again.
    view().setHighlightLineRect(QRect());
    EXPECT_EQ(view().viewport()->grab().toImage().pixelColor(50, 110), QColor(Qt::white));
}

TEST_F(QMREditorTextViewTest, SwitchesAreRememberedForNewViews)
{
    using Toggle = void (QMREditorTextView::*)();
    using Read = bool (QMREditorTextView::*)() const;
    using Stored = bool (MyPreferences::*)() const;
    // Each row ties a toggle to the two places where its effect must show: the view's own state
    // and the stored preference.
    const std::tuple<Toggle, Read, Stored> switches[] = {
        {&QMREditorTextView::toggleContinuousSpellChecking, &QMREditorTextView::isContinuousSpellCheckingEnabled,
         &MyPreferences::isContinuousSpellCheckingEnabled},
        {&QMREditorTextView::toggleGrammarChecking, &QMREditorTextView::isGrammarCheckingEnabled,
         &MyPreferences::isGrammarCheckingEnabled},
        {&QMREditorTextView::toggleAutomaticSpellingCorrection,
         &QMREditorTextView::isAutomaticSpellingCorrectionEnabled,
         &MyPreferences::isAutomaticSpellingCorrectionEnabled},
        {&QMREditorTextView::toggleAutomaticTextReplacement, &QMREditorTextView::isAutomaticTextReplacementEnabled,
         &MyPreferences::isAutomaticTextReplacement},
        {&QMREditorTextView::toggleAutomaticDashSubstitution, &QMREditorTextView::isAutomaticDashSubstitutionEnabled,
         &MyPreferences::isAutomaticDashSubstitution},
        {&QMREditorTextView::toggleAutomaticQuoteSubstitution,
         &QMREditorTextView::isAutomaticQuoteSubstitutionEnabled, &MyPreferences::isAutomaticQuoteSubstitution},
    };
    for (const auto &[toggle, read, stored] : switches) {
        // The store is new, so every switch starts off in both places, and one toggle must turn
        // both on.
        EXPECT_FALSE((view().*read)());
        EXPECT_FALSE((*fixture.preferences.*stored)());
        (view().*toggle)();
        EXPECT_TRUE((view().*read)());
        EXPECT_TRUE((*fixture.preferences.*stored)());
    }
    QMREditorTextView second(*fixture.preferences);
    // A view built later takes the stored switches over through this call, and the test reads them
    // only after it.
    second.applySwitchesFromPreferences();
    for (const auto &[toggle, read, stored] : switches)
        EXPECT_TRUE((second.*read)());
    (second.*std::get<0>(switches[4]))();
    EXPECT_FALSE(fixture.preferences->isAutomaticDashSubstitution());
}

TEST_F(QMREditorTextViewTest, SmartDashesAndQuotesApplyToTypedTextWhenOn)
{
    // Both substitutions are off by default, so hyphens and straight quotes stay as typed.
    setMarkedText(view(), QStringLiteral("|"));
    QTest::keyClicks(&view(), QStringLiteral("a--\"b\" 'c'"));
    EXPECT_EQ(primitives::text(view()), QStringLiteral("a--\"b\" 'c'"));

    view().setAutomaticDashSubstitutionEnabled(true);
    view().setAutomaticQuoteSubstitutionEnabled(true);
    setMarkedText(view(), QStringLiteral("|"));
    // The character before a quote decides its direction: after the dash or a space it opens,
    // after a letter it closes. The apostrophe in "it's" follows a letter and so takes the closing
    // form.
    QTest::keyClicks(&view(), QStringLiteral("a--\"b\" 'c' it's"));
    EXPECT_EQ(primitives::text(view()), QString::fromUtf8("a—“b” ‘c’ it’s"));
}

TEST_F(QMREditorTextViewTest, MisspeltWordsAreUnderlinedAndSuggested)
{
    // The checks need a real dictionary, so on a machine without one the test is skipped and does
    // not fail.
    if (!SpellChecker::hasDictionary(QStringLiteral("en_US")))
        GTEST_SKIP() << "no en_US dictionary installed";
    view().setPlainText(QStringLiteral("This is wrnog text."));
    view().setContinuousSpellCheckingEnabled(true);
    ASSERT_TRUE(view().spellChecker()->isAvailable());
    // "This is " takes up 8 characters, so the misspelt word lies at 8 with length 5.
    EXPECT_EQ(view().misspelledRanges(), (QList<QMREditorTextView::TextRange>{{8, 5}}));
    // Any position within the word finds it: 10 is in its middle, while 2 falls in the correctly
    // spelt "This".
    const auto misspelling = view().misspellingAt(10);
    ASSERT_TRUE(misspelling);
    EXPECT_EQ(misspelling->word, (QMREditorTextView::TextRange{8, 5}));
    EXPECT_TRUE(misspelling->suggestions.contains(QStringLiteral("wrong")));
    EXPECT_FALSE(view().misspellingAt(2));

    // Typing a new mistake is found once typing pauses.
    view().moveCursor(QTextCursor::End);
    // Typing only schedules a check, so the test waits for the second range and does not read it
    // straight away.
    QTest::keyClicks(&view(), QStringLiteral(" Moar"));
    EXPECT_TRUE(velto::test::waitFor([&] { return view().misspelledRanges().size() == 2; }));

    // Ignoring a word takes effect at once. The first sentence has 19 characters and a space
    // follows, so "Moar" remains at 20 with length 4.
    view().ignoreSpelling(QStringLiteral("wrnog"));
    EXPECT_EQ(view().misspelledRanges(), (QList<QMREditorTextView::TextRange>{{20, 4}}));
    // Switching the check off must also take away the underlines already drawn, which are held as
    // extra selections.
    view().setContinuousSpellCheckingEnabled(false);
    EXPECT_TRUE(view().misspelledRanges().isEmpty());
    EXPECT_TRUE(view().extraSelections().isEmpty());
}

TEST_F(QMREditorTextViewTest, FindBarShowsAndFindsNext)
{
    setMarkedText(view(), QStringLiteral("|One two one"));
    view().findBar()->field()->setText(QStringLiteral("one"));
    view().showFindPanelAndFindNext();
    EXPECT_TRUE(view().findBar()->isVisible());
    // The bar takes its room from the text area, so the viewport starts lower than the bar and the
    // two do not share a top edge.
    EXPECT_GT(view().viewport()->geometry().top(), view().findBar()->geometry().top());
    // The search does not run within the call that shows the bar, so the test waits until the
    // three letters are selected.
    ASSERT_TRUE(velto::test::waitFor([&] { return primitives::selectedRange(view()).length == 3; }));
    // Case is ignored by default, which is why "one" finds "One" first.
    EXPECT_EQ(markedText(view()), QStringLiteral("«One» two one"));
    view().performFindPanelAction(2);
    EXPECT_EQ(markedText(view()), QStringLiteral("One two «one»"));
    view().performFindPanelAction(2); // wraps around
    EXPECT_EQ(markedText(view()), QStringLiteral("«One» two one"));
    // With case respected only the last word matches. The second search wraps around and arrives
    // at the same word again.
    view().findBar()->caseSensitive()->setChecked(true);
    view().performFindPanelAction(2);
    EXPECT_EQ(markedText(view()), QStringLiteral("One two «one»"));
    view().performFindPanelAction(2);
    EXPECT_EQ(markedText(view()), QStringLiteral("One two «one»"));

    // Escape in the field hides the bar, and the viewport must move back up to the top of the
    // contents.
    QTest::keyClick(view().findBar()->field(), Qt::Key_Escape);
    EXPECT_FALSE(view().findBar()->isVisible());
    EXPECT_EQ(view().viewport()->geometry().top(), view().contentsRect().top());
}

TEST_F(QMREditorTextViewTest, TimerTickDimsPicturesOfANewSelectionOnce)
{
    QSignalSpy alpha(&view(), &QMREditorTextView::attachmentImageViewAlphaChangeRequested);
    setMarkedText(view(), QStringLiteral("a«bc»d"));
    // Cleared by hand so that the next line but one can show that a tick sets it again.
    view().setTriggerMouseMovedEvent(false);
    view().checkMouseMovedTimerFire();
    EXPECT_TRUE(view().isTriggerMouseMovedEvent());
    ASSERT_EQ(alpha.count(), 1); // the old range had no location
    EXPECT_EQ(alpha.at(0).at(1).toDouble(), 0.4);
    // The selection is the same as at the last tick, so nothing is sent.
    view().checkMouseMovedTimerFire();
    EXPECT_EQ(alpha.count(), 1);
    primitives::setSelectedRange(view(), {0, 1});
    view().checkMouseMovedTimerFire();
    // A changed selection sends two signals: the old range {1, 2} goes back to full opacity, then
    // the new one is dimmed. That makes 1 + 2 = 3.
    ASSERT_EQ(alpha.count(), 3);
    EXPECT_EQ(alpha.at(1).at(1).toDouble(), 1.0);
    EXPECT_EQ(alpha.at(1).at(0).value<QMREditorTextView::TextRange>(), (QMREditorTextView::TextRange{1, 2}));
    // The range would end at 12 in a text of 4 characters, so it is ignored and no signal follows.
    view().changeAttachmentImageViewAlpha(0.4, {2, 10}); // ends past the text
    EXPECT_EQ(alpha.count(), 3);
}

TEST_F(QMREditorTextViewTest, EveryViewHasItsOwnDescription)
{
    QMREditorTextView other(*fixture.preferences);
    // One to eight digits, a hyphen and the class name. The digits are what tells two views apart,
    // since the rest is the same for both.
    const QRegularExpression form(QStringLiteral("^\\d{1,8}-QMREditorTextView$"));
    EXPECT_TRUE(form.match(view().description()).hasMatch());
    EXPECT_TRUE(form.match(other.description()).hasMatch());
    EXPECT_NE(view().description(), other.description());
}

TEST_F(QMREditorTextViewTest, StyleFontAndColourBecomeTheViewsOwn)
{
    EXPECT_EQ(view().styleFont().pointSizeF(), 15);
    QFont font = view().font();
    font.setPointSize(21);
    // Setting the style font and colour changes the widget's own font and palette, so they apply
    // to the whole text without formatting any of it.
    view().setStyleFont(font);
    view().setStyleColor(QColor(1, 2, 3));
    EXPECT_EQ(view().font().pointSize(), 21);
    EXPECT_EQ(view().palette().color(QPalette::Text), QColor(1, 2, 3));
    setMarkedText(view(), QStringLiteral("|"));
    view().qmr_insertTextToCurrentSelectRange(QStringLiteral("x"));
    // Inserted text carries no format of its own: the view's font and colour show it.
    QTextCursor cursor(view().document());
    // A cursor's character format is that of the character before it, so position 1 reads the
    // format of the inserted "x".
    cursor.setPosition(1);
    EXPECT_FALSE(cursor.charFormat().hasProperty(QTextFormat::FontPointSize));
    EXPECT_FALSE(cursor.charFormat().hasProperty(QTextFormat::ForegroundBrush));
}

// Per block of a shown view's text: its line count and the width of its first line, each block
// measured (laid out where it is not).
QList<QPair<int, qreal>> measuredLines(QMREditorTextView &view)
{
    QList<QPair<int, qreal>> lines;
    QAbstractTextDocumentLayout *layout = view.document()->documentLayout();
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        // Called for its effect alone: it lays the block out if that has not happened yet. Without
        // it a block could have no lines, and there would be no first line to take a width from.
        layout->blockBoundingRect(block);
        lines.append({block.layout()->lineCount(), block.layout()->lineAt(0).width()});
    }
    return lines;
}

TEST_F(QMREditorTextViewTest, TextAttachedBeforeTheViewIsShownWrapsAtEachWidthItIsShownAt)
{
    // Five blocks of different kinds: 600 characters that must wrap, a short line, an empty line,
    // the long one again, and its first 90 characters.
    const QString words = QStringLiteral("word ").repeated(120);
    const QString content = words + QStringLiteral("\nshort\n\n") + words + QStringLiteral("\n") + words.left(90);
    int attachedAt = 0;
    // Builds one view over the given document, attaching the text either before or after the view
    // is shown. Everything else is the same, so any difference in the lines comes from that order.
    const auto shown = [&](QTextDocument &text, bool attachFirst) {
        auto view = std::make_unique<QMREditorTextView>(*fixture.preferences);
        text.setPlainText(content);
        view->resize(420, 300);
        // As the editor sets a view up: the text will scroll, and the padding lays the viewport
        // out in the view's size.
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view->setTextColumnPadding(12);
        if (attachFirst) {
            view->setTextDocument(&text);
            // Remembers the width at which the text was attached, so the test can later make sure
            // that showing the view did not change it.
            attachedAt = view->viewport()->width();
        }
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        view->show();
        if (!attachFirst)
            view->setTextDocument(&text);
        QCoreApplication::processEvents();
        return view;
    };
    // The view given its size before its text lays the text out at the width it shows it at:
    // its first resize keeps that width, and the text is laid out as in a view shown first.
    QTextDocument early;
    // Both documents are declared before the views, so the views are destroyed first and never
    // outlive the text they show.
    QTextDocument late;
    auto attachedFirst = shown(early, true);
    auto shownFirst = shown(late, false);
    // If the widths differed, the comparison of lines below would prove nothing, so the test stops
    // here.
    ASSERT_EQ(attachedFirst->viewport()->width(), attachedAt);
    ASSERT_EQ(shownFirst->viewport()->width(), attachedAt);
    const auto lines = measuredLines(*attachedFirst);
    EXPECT_EQ(lines, measuredLines(*shownFirst));
    // Guards against a comparison of two equally unwrapped texts: the long block must take several
    // lines, the short one exactly one.
    EXPECT_GT(lines.first().first, 1);
    EXPECT_EQ(lines.at(1).first, 1);
    EXPECT_EQ(attachedFirst->document()->lineCount(), shownFirst->document()->lineCount());

    // A later width lays every line out again, wider or narrower.
    for (const int width : {260, 700}) {
        attachedFirst->resize(width, 300);
        shownFirst->resize(width, 300);
        QCoreApplication::processEvents();
        const auto resized = measuredLines(*attachedFirst);
        EXPECT_EQ(resized, measuredLines(*shownFirst)) << width;
        // Both views could agree by keeping stale lines, so the first block must also differ from
        // what it was at the original width.
        EXPECT_NE(resized.first(), lines.first()) << width;
    }
}

} // namespace

// Renumbering reads the list around the caret in growing pieces, and the whole text at once when
// the pieces would cover much of it: a long list with continuation lines and single blank lines,
// whose walks up and down cross several pieces, is numbered through, alone in its text (read
// whole at once) and between long texts (read in pieces, then whole); the paragraph above
// and the list after two blank lines stay, and one undo brings the text back.
TEST(QMREditorTextViewListTest, LongListIsRenumberedAcrossItsWholeLength)
{
    for (const int fillerLines : {0, 10000}) {
        SCOPED_TRACE(fillerLines);
        // A new fixture for each round, so neither undo history nor layout carries over from the
        // short text to the long one.
        TextViewFixture fixture;
        QMREditorTextView &view = *fixture.view;
        // Builds both the text to start from and the expected one. They differ only in the item
        // numbers: 1 throughout, or 1 to 3000.
        const auto list = [fillerLines](bool numbered) {
            QString text;
            for (int i = 0; i < fillerLines; ++i)
                text += QStringLiteral("A paragraph before the lists, line %1.\n").arg(i);
            text += QStringLiteral("Intro paragraph\n");
            for (int i = 1; i <= 3000; ++i) {
                text += (numbered ? QString::number(i) : QStringLiteral("1")) + QStringLiteral(". item %1\n").arg(i);
                // Continuation lines above the caret only (the walk down ends at one), never
                // right before a blank line (which ends the walk up).
                if (i < 1500 && i % 100 == 30)
                    text += QStringLiteral("    more of item %1\n").arg(i);
                if (i % 250 == 0)
                    text += QStringLiteral("\n");
            }
            // The loop has already put one blank line after item 3000, so these breaks leave more
            // than one between the lists, and the second list must keep its own numbers 1 and 2.
            text += QStringLiteral("\n\n1. other\n2. list\n");
            for (int i = 0; i < fillerLines; ++i)
                text += QStringLiteral("\nA paragraph after the lists, line %1.").arg(i);
            return text;
        };
        const QString before = list(false);
        view.setPlainText(before);
        // Puts the caret in the middle of the list, so the walks up and down each have about 1500
        // items to cover.
        primitives::setSelectedRange(view, {before.indexOf(QStringLiteral("item 1500\n")), 0});

        view.processOrderListItem();
        EXPECT_EQ(primitives::text(view), list(true));
        view.undo();
        EXPECT_EQ(primitives::text(view), before);
    }
}

// Line tops in viewport coordinates, with the screen mid-document, against the heights of every
// block from the document's start: exact from a few screens above to a few screens below the
// screen; farther away an estimate close to it that lays out none of the blocks in between.
TEST_F(QMREditorTextViewTest, LineTopsInViewportAreExactNearTheScreenAndEstimatedFarFromIt)
{
    QString text;
    // The phrase of 35 characters six times over gives 210, enough for more than one row. Every
    // tenth line uses it, so block heights differ and a line's top cannot be had by multiplying.
    const QString wrapped = QStringLiteral("a long line that wraps in the view ").repeated(6);
    for (int i = 0; i < 3000; ++i)
        text += (i % 10 == 0 ? wrapped : QStringLiteral("line %1").arg(i)) + QLatin1Char('\n');
    view().setPlainText(text);
    QApplication::processEvents();
    QTextDocument *doc = view().document();
    const auto lineStart = [&](int line) { return doc->findBlockByNumber(line).position(); };
    view().verticalScrollBar()->setValue(1500);
    QApplication::processEvents();
    // The top line is read back and not assumed to be 1500, because the scroll bar counts rows and
    // a wrapped line takes up several.
    const int topLine = view().cursorForPosition(QPoint(0, 0)).block().blockNumber();
    ASSERT_GT(topLine, 1000);

    // Far lines first, while the blocks between them and the screen have no layout yet.
    const struct {
        int line;
        qreal estimate;
    } far[] = {{0, view().lineTopInViewport(0)}, {2990, view().lineTopInViewport(lineStart(2990))}};
    for (const int untouched : {300, 2700})
        EXPECT_EQ(doc->findBlockByNumber(untouched).layout()->lineCount(), 0) << untouched;

    // What the old walk from the document's start gives, made relative to the screen's top line.
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    // Adds up the heights of all blocks above the target and then the row's offset within its own
    // block. This lays out every block on the way, so it may run only after the estimates and the
    // check for untouched blocks.
    const auto absoluteTop = [&](qsizetype position) {
        const QTextBlock target = doc->findBlock(int(position));
        qreal y = 0;
        for (QTextBlock b = doc->firstBlock(); b != target; b = b.next())
            y += layout->blockBoundingRect(b).height();
        const QTextLine line = target.layout()->lineForTextPosition(int(position - target.position()));
        return y + line.y();
    };
    const qsizetype top = view().cursorForPosition(QPoint(0, 0)).position();
    const qreal screenTop = view().cursorRect(view().cursorForPosition(QPoint(0, 0))).top();
    // The difference between two absolute tops is free of the scroll position; adding the top of
    // the screen's first row turns it into viewport coordinates.
    const auto truth = [&](qsizetype position) { return absoluteTop(position) - absoluteTop(top) + screenTop; };

    for (const int delta : {0, 7, -5, -40, 60}) {
        // Apart from the top line itself, the position is 3 characters into the line, so the top
        // of a row is asked for from inside it as well as from its start.
        const qsizetype position = lineStart(topLine + delta) + (delta == 0 ? 0 : 3);
        EXPECT_NEAR(view().lineTopInViewport(position), truth(position), 0.01) << delta;
    }
    // Within the wrapped line: its second line's top.
    const int wrappedLine = (topLine / 10 + 1) * 10;
    const qsizetype secondRow = lineStart(wrappedLine) + wrapped.size() / 2;
    EXPECT_NEAR(view().lineTopInViewport(secondRow), truth(secondRow), 0.01);
    // Shows that the result is the top of the row and not merely that of the block holding it.
    EXPECT_GT(view().lineTopInViewport(secondRow), view().lineTopInViewport(lineStart(wrappedLine)));

    for (const auto &c : far) {
        const qreal exact = truth(lineStart(c.line));
        EXPECT_NEAR(c.estimate, exact, std::abs(exact) * 0.1) << c.line;
    }
}
