/*
 * Draws one row's background with the caller's painter: the selection block first and the pinned
 * bar over it, so the bar stays visible on a selected row. A row is painted without sight of its
 * neighbours, so whether they are selected has to arrive in the RowState.
 */
#include "library_window/list/QMRListTableRowView.h"

#include "foundation/helpers/ViewHelpers.h"
#include "foundation/views/QMRTreeTableRowView.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

QColor QMRListTableRowView::topBarColor() const
{
    if (topLineBgColor.isValid())
        return topLineBgColor;
    // Asked for at each call, so a changed palette shows at the next repaint.
    return QGuiApplication::palette().color(QPalette::Highlight);
}

void QMRListTableRowView::paint(QPainter &painter, const QRectF &rowRect, const RowState &state) const
{
    drawSelection(painter, rowRect, state);
    if (isTopRow)
        drawTopBar(painter, rowRect);
}

void QMRListTableRowView::drawSelection(QPainter &painter, const QRectF &rowRect, const RowState &state) const
{
    if (!state.selected)
        return;
    using Tree = QMRTreeTableRowView;
    const QRectF inset = rowRect.adjusted(Tree::kHorizontalInset, 0, -Tree::kHorizontalInset, 0);
    QPainterPath path = qmr::view::bezierPathWithRoundedRect(inset, Tree::kCornerRadius);
    // Square blocks towards a selected neighbour hide the rounded corners on that side; the part
    // beyond the row is clipped, and the neighbour draws the same towards this row.
    path.setFillRule(Qt::WindingFill);
    // This block starts kJoinOverlap below the row's top and ends at its bottom edge, filling in
    // the two lower corners.
    if (state.nextSelected)
        path.addRect(QRectF(inset.x(), inset.y() + Tree::kJoinOverlap, inset.width(), inset.height() - Tree::kJoinOverlap));
    if (state.previousSelected)
        path.addRect(QRectF(inset.x(), inset.y() - Tree::kJoinOverlap, inset.width(), inset.height() - Tree::kJoinOverlap));
    // The clip and the antialiasing must not reach what is painted next with the same painter,
    // such as the pinned bar.
    painter.save();
    painter.setClipRect(rowRect);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, Tree::selectionColor(isDarkTheme, state.emphasized));
    painter.restore();
}

void QMRListTableRowView::drawTopBar(QPainter &painter, const QRectF &rowRect) const
{
    // One point stays free above and below, so a row 60 high gets a bar of 58 and the bars of
    // adjoining rows stay apart.
    painter.fillRect(QRectF(rowRect.x(), rowRect.y() + 1.0, kTopBarWidth, rowRect.height() - 2.0), topBarColor());
}
