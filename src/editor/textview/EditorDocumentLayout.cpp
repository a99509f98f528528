#include "editor/textview/EditorDocumentLayout.h"

#include <QFontMetrics>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

#include <climits>
#include <utility>

EditorDocumentLayout::EditorDocumentLayout(QTextDocument *document)
    : QPlainTextDocumentLayout(document)
    , m_blockCount(document->blockCount())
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
        block.clearLayout();
    m_laidOut.clear();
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
        setBlockLineCount(block, layout->lineCount());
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
    // Laid out here, before the base class would lay it out itself.
    if (block.isValid() && block.layout()->lineCount() == 0 && wrapsLines())
        layOutBlock(block, m_metrics ? m_metrics(block).hangingIndent : 0);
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

QSizeF EditorDocumentLayout::documentSize() const
{
    const QSizeF size = QPlainTextDocumentLayout::documentSize();
    return wrapsLines() ? QSizeF(wrapWidth(), size.height()) : size;
}

qreal EditorDocumentLayout::wrapWidth() const
{
    const qreal base = QPlainTextDocumentLayout::documentSize().width();
    return m_wrapWidth >= 0 && base == m_baseWidthAtWrapWidth ? m_wrapWidth : base;
}

bool EditorDocumentLayout::setWrapWidth(qreal width, const QObject *view)
{
    const qreal current = wrapWidth();
    const bool setHere = m_wrapWidth >= 0 && current == m_wrapWidth;
    if (setHere && m_wrapWidthView && m_wrapWidthView != view && width <= current)
        return false;
    m_wrapWidthView = view;
    if (width == current)
        return false;
    m_wrapWidth = width;
    m_baseWidthAtWrapWidth = QPlainTextDocumentLayout::documentSize().width();
    // What the base class does for a new width; QTextBlock::clearLayout() leaves a block that has
    // no layout without one.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        block.clearLayout();
        const int lines = block.isVisible() ? 1 : 0;
        if (block.lineCount() != lines)
            block.setLineCount(lines);
    }
    m_laidOut.clear();
    Q_EMIT update();
    return true;
}

bool EditorDocumentLayout::wrapsLines() const
{
    return document()->defaultTextOption().wrapMode() != QTextOption::NoWrap;
}

void EditorDocumentLayout::layOutBlock(const QTextBlock &block, qreal hangingIndent) const
{
    const QTextDocument *doc = document();
    const qreal margin = doc->documentMargin();
    const QTextOption option = doc->defaultTextOption();
    QTextLayout *layout = block.layout();
    layout->setTextOption(option);
    qreal separatorRoom = 0;
    if (option.flags() & QTextOption::AddSpaceForLineAndParagraphSeparators)
        separatorRoom = QFontMetrics(block.charFormat().font()).horizontalAdvance(QChar(0x21B5));
    // The base class reports as the document's width the width the view gives its text (as long
    // as it lays out no block itself, which this class does while lines wrap); 0 is no width yet.
    const qreal textWidth = wrapWidth();
    const qreal available = (textWidth > 0 ? textWidth : qreal(INT_MAX)) - 2 * margin - separatorRoom;
    layout->beginLayout();
    qreal y = 0;
    for (bool first = true;; first = false) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(first || hangingIndent <= 0 ? available : available - hangingIndent);
        line.setPosition(QPointF(margin + (first ? 0 : qMax<qreal>(0, hangingIndent)), y));
        y += line.height();
        if (line.leading() < 0)
            y += qCeil(line.leading());
    }
    layout->endLayout();
    setBlockLineCount(block, block.isVisible() ? layout->lineCount() : 0);
    const auto index = size_t(block.fragmentIndex());
    if (index >= m_laidOut.size())
        m_laidOut.resize(index + 1 + index / 2, false);
    m_laidOut[index] = true;
}

bool EditorDocumentLayout::forgetLaidOut(const QTextBlock &block)
{
    const auto index = size_t(block.fragmentIndex());
    if (index >= m_laidOut.size() || !m_laidOut[index])
        return false;
    m_laidOut[index] = false;
    return true;
}

void EditorDocumentLayout::setBlockLineCount(const QTextBlock &block, int lines) const
{
    if (block.lineCount() == lines)
        return;
    QTextBlock(block).setLineCount(lines);
    // The view sizes its vertical scroll range by lines. It measures blocks while it adjusts the
    // range on this report; a block laid out meanwhile is counted by that adjustment already.
    if (m_reportingSize)
        return;
    m_reportingSize = true;
    auto *self = const_cast<EditorDocumentLayout *>(this);
    Q_EMIT self->documentSizeChanged(documentSize());
    m_reportingSize = false;
}

void EditorDocumentLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    QTextDocument *doc = document();
    const int blockCount = doc->blockCount();
    const int previousBlockCount = std::exchange(m_blockCount, blockCount);
    if (!wrapsLines()) {
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
        return;
    }
    // What the base class does on a change, with this class's block layout.
    const QTextBlock first = doc->findBlock(from);
    const QTextBlock last = doc->findBlock(qMax(0, from + charsRemoved + charsAdded - 1));
    if (first == last && blockCount == previousBlockCount) {
        // An edit inside one block: only that block is laid out again, and when its height
        // stays, only it is repainted.
        if (first.isValid() && first.length() > 0) {
            const qreal before = blockBoundingRect(first).height();
            layOutBlock(first, m_metrics ? m_metrics(first).hangingIndent : 0);
            if (blockBoundingRect(first).height() == before) {
                Q_EMIT updateBlock(first);
                return;
            }
        }
    } else {
        // The blocks of the change are laid out when next measured.
        bool visibilityChanged = false;
        bool laidOut = false;
        for (QTextBlock block = first; block.isValid(); block = block.next()) {
            if (forgetLaidOut(block))
                laidOut = true;
            block.clearLayout();
            if (block.isVisible() ? block.lineCount() == 0 : block.lineCount() > 0) {
                visibilityChanged = true;
                block.setLineCount(block.isVisible() ? 1 : 0);
            }
            if (block == last)
                break;
        }
        if (blockCount != previousBlockCount || visibilityChanged)
            Q_EMIT documentSizeChanged(documentSize());
        // A block on screen has been laid out to be drawn, and one cleared since then is
        // repainted for that change. A run none of whose blocks was laid out since (a
        // highlighting pass marking blocks off screen) thus changes nothing shown, as long as
        // no block came or went (which moves the blocks below): repainting the view for it
        // would only lay out and draw the shown blocks again.
        if (!laidOut && blockCount == previousBlockCount && !visibilityChanged)
            return;
    }
    Q_EMIT update(QRectF(0., -doc->documentMargin(), 1000000000., 1000000000.));
}
