#include "foundation/views/QMRPopoverStyleView.h"

#include "foundation/helpers/ViewHelpers.h"

#include <QMouseEvent>
#include <QPainter>

QMRPopoverStyleView::QMRPopoverStyleView(QWidget *parent)
    : QWidget(parent)
{
}

QColor QMRPopoverStyleView::bgColor() const
{
    if (!m_bgColor)
        m_bgColor = QColor(Qt::white);
    return *m_bgColor;
}

void QMRPopoverStyleView::setBgColor(const QColor &color)
{
    m_bgColor = color;
    update();
}

void QMRPopoverStyleView::setFrame(const QRect &frame)
{
    setGeometry(frame);
    update();
}

void QMRPopoverStyleView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    const qreal w = width();
    const qreal h = height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(bgColor());
    if (h > kArrowHeight)
        painter.drawPath(qmr::view::bezierPathWithRoundedRect(QRectF(0, kArrowHeight, w, h - kArrowHeight),
                                                              kCornerRadius));
    // The arrow is placed by half the width alone, so it points at the middle of the view.
    const QPointF arrow[] = {{w * 0.5 - kArrowHalfWidth, kArrowHeight},
                             {w * 0.5, 0},
                             {w * 0.5 + kArrowHalfWidth, kArrowHeight}};
    painter.drawPolygon(arrow, 3);
}

void QMRPopoverStyleView::mousePressEvent(QMouseEvent *event)
{
    // Accepted, so the press stops here and does not reach the views behind the bubble.
    event->accept();
}
