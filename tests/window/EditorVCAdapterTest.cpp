/*
 * Drives an EditorVCAdapter over a real editor and checks both directions: commands given by name
 * must change the editor's text, font size or view mode, and the adapter's getters must report the
 * editor's own document and state. Each test opens an editor through openEditor, wraps its raw
 * pointer and reads the results from the editor or the adapter. The first two tests also close the
 * editor while the adapter lives on, so the calls after that have to cope with an editor that is
 * gone.
 */
#include "editor/controller/EditorTestSupport.h"
#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/QMREditorTextView.h"
#include "window/EditorVCAdapter.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace velto::test;
using namespace std::chrono_literals;
using velto::editor::EditingPrimitives::selectedRange;
using velto::editor::EditingPrimitives::setSelectedRange;

namespace {

class EditorVCAdapterTest : public EditorTest
{
};

TEST_F(EditorVCAdapterTest, ForwardsToTheRealEditor)
{
    // The text is 16 characters long: "first line" fills 0 to 9, its newline is 10, "word" fills
    // 11 to 14 and the last newline is 15. The positions below rest on this.
    Opened opened = openEditor(QStringLiteral("a.md"), "first line\nword\n");
    ASSERT_TRUE(opened.editor);
    QMREditorVC &editor = *opened.editor;
    EditorVCAdapter adapter(&editor);
    EXPECT_EQ(adapter.notificationSender(), static_cast<const void *>(&editor));
    EXPECT_EQ(adapter.document(), opened.document);
    EXPECT_EQ(adapter.documentFileURL(), opened.document->fileURL());
    EXPECT_FALSE(adapter.isLibraryDocument());

    // A caret at the very start moves to the end of the first line; elsewhere it stays.
    setCaret(editor, 0);
    adapter.textViewSelectionMoveToFirstLineIfInBegin();
    EXPECT_EQ(selectedRange(*editor.textView()).location, 10);
    setCaret(editor, 3);
    adapter.textViewSelectionMoveToFirstLineIfInBegin();
    EXPECT_EQ(selectedRange(*editor.textView()).location, 3);

    // A selection set through the adapter is clamped to the text (the new document's caret after "# ").
    adapter.setTextViewSelectedRange(2, 3);
    EXPECT_EQ(selectedRange(*editor.textView()).location, 2);
    EXPECT_EQ(selectedRange(*editor.textView()).length, 3);
    // Both ends are cut to the text length, so start 40 becomes 16 and no room is left for a
    // length of 1.
    adapter.setTextViewSelectedRange(40, 1);
    EXPECT_EQ(selectedRange(*editor.textView()).location, 16);
    EXPECT_EQ(selectedRange(*editor.textView()).length, 0);

    setSelectedRange(*editor.textView(), {11, 4});
    adapter.textViewCommand(QStringLiteral("toggleStrong:"), nullptr);
    EXPECT_EQ(editor.textView()->toPlainText(), QStringLiteral("first line\n**word**\n"));
    setCaret(editor, 2);
    adapter.textViewCommand(QStringLiteral("convertToH2:"), nullptr);
    EXPECT_TRUE(editor.textView()->toPlainText().startsWith(QStringLiteral("## first line\n")));
    adapter.textViewCommand(QStringLiteral("noSuchCommand:"), nullptr);

    setCaret(editor, 0);
    adapter.insertTextToCurrentSelectRange(QStringLiteral("# Pasted\n"));
    EXPECT_TRUE(editor.textView()->toPlainText().startsWith(QStringLiteral("# Pasted\n## first line")));

    // 0 is the editor alone, 1 the editor with the preview and 2, in the last test, the preview
    // alone.
    EXPECT_EQ(adapter.editorAreaViewState(), 0);
    adapter.toggleEditorAndPreviewViewMode();
    EXPECT_EQ(adapter.editorAreaViewState(), 1);
    adapter.setupEditorOnlyViewMode();
    EXPECT_EQ(adapter.editorAreaViewState(), 0);

    // A closed editor leaves the adapter harmless.
    opened.editor.reset();
    // The editor reference dangles from here on, so only the adapter may be used.
    adapter.textViewCommand(QStringLiteral("toggleStrong:"), nullptr);
    adapter.focusTextView();
    EXPECT_EQ(adapter.document(), nullptr);
}

// The window's editor commands reach the editor (the library window's and the toolbar's).
TEST_F(EditorVCAdapterTest, EditorCommandsReachTheEditor)
{
    Opened opened = openEditor(QStringLiteral("c.md"), "\xE4\xB8\xAD\xE6\x96\x87" "English\n");
    ASSERT_TRUE(opened.editor);
    QMREditorVC &editor = *opened.editor;
    EditorVCAdapter adapter(&editor);

    // The selection is empty and at 0, yet the space goes in at offset 2, so the command does not
    // need the words to be selected.
    setSelectedRange(*editor.textView(), {0, 0});
    adapter.editorCommand(QStringLiteral("spacingEngWordWithChinese:"), nullptr);
    EXPECT_EQ(editor.textView()->toPlainText(), QStringLiteral("\u4E2D\u6587 English\n"));

    // The reset gives a known start, so one step up gives 17 and two steps down from there give
    // 15.
    adapter.editorCommand(QStringLiteral("resetEditorFontSize:"), nullptr);
    EXPECT_EQ(editor.prfs().editorFont().pointSizeF(), 16.0);
    adapter.editorCommand(QStringLiteral("biggerEditorFontSize:"), nullptr);
    EXPECT_EQ(editor.prfs().editorFont().pointSizeF(), 17.0);
    adapter.editorCommand(QStringLiteral("smallerEditorFontSize:"), nullptr);
    adapter.editorCommand(QStringLiteral("smallerEditorFontSize:"), nullptr);
    EXPECT_EQ(editor.prfs().editorFont().pointSizeF(), 15.0);
    adapter.editorCommand(QStringLiteral("resetEditorFontSize:"), nullptr);

    // Unknown commands and a closed editor do nothing.
    adapter.editorCommand(QStringLiteral("noSuchCommand:"), nullptr);
    opened.editor.reset();
    adapter.editorCommand(QStringLiteral("copyNoteLink:"), nullptr);
}

// The window's view commands go through the adapter: the preview they show gets the page.
TEST_F(EditorVCAdapterTest, ViewModeCommandsRenderThePreview)
{
    Opened opened = openEditor(QStringLiteral("p.md"), "# Head\n\nbody text\n");
    ASSERT_TRUE(opened.editor);
    QMREditorVC &editor = *opened.editor;
    EditorVCAdapter adapter(&editor);
    adapter.setupEditorAndPreviewViewMode();
    EXPECT_EQ(adapter.editorAreaViewState(), 1);
    // The page loads asynchronously. The web view is tested first so that the loaded state is not
    // asked for while there is no view.
    ASSERT_TRUE(waitFor([&] { return editor.previewWebView() && editor.isWkWebViewContentLoaded(); }, 30s));
    EXPECT_EQ(editor.previewPageLoadCount(), 1);
    adapter.setupPreviewOnlyViewMode();
    EXPECT_EQ(adapter.editorAreaViewState(), 2);
    // Still 1: going from the split view to the preview alone keeps the loaded page.
    EXPECT_EQ(editor.previewPageLoadCount(), 1);
    editor.clearAllResources();
}

} // namespace
