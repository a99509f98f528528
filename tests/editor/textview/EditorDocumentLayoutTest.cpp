#include "editor/textview/EditorDocumentLayout.h"
#include "editor/textview/EditorTextViewSupport.h"

#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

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

} // namespace
