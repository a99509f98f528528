/*
 * Holds a row's selection state and repaints on every change to it. Painting stops early for an
 * unselected row and otherwise hands an open painter to the virtual drawSelectionInRect, where
 * subclasses put their own look. The neighbour flags are not worked out here: the owner sets them.
 */
#include "foundation/views/TableRowView.h"

#include <QPainter>

TableRowView::TableRowView(QWidget *parent)
    : QWidget(parent)
{
}

void TableRowView::setSelected(bool selected)
{
    m_isSelected = selected;
    update();
}

void TableRowView::setEmphasized(bool emphasized)
{
    m_isEmphasized = emphasized;
    update();
}

void TableRowView::setPreviousRowSelected(bool selected)
{
    m_isPreviousRowSelected = selected;
    update();
}

void TableRowView::setNextRowSelected(bool selected)
{
    m_isNextRowSelected = selected;
    update();
}

void TableRowView::setSelectionHighlightStyle(SelectionHighlightStyle style)
{
    m_selectionHighlightStyle = style;
    update();
}

void TableRowView::paintEvent(QPaintEvent *)
{
    if (!m_isSelected)
        return;
    QPainter painter(this);
    // Passes the whole row, not just the exposed part, so the fill always covers the full row.
    drawSelectionInRect(painter, QRectF(rect()));
}

void TableRowView::drawSelectionInRect(QPainter &painter, const QRectF &dirtyRect)
{
    if (m_selectionHighlightStyle == SelectionHighlightStyle::None)
        return;
    // Regular and SourceList look the same here; only emphasis picks between the active and
    // inactive highlight.
    painter.fillRect(dirtyRect, palette().color(isEmphasized() ? QPalette::Active : QPalette::Inactive,
                                                QPalette::Highlight));
}
