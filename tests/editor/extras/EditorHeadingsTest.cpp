/*
 * Runs a Markdown editor on short documents and checks what it does with their headings: finding
 * the one under a selection, copying a note link to it, inserting a table of contents and jumping
 * to a title, fragment or text. The library tests start from openLibraryNotes(), which gives the
 * document a library identifier and waits for the outline, since the links and jumps depend on
 * them. Fragment jumps are queued in a shared helper under that identifier and end as a selection
 * in the text view. Expected ranges are offsets into the literal texts, so a changed text means
 * recounting them.
 */
#include "editor/controller/EditorTestSupport.h"

#include "common/TestSupport.h"

#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/QMREditorTextView.h"
#include "highlight/QMRMarkdownHighlighter.h"
#include "library/QMRLibraryBackLinkHelper.h"
#include "markdown/front/QMRMarkdownParser.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace velto::test;
namespace EP = velto::editor::EditingPrimitives;
using TextRange = velto::platform::TextRange;

namespace {

// The expected links below spell this number out in decimal, so they must change with it.
constexpr qint64 kUUID = 1700000000123;
const QByteArray kNotes = "Notes\n\n## Hello World\n\nbody text\n";

class EditorHeadings : public EditorTest
{
protected:
    Opened openLibraryNotes()
    {
        Opened opened = openEditor("notes.md", kNotes, [](QMREditorVC &editor) { editor.document()->setLibraryDocumentUUID(kUUID); });
        // The first outline pass.
        opened.editor->highlighter()->fetchOutlineDataWithCompletion({});
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does
        // not compile in a function that returns Opened. After a timeout the caller still gets the
        // editor, but with an empty outline.
        EXPECT_TRUE(waitFor([&] { return !opened.editor->highlighter()->outlineDataArr().isEmpty(); }));
        return opened;
    }
    static QVariantMap heading(const QString &id, TextRange range, const QString &pos = QStringLiteral("3:1-3:14"))
    {
        return {{"ghTitleId", id}, {"range", QVariant::fromValue(range)}, {"sourcePos", pos}};
    }
};

} // namespace

TEST_F(EditorHeadings, HeadingUnderTheSelection)
{
    // Ranges are {start, length}. The first heading spans 0 to 5 and the second 10 to 16, which
    // leaves 5 to 10 as body text. The entries are built by hand, so no editor is opened.
    OutlineEntries entries(2);
    entries[0].title = QStringLiteral("# a");
    entries[0].range = {0, 5};
    entries[1].title = QStringLiteral("## b");
    entries[1].range = {10, 6};
    struct Case {
        TextRange selection;
        const char *heading; // whose id is expected; empty: none
    } cases[] = {
        {{2, 0}, "# a"},   // inside the first heading line
        {{5, 0}, "# a"},   // right after its last character
        {{7, 4}, "## b"},  // starts in the body, ends on the second heading
        {{7, 2}, ""},      // body only
        {{-1, 0}, ""},     // no selection
        {{0, 0}, "# a"},   // at the very start
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selection.location);
        const QString heading = QString::fromUtf8(c.heading);
        // The expected id comes from the parser's own id function, so this checks which heading is
        // picked, not how its id is spelled. A null QString equals an empty one, so either result
        // passes for the cases without a heading.
        EXPECT_EQ(QMREditorVC::findGithubTitleIDWithSelectionRange(c.selection, entries),
                  heading.isEmpty() ? QString() : QMRMarkdownParser::fetchGithubStyleIDWithTitle(heading));
    }
}

TEST_F(EditorHeadings, CopyNoteLinkNamesTheHeadingUnderTheCaret)
{
    auto opened = openLibraryNotes();
    QMREditorVC &editor = *opened.editor;
    const QString text = editor.textView()->toPlainText();
    // "Hello" starts at 10, so the caret stands at 12, inside the heading line.
    setCaret(editor, text.indexOf(QStringLiteral("Hello")) + 2);
    editor.copyNoteLink();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("[Notes](zovazezi://1700000000123#hello-world)"));
    // The caret is now at 25, in the paragraph under the heading. Standing in a heading's section
    // is not enough: the fragment is added for a caret on the heading line itself.
    setCaret(editor, text.indexOf(QStringLiteral("body")) + 2);
    editor.copyNoteLink();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("[Notes](zovazezi://1700000000123)"));

    // A document outside the library copies nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    // Same text, but no library identifier is set here. The clipboard was filled beforehand so
    // that an unwanted write would show.
    auto plain = openEditor("plain.md", kNotes);
    plain.editor->copyNoteLink();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(EditorHeadings, TableOfContentsIsInsertedAsOneUndoStep)
{
    auto opened = openLibraryNotes();
    QMREditorVC &editor = *opened.editor;
    setCaret(editor, 6);
    editor.generateGithubStyleTOC();
    // The text does not have to change before the call returns, so wait for a difference from the
    // original. Without it the undo below could run before there is anything to undo.
    ASSERT_TRUE(waitFor([&] { return editor.textView()->toPlainText() != QString::fromUtf8(kNotes); }));
    EXPECT_TRUE(editor.textView()->toPlainText().contains(QStringLiteral("#hello-world")));
    // A single undo must restore the whole text; an insertion split into several steps would leave
    // part of the table behind.
    editor.textView()->undo();
    EXPECT_EQ(editor.textView()->toPlainText(), QString::fromUtf8(kNotes));
}

TEST_F(EditorHeadings, FollowedFragmentJumpsInTheEditorAndDefersInPreviewOnlyMode)
{
    auto opened = openLibraryNotes();
    QMREditorVC &editor = *opened.editor;
    advance(30); // the first display has finished
    ASSERT_TRUE(editor.isDocumentOpenedForInput());
    // The request is stored under the document's identifier, and the jump then looks it up by that
    // identifier.
    QMRLibraryBackLinkHelper::shared().addLinkFragmentWithArticleUUID(kUUID, QStringLiteral("hello-world"));
    editor.libJumpToOpenedDocumentLinkFragment();
    const QString text = editor.textView()->toPlainText();
    // The whole heading line is selected, {7, 14}, including its "## " marker.
    EXPECT_EQ(EP::selectedRange(*editor.textView()), (TextRange{text.indexOf(QStringLiteral("## Hello")), 14}));
    // Taken: a second call finds nothing.
    EXPECT_FALSE(editor.libJumpToLinkFragmentWhenNeeded());

    // An identifier that is no heading falls back to a text search.
    setCaret(editor, 0);
    // The lookup by heading id alone fails for "body". This shows that the success below comes
    // from the text search.
    EXPECT_FALSE(editor.findAndJumpToPosWithTitleID(QStringLiteral("body"), editor.highlighter()->outlineDataArr()));
    // The first request was used up by the earlier jump, so a new one has to be queued.
    QMRLibraryBackLinkHelper::shared().addLinkFragmentWithArticleUUID(kUUID, QStringLiteral("body"));
    EXPECT_TRUE(editor.libJumpToLinkFragmentWhenNeeded());
    EXPECT_EQ(EP::selectedRange(*editor.textView()), (TextRange{text.indexOf(QStringLiteral("body")), 4}));

    // Preview only, page not loaded yet: the jump waits for the page.
    editor.setEditorAreaViewState(2);
    // The call reports success although nothing has moved yet; the source position is kept for the
    // page to use later.
    EXPECT_TRUE(editor.jumpToPositionByTitleDicData(heading("x", {7, 14}, QStringLiteral("3:1-3:14"))));
    EXPECT_EQ(editor.needToJumpPreviewSourcePos(), QStringLiteral("3:1-3:14"));
    // An id without a range or source position gives no place to jump to.
    EXPECT_FALSE(editor.jumpToPositionByTitleDicData({{"ghTitleId", "x"}}));
}

TEST_F(EditorHeadings, TextRangesAndTheCaretAtTheStart)
{
    auto opened = openEditor("media.md", "Title\n![](my%20pic.png)\n");
    QMREditorVC &editor = *opened.editor;
    // The name is given decoded but found in its percent-encoded form: "my%20pic.png" starts at
    // 10, after "Title", the line break and "![](", and is 12 characters long, against 10 in the
    // decoded name.
    EXPECT_EQ(editor.fetchTextViewRangeWithString(QStringLiteral("my pic.png")), (TextRange{10, 12}));
    EXPECT_EQ(editor.fetchTextViewRangeWithString(QStringLiteral("absent.png")).location, -1);
    EXPECT_TRUE(editor.jumpToPositionByText(QStringLiteral("Title")));
    EXPECT_FALSE(editor.jumpToPositionByText(QStringLiteral("nowhere")));

    setCaret(editor, 0);
    editor.textViewSelectionMoveToFirstLineIfInBegin();
    // Position 5 is the end of "Title", just before the line break.
    EXPECT_EQ(EP::selectedRange(*editor.textView()), (TextRange{5, 0}));
    // Anywhere else the caret stays.
    setCaret(editor, 2);
    editor.textViewSelectionMoveToFirstLineIfInBegin();
    EXPECT_EQ(EP::selectedRange(*editor.textView()), (TextRange{2, 0}));
}

TEST(EditorNoteLinks, OlderSchemeLinksAreReadAsLibraryLinks)
{
    // Two of the three links count as library links. The older scheme is rewritten while the
    // identifier and the fragment are kept; the https link is left out.
    const auto links = QMRMarkdownParser::fetchLibraryLinksNodeDataWithString(
        QStringLiteral("[a](veltolib://1700000000123#x) [b](zovazezi://1700000000124) [c](https://example.com)"));
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0]->url, QStringLiteral("zovazezi://1700000000123#x"));
    EXPECT_EQ(links[1]->url, QStringLiteral("zovazezi://1700000000124"));

    OutlineEntries headings;
    OutlineEntries libraryLinks;
    // The outline pass must rewrite the scheme in the same way as the parser call above.
    QMRMarkdownHighlighter::buildOutline(QStringLiteral("# T\n\n[a](veltolib://1700000000123)\n"), &headings, &libraryLinks);
    ASSERT_EQ(libraryLinks.size(), 1);
    EXPECT_EQ(libraryLinks[0].url, QStringLiteral("zovazezi://1700000000123"));
}
