#include "editor/textview/EditorDocumentLayout.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

EditorDocumentLayout::EditorDocumentLayout(QTextDocument *document)
    : QPlainTextDocumentLayout(document)
{
}

void EditorDocumentLayout::setTopInset(qreal inset)
{
    m_topInset = qMax<qreal>(0, inset);
    requestUpdate();
}

void EditorDocumentLayout::setBottomRoom(qreal room)
{
    m_bottomRoom = qMax<qreal>(0, room);
    requestUpdate();
}

void EditorDocumentLayout::setBlockMetricsProvider(MetricsProvider provider)
{
    m_metrics = std::move(provider);
    // Blocks already laid out must be wrapped again for a new hanging indent.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        block.layout()->clearLayout();
    requestUpdate();
}

void EditorDocumentLayout::setPictureHeightProvider(PictureHeightProvider provider)
{
    m_pictureHeight = std::move(provider);
    requestUpdate();
}

void EditorDocumentLayout::arrangeLines(const QTextBlock &block, const EditorBlockMetrics &metrics) const
{
    QTextLayout *layout = block.layout();
    const int count = layout->lineCount();
    if (count == 0)
        return;
    const qreal margin = document()->documentMargin();
    // The width the base layout wrapped the block to (its first line keeps it).
    const qreal available = layout->lineAt(0).width();
    // Lines after the first are wrapped narrower by the hanging indent; that needs a new layout,
    // done once (a second call finds the widths already right).
    if (metrics.hangingIndent > 0 && count > 1
        && !qFuzzyCompare(layout->lineAt(1).width(), available - metrics.hangingIndent)) {
        layout->beginLayout();
        for (bool first = true;; first = false) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            line.setLeadingIncluded(true);
            line.setLineWidth(first ? available : available - metrics.hangingIndent);
        }
        layout->endLayout();
        const_cast<QTextBlock &>(block).setLineCount(layout->lineCount());
    }
    qreal y = block.blockNumber() == 0 ? m_topInset : 0;
    for (int i = 0; i < layout->lineCount(); ++i) {
        QTextLine line = layout->lineAt(i);
        const qreal x = margin + (i > 0 ? metrics.hangingIndent : 0);
        if (line.position() != QPointF(x, y))
            line.setPosition(QPointF(x, y));
        y += qMax(line.height(), metrics.minimumLineHeight) + (i + 1 < layout->lineCount() ? metrics.lineSpacing : 0);
    }
}

QRectF EditorDocumentLayout::blockBoundingRect(const QTextBlock &block) const
{
    QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
    if (!block.isValid() || !block.isVisible())
        return rect;
    EditorBlockMetrics metrics = m_metrics ? m_metrics(block) : EditorBlockMetrics();
    if (m_pictureHeight)
        metrics.extraHeightBelow += m_pictureHeight(block);
    const bool first = block.blockNumber() == 0;
    if (!metrics.isPlain() || (first && m_topInset > 0)) {
        arrangeLines(block, metrics);
        QTextLayout *layout = block.layout();
        qreal height = 0;
        if (layout->lineCount() > 0) {
            const QTextLine last = layout->lineAt(layout->lineCount() - 1);
            height = last.position().y() + qMax(last.height(), metrics.minimumLineHeight);
        }
        rect.setHeight(height);
    }
    rect.setHeight(rect.height() + metrics.extraHeightBelow + metrics.lineSpacing);
    if (!block.next().isValid())
        rect.setHeight(rect.height() + m_bottomRoom);
    return rect;
}
