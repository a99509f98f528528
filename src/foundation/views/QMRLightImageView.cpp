/*
 * Keeps one image and paints it through a static helper that needs only a painter, a rectangle and
 * an image, so other widgets can share the same centring.
 */
#include "foundation/views/QMRLightImageView.h"

#include <QPainter>

QMRLightImageView::QMRLightImageView(QWidget *parent)
    : QWidget(parent)
{
}

void QMRLightImageView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void QMRLightImageView::drawCentered(QPainter &painter, const QRectF &rect, const QImage &image)
{
    if (image.isNull())
        return;
    // Sizes are in logical units: 32 pixels at ratio 2 count as 16. In a 20-wide rectangle that
    // leaves 2 on either side; a larger image gets a negative offset and is clipped.
    const QSizeF size = image.deviceIndependentSize();
    const QPointF origin(rect.x() + (rect.width() - size.width()) / 2.0, rect.y() + (rect.height() - size.height()) / 2.0);
    painter.save();
    painter.setClipRect(rect);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(origin, image);
    painter.restore();
}

void QMRLightImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawCentered(painter, QRectF(rect()), m_image);
}
