/*
 * Derives the selection colour from the row's present state each time it is asked for, so the
 * background colour is the only state kept here and changing it needs no more than a repaint.
 */
#include "window/views/QMRCustomTableRowView.h"

#include <QPainter>

QMRCustomTableRowView::QMRCustomTableRowView(QWidget *parent)
    : TableRowView(parent)
{
}

void QMRCustomTableRowView::setBgColor(const QColor &color)
{
    m_bgColor = color;
    update();
}

QColor QMRCustomTableRowView::selectionFillColor() const
{
    if (!isSelected() || selectionHighlightStyle() != SelectionHighlightStyle::Regular)
        return {};
    QColor fill;
    if (m_bgColor.isValid()) {
        fill = m_bgColor;
        // Replaces the colour's own alpha instead of scaling it, so a translucent background
        // colour still gives 13 or 11 %.
        fill.setAlphaF(isEmphasized() ? 0.13f : 0.11f);
    } else {
        fill = palette().color(isEmphasized() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
        fill.setAlphaF(0.15f);
    }
    return fill;
}

void QMRCustomTableRowView::drawSelectionInRect(QPainter &painter, const QRectF &dirtyRect)
{
    if (selectionHighlightStyle() != SelectionHighlightStyle::Regular) {
        TableRowView::drawSelectionInRect(painter, dirtyRect);
        return;
    }
    painter.fillRect(QRectF(rect()), selectionFillColor());
}
