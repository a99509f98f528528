/*
 * Draws borders over a filled container. The setters store a value and request a repaint, and
 * painting turns mask and width into edge slices that are filled with one colour.
 */
#include "window/views/QMRBorderContainerView.h"

#include <QPainter>

// For a rectangle of 100 by 50 at the origin, width 2 and mask 5, this gives the bottom slice (0,
// 48, 100, 2) and the right slice (98, 0, 2, 50).
QList<QRectF> qmr_border_edge_rects(int mask, double width, const QRectF &rect)
{
    QList<QRectF> rects;
    if (mask & QMRBorderContainerView::kBorderBottom)
        rects.append(QRectF(rect.left(), rect.bottom() - width, rect.width(), width));
    if (mask & QMRBorderContainerView::kBorderLeft)
        rects.append(QRectF(rect.left(), rect.top(), width, rect.height()));
    if (mask & QMRBorderContainerView::kBorderRight)
        rects.append(QRectF(rect.right() - width, rect.top(), width, rect.height()));
    if (mask & QMRBorderContainerView::kBorderTop)
        rects.append(QRectF(rect.left(), rect.top(), rect.width(), width));
    return rects;
}

QMRBorderContainerView::QMRBorderContainerView(QWidget *parent)
    : QMRContainerView(parent)
{
}

void QMRBorderContainerView::setBorderMask(int mask)
{
    // An unchanged value returns early and costs no repaint.
    if (mask == m_borderMask)
        return;
    m_borderMask = mask;
    update();
}

void QMRBorderContainerView::setBorderWidth(double width)
{
    if (width == m_borderWidth)
        return;
    m_borderWidth = width;
    update();
}

void QMRBorderContainerView::setBorderColor(const QColor &color)
{
    if (color == m_borderColor)
        return;
    m_borderColor = color;
    update();
}

void QMRBorderContainerView::setBackgroundColor(const QColor &color)
{
    setBgColor(color);
    update();
}

void QMRBorderContainerView::paintEvent(QPaintEvent *event)
{
    // The base class paints first, so that its background does not cover the borders.
    QMRContainerView::paintEvent(event);
    const QList<QRectF> rects = qmr_border_edge_rects(m_borderMask, m_borderWidth, QRectF(rect()));
    // A set mask yields slices even at width 0, hence the separate test of the width.
    if (rects.isEmpty() || m_borderWidth <= 0)
        return;
    QPainter painter(this);
    for (const QRectF &r : rects)
        painter.fillRect(r, m_borderColor);
}
