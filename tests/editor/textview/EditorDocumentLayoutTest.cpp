#include "editor/textview/EditorDocumentLayout.h"
#include "editor/textview/EditorTextViewSupport.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <malloc.h>

namespace {

class EditorDocumentLayoutTest : public ::testing::Test
{
protected:
    QMREditorTextView &view() { return *fixture.view; }
    EditorDocumentLayout &layout() { return *view().editorLayout(); }
    QTextBlock block(int number) { return view().document()->findBlockByNumber(number); }
    qreal height(int number) { return layout().blockBoundingRect(block(number)).height(); }

    velto::test::TextViewFixture fixture;
};

TEST_F(EditorDocumentLayoutTest, RoomBelowTheLastLineAndInsetAboveTheFirst)
{
    view().setPlainText(QStringLiteral("a\nb\nc"));
    const qreal line = height(1);
    ASSERT_GT(line, 0);
    // The last block also carries the document's bottom margin.
    const qreal margin = view().document()->documentMargin();
    EXPECT_NEAR(height(2), line + margin + 200, 1.0);
    layout().setBottomRoom(0);
    EXPECT_NEAR(height(2), line + margin, 1.0);

    layout().setTopInset(30);
    EXPECT_NEAR(height(0), line + 30, 1.0);
    EXPECT_NEAR(block(0).layout()->lineAt(0).position().y(), 30, 0.01);
    // Hit-testing sees the inset: a point in the inset's height above the first line's middle
    // is still the first line, the point a line lower is the second line.
    EXPECT_EQ(view().cursorForPosition(QPoint(5, int(30 + line / 2))).blockNumber(), 0);
    EXPECT_EQ(view().cursorForPosition(QPoint(5, int(30 + line * 1.5))).blockNumber(), 1);
}

TEST_F(EditorDocumentLayoutTest, BlockMetricsFromTheProviderShapeTheBlocks)
{
    view().setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view().setPlainText(QStringLiteral("short\n") + QStringLiteral("long words ").repeated(60) + QStringLiteral("\nlast"));
    const qreal line = height(0);
    layout().setBottomRoom(0);
    layout().setBlockMetricsProvider([](const QTextBlock &block) {
        EditorBlockMetrics metrics;
        if (block.blockNumber() == 0) {
            metrics.extraHeightBelow = 50;
            metrics.minimumLineHeight = 40;
        } else if (block.blockNumber() == 1) {
            metrics.hangingIndent = 24;
        }
        return metrics;
    });
    EXPECT_NEAR(height(0), qMax<qreal>(line, 40) + 50, 1.0);
    QTextLayout *wrapped = block(1).layout();
    height(1);
    ASSERT_GT(wrapped->lineCount(), 1);
    const qreal margin = view().document()->documentMargin();
    EXPECT_NEAR(wrapped->lineAt(0).position().x(), margin, 0.01);
    EXPECT_NEAR(wrapped->lineAt(1).position().x(), margin + 24, 0.01);
    EXPECT_NEAR(wrapped->lineAt(1).width(), wrapped->lineAt(0).width() - 24, 0.01);
    EXPECT_NEAR(height(2), line + margin, 1.0);
}

// Every block laid out (measured) and the view's scroll ranges brought up to date (the view's
// own reactions to an edit may lay blocks out again).
void layOutEverything(QMREditorTextView &view)
{
    for (int pass = 0; pass < 2; ++pass) {
        for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
            view.editorLayout()->blockBoundingRect(block);
        QCoreApplication::processEvents();
    }
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        view.editorLayout()->blockBoundingRect(block);
}

// Lists get a hanging indent, as the highlighter gives list item bodies.
EditorBlockMetrics listIndent(const QTextBlock &block)
{
    EditorBlockMetrics metrics;
    if (block.text().startsWith(QLatin1String("- ")))
        metrics.hangingIndent = 18;
    return metrics;
}

// Typing, splitting, joining and deleting across lines, then resizing, leave the same lines, the
// same document size and the same scroll ranges as the resulting text laid out afresh.
TEST_F(EditorDocumentLayoutTest, EditsLeaveTheLayoutOfTheSameTextLaidOutAfresh)
{
    const QString prose = QStringLiteral("words that wrap at the width of the view ").repeated(12);
    QStringList paragraphs;
    for (int i = 0; i < 40; ++i)
        paragraphs << (i % 3 == 0 ? prose.left(40 + i * 9) : i % 3 == 1 ? QStringLiteral("- ") + prose : QString());
    view().setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout().setBlockMetricsProvider(listIndent);
    view().setPlainText(paragraphs.join(u'\n'));
    layOutEverything(view());

    QTextCursor cursor(view().document());
    const auto typeAt = [&](int blockNumber, int column, const QString &text) {
        cursor.setPosition(block(blockNumber).position() + column);
        cursor.insertText(text);
    };
    typeAt(1, 30, QStringLiteral("more and more words ").repeated(6)); // the widest block grows
    typeAt(4, 10, QStringLiteral("\n"));                               // a split
    cursor.setPosition(block(1).position() + 20);
    cursor.setPosition(block(1).position() + 200, QTextCursor::KeepAnchor);
    cursor.removeSelectedText(); // the widest block narrows by lines
    cursor.setPosition(block(7).position());
    cursor.deletePreviousChar(); // a join
    cursor.setPosition(block(9).position() + 5);
    cursor.setPosition(block(12).position() + 3, QTextCursor::KeepAnchor);
    cursor.insertText(QStringLiteral("x")); // a replacement across blocks
    view().setFocus();
    view().setTextCursor(cursor);
    QTest::keyClicks(&view(), QStringLiteral("typed by keys "));
    layOutEverything(view());
    view().resize(420, 480);
    layOutEverything(view());
    view().resize(560, 480);
    layOutEverything(view());

    velto::test::TextViewFixture freshFixture;
    QMREditorTextView &fresh = *freshFixture.view;
    fresh.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    fresh.editorLayout()->setBlockMetricsProvider(listIndent);
    fresh.resize(560, 480);
    fresh.setPlainText(view().toPlainText());
    layOutEverything(fresh);

    ASSERT_EQ(view().document()->blockCount(), fresh.document()->blockCount());
    int wrapped = 0;
    for (int number = 0; number < fresh.document()->blockCount(); ++number) {
        SCOPED_TRACE(number);
        QTextLayout *edited = block(number).layout();
        QTextLayout *expected = fresh.document()->findBlockByNumber(number).layout();
        ASSERT_EQ(edited->lineCount(), expected->lineCount());
        EXPECT_EQ(block(number).lineCount(), edited->lineCount());
        wrapped += edited->lineCount() > 1 ? 1 : 0;
        for (int i = 0; i < edited->lineCount(); ++i) {
            EXPECT_EQ(edited->lineAt(i).textStart(), expected->lineAt(i).textStart());
            EXPECT_NEAR(edited->lineAt(i).width(), expected->lineAt(i).width(), 0.01);
            EXPECT_EQ(edited->lineAt(i).position(), expected->lineAt(i).position());
        }
        EXPECT_EQ(height(number), fresh.editorLayout()->blockBoundingRect(fresh.document()->findBlockByNumber(number)).height());
    }
    EXPECT_GT(wrapped, 10);
    // Lines wrap at the width the view gives its text.
    const qreal margin = view().document()->documentMargin();
    EXPECT_NEAR(block(0).layout()->lineAt(0).width(), view().viewport()->width() - 2 * margin, 0.01);
    EXPECT_EQ(view().document()->lineCount(), fresh.document()->lineCount());
    EXPECT_EQ(layout().documentSize(), fresh.editorLayout()->documentSize());
    EXPECT_EQ(view().verticalScrollBar()->maximum(), fresh.verticalScrollBar()->maximum());
    // Wrapped lines never reach past the view: nothing to scroll sideways.
    EXPECT_EQ(view().horizontalScrollBar()->maximum(), 0);
}

// Marking blocks changed (as highlighting does) repaints the view when the run reaches a block
// the view has drawn, and leaves it alone for blocks it never laid out, far below.
TEST_F(EditorDocumentLayoutTest, MarkedBlocksRepaintTheViewOnlyWhenItShowsThem)
{
    QStringList lines;
    for (int i = 0; i < 400; ++i)
        lines << QStringLiteral("line %1 with a few words").arg(i);
    view().setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view().setPlainText(lines.join(u'\n'));
    QCoreApplication::processEvents(); // the view draws its first blocks
    ASSERT_GT(block(2).layout()->lineCount(), 0);
    int repaints = 0;
    QObject::connect(&view(), &QPlainTextEdit::updateRequest, [&](const QRect &rect, int dy) {
        if (dy == 0 && !rect.isEmpty())
            ++repaints;
    });
    QTextDocument *text = view().document();
    const auto mark = [&](int from, int to) {
        text->markContentsDirty(block(from).position(), block(to).position() - block(from).position());
    };

    mark(300, 310);
    EXPECT_EQ(repaints, 0);
    mark(1, 4);
    EXPECT_GT(repaints, 0);
    // Drawn again, the shown blocks repaint the view each time they are marked.
    QCoreApplication::processEvents();
    ASSERT_GT(block(2).layout()->lineCount(), 0);
    repaints = 0;
    mark(0, 3);
    EXPECT_GT(repaints, 0);
    // A run from them to far below too.
    QCoreApplication::processEvents();
    repaints = 0;
    mark(0, 350);
    EXPECT_GT(repaints, 0);
    // Blocks measured off screen may be shown: their run repaints too.
    QCoreApplication::processEvents();
    layout().blockBoundingRect(block(200));
    repaints = 0;
    mark(199, 202);
    EXPECT_GT(repaints, 0);
    repaints = 0;
    mark(380, 390);
    EXPECT_EQ(repaints, 0);
}

// A new width of the view lays the text out again without making a text layout for every block
// of a long text (which held about 260 MB at 10 MB): the heap grows by far less than a layout
// per block. Lines then wrap at the view's width, also after the wrap mode was switched off and
// on (the base class given a width again).
TEST_F(EditorDocumentLayoutTest, ANewWidthMakesNoTextLayoutForBlocksFarFromTheView)
{
    constexpr int kLines = 60000;
    QStringList lines;
    for (int i = 0; i < kLines; ++i)
        lines << QStringLiteral("line %1 with words that wrap at the width of a narrow view").arg(i);
    view().setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // As a long text goes in, in pieces: the view has not laid out any of it yet.
    QTextCursor(view().document()).insertText(lines.join(u'\n'));

    const auto heapInUse = [] { return qint64(mallinfo2().uordblks); };
    const qint64 before = heapInUse();
    QCoreApplication::processEvents();
    view().resize(300, 480);
    QCoreApplication::processEvents();
    view().resize(700, 480);
    QCoreApplication::processEvents();
    // A text layout is a few hundred bytes: one per block would be over 15 MB here.
    EXPECT_LT(heapInUse() - before, qint64(4) << 20);

    const qreal margin = view().document()->documentMargin();
    const auto wrapsAtTheView = [&] {
        const QTextBlock first = block(0);
        layout().blockBoundingRect(first);
        return qAbs(first.layout()->lineAt(0).width() - (view().viewport()->width() - 2 * margin)) < 0.01;
    };
    EXPECT_TRUE(wrapsAtTheView());
    view().resize(300, 480);
    QCoreApplication::processEvents();
    EXPECT_TRUE(wrapsAtTheView());
    EXPECT_GT(block(0).layout()->lineCount(), 1);
    // Far below, a block measured for the first time wraps at the new width too.
    const QTextBlock far = block(kLines - 10);
    layout().blockBoundingRect(far);
    EXPECT_NEAR(far.layout()->lineAt(0).width(), view().viewport()->width() - 2 * margin, 0.01);
    EXPECT_EQ(view().horizontalScrollBar()->maximum(), 0);

    view().setLineWrapMode(QPlainTextEdit::NoWrap);
    view().resize(500, 480);
    view().setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QCoreApplication::processEvents();
    EXPECT_TRUE(wrapsAtTheView());
    EXPECT_EQ(layout().documentSize().width(), qreal(view().viewport()->width()));
}

} // namespace
