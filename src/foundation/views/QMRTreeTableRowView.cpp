#include "foundation/views/QMRTreeTableRowView.h"

#include "foundation/helpers/ViewHelpers.h"

#include <QPainter>

void QMRTreeTableRowView::setIsDarkTheme(bool dark)
{
    m_isDarkTheme = dark;
    update();
}

QColor QMRTreeTableRowView::selectionColor(bool isDarkTheme, bool emphasized)
{
    const qreal grey = isDarkTheme ? (emphasized ? 0.88 : 0.91) : (emphasized ? 0.38 : 0.18);
    return QColor::fromRgbF(float(grey), float(grey), float(grey), 0.15f);
}

void QMRTreeTableRowView::drawSelectionInRect(QPainter &painter, const QRectF &dirtyRect)
{
    if (selectionHighlightStyle() != SelectionHighlightStyle::Regular) {
        TableRowView::drawSelectionInRect(painter, dirtyRect);
        return;
    }
    if (!isSelected())
        return;
    const QRectF inset = QRectF(rect()).adjusted(kHorizontalInset, 0, -kHorizontalInset, 0);
    QPainterPath path = qmr::view::bezierPathWithRoundedRect(inset, kCornerRadius);
    // Square blocks reaching past the rounded corners on the side of a selected neighbour; the
    // part beyond the row is clipped, and the neighbour draws the same towards this row, so the
    // two join without a notch. Overlapping parts must not cancel out: winding fill.
    path.setFillRule(Qt::WindingFill);
    if (isNextRowSelected())
        path.addRect(QRectF(inset.x(), inset.y() + kJoinOverlap, inset.width(), inset.height() - kJoinOverlap));
    if (isPreviousRowSelected())
        path.addRect(QRectF(inset.x(), inset.y() - kJoinOverlap, inset.width(), inset.height() - kJoinOverlap));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, selectionColor(m_isDarkTheme, isEmphasized()));
}
