/*
 * Keeps the column widths and row heights it is handed and paints them as a grid, one line more
 * than there are columns or rows.
 */
#include "editor/table/QMREditorTableEditView.h"

#include <QPainter>
#include <QPen>

QMREditorTableEditView::QMREditorTableEditView(QWidget *parent)
    : QWidget(parent)
{
}

void QMREditorTableEditView::updateWidthData(const QMap<int, double> &widths, const QMap<int, double> &heights,
                                             double padding)
{
    m_dicWidthData = widths;
    m_dicHeightData = heights;
    m_padding = padding;
    update();
}

void QMREditorTableEditView::paintEvent(QPaintEvent *)
{
    if (m_dicWidthData.isEmpty() || m_dicHeightData.isEmpty())
        return;
    // Running sums in index order: inset 2 with two rows of 32 gives lines at 2, 34 and 66.
    QList<double> ys{m_padding};
    for (double height : m_dicHeightData)
        ys.append(ys.last() + height);
    QList<double> xs{m_padding};
    for (double width : m_dicWidthData)
        xs.append(xs.last() + width);

    QPainter painter(this);
    QPen pen(palette().color(QPalette::Text), 2);
    // Square caps extend the lines by half the pen width, which fills the outer corners.
    pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);
    for (double y : ys)
        painter.drawLine(QPointF(xs.first(), y), QPointF(xs.last(), y));
    for (double x : xs)
        painter.drawLine(QPointF(x, ys.first()), QPointF(x, ys.last()));
}

void QMREditorTableEditView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}
