/*
 * Storing a colour only schedules a repaint; the fill itself happens later in the paint event.
 */
#include "app/quicknote/QMRPopoverBackgroundView.h"

#include <QPainter>

void QMRPopoverBackgroundView::setBgColor(const QColor &color)
{
    m_bgColor = color;
    update();
}

void QMRPopoverBackgroundView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_bgColor.isValid() ? m_bgColor : QColor(Qt::white));
}
