#include "window/views/QMRBorderContainerView.h"

#include <QPainter>

QMRBorderContainerView::QMRBorderContainerView(QWidget *parent)
    : QWidget(parent)
{
}

void QMRBorderContainerView::setBorderMask(int mask)
{
    m_borderMask = mask;
    update();
}

void QMRBorderContainerView::setBorderWidth(double width)
{
    m_borderWidth = width;
    update();
}

void QMRBorderContainerView::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    update();
}

void QMRBorderContainerView::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

void QMRBorderContainerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF r = rect();
    if (m_backgroundColor.isValid())
        painter.fillRect(r, m_backgroundColor);
    if (m_borderWidth <= 0 || m_borderMask == 0)
        return;
    const double w = m_borderWidth;
    if (m_borderMask & kBorderTop)
        painter.fillRect(QRectF(r.left(), r.top(), r.width(), w), m_borderColor);
    if (m_borderMask & kBorderLeft)
        painter.fillRect(QRectF(r.left(), r.top(), w, r.height()), m_borderColor);
    if (m_borderMask & kBorderBottom)
        painter.fillRect(QRectF(r.left(), r.bottom() - w, r.width(), w), m_borderColor);
    if (m_borderMask & kBorderRight)
        painter.fillRect(QRectF(r.right() - w, r.top(), w, r.height()), m_borderColor);
}
