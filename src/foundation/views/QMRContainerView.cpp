/*
 * Fills the whole widget with one colour on each paint. Reading the colour before one was set
 * stores transparent as the answer, and setting one schedules a repaint.
 */
#include "foundation/views/QMRContainerView.h"

#include <QPainter>

QMRContainerView::QMRContainerView(QWidget *parent)
    : QWidget(parent)
{
}

QColor QMRContainerView::bgColor() const
{
    if (!m_bgColor)
        m_bgColor = QColor(Qt::transparent);
    return *m_bgColor;
}

void QMRContainerView::setBgColor(const QColor &color)
{
    m_bgColor = color;
    update();
}

void QMRContainerView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), bgColor());
}
