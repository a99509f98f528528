// One document in two editors: the second edits a mirror of the document's text, kept in step
// both ways, so each view lays the text out at its own width.
#include "editor/controller/EditorTestSupport.h"

#include "editor/controller/EditorDocumentMirror.h"
#include "editor/textview/QMREditorTextView.h"

#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

using namespace velto::test;
using velto::editor::EditorDocumentMirror;

namespace {

std::string plain(const QTextDocument *text)
{
    return text->toPlainText().toStdString();
}

class EditorMirrorTest : public EditorTest
{
protected:
    std::unique_ptr<QMREditorVC> openSecond(const QMRZNDocument::Ptr &document, int width)
    {
        auto editor = std::make_unique<QMREditorVC>(document, QStringLiteral("second"));
        editor->setViewStateStore(&m_stateStore);
        editor->setWebViewPool(m_pool.get());
        editor->resize(width, 600);
        editor->show();
        settle();
        return editor;
    }
};

} // namespace

TEST_F(EditorMirrorTest, TypingInEitherEditorReachesTheDocumentAndTheOther)
{
    auto opened = openEditor("both.md", "# Title\n\nfirst line\nsecond line\n");
    QMREditorVC &first = *opened.editor;
    auto second = openSecond(opened.document, 500);
    QTextDocument *own = opened.document->textStorage();
    ASSERT_EQ(first.textView()->document(), own);
    ASSERT_NE(second->textView()->document(), own);
    EXPECT_EQ(EditorDocumentMirror::holderCount(own), 2);
    EXPECT_EQ(plain(second->textView()->document()), plain(own));

    // Typing in the first editor reaches the mirror.
    setCaret(first, 0);
    typeKeys(first, "Big ");
    settle();
    EXPECT_EQ(plain(second->textView()->document()), std::string("Big # Title\n\nfirst line\nsecond line\n"));

    // Typing in the second editor, with a new line and a deletion, reaches the document's own text.
    setCaret(*second, 4 + 7 + 2 + 10);
    typeKeys(*second, "!");
    QTest::keyClick(second->textView(), Qt::Key_Return);
    typeKeys(*second, "middle");
    QTest::keyClick(second->textView(), Qt::Key_Backspace);
    settle();
    const std::string expected = "Big # Title\n\nfirst line!\nmiddl\nsecond line\n";
    EXPECT_EQ(plain(own), expected);
    EXPECT_EQ(opened.document->documentPureString().toStdString(), expected);
    EXPECT_EQ(plain(second->textView()->document()), expected);
    EXPECT_TRUE(opened.document->isDocumentEdited());

    // Each editor keeps its own caret; undo in the second undoes its own typing in both texts.
    EXPECT_EQ(first.textView()->textCursor().position(), 4);
    QTest::keyClick(second->textView(), Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_EQ(plain(own), plain(second->textView()->document()));
    EXPECT_NE(plain(own), expected);

    // A change of the whole text (a reload from disk) reaches the mirror whole.
    own->setPlainText(QStringLiteral("replaced\nall"));
    EXPECT_EQ(plain(second->textView()->document()), std::string("replaced\nall"));

    // After the second editor has gone, the first still edits the document's own text alone.
    second->clearAllResources();
    second.reset();
    EXPECT_EQ(EditorDocumentMirror::holderCount(own), 1);
    setCaret(first, 0);
    typeKeys(first, "x");
    EXPECT_EQ(plain(own), std::string("xreplaced\nall"));
    first.clearAllResources();
}
