/*
 * Draws one picture centred in the widget at its own proportions and turns a mouse press into a
 * call of the stored action. The setters only store and ask for a repaint; paintEvent reads the
 * values later.
 */
#include "editor/media/QMRClickImageView.h"

#include <QMouseEvent>
#include <QPainter>

QMRClickImageView::QMRClickImageView(QWidget *parent)
    : QWidget(parent)
{
    resize(50, 50);
    setCursor(Qt::PointingHandCursor);
}

void QMRClickImageView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void QMRClickImageView::setAlphaValue(double alpha)
{
    m_alpha = qBound(0.0, alpha, 1.0);
    update();
}

void QMRClickImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setOpacity(m_alpha);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fits the picture into the frame, enlarging it too: 100 x 50 in a 50 x 50 frame gives 50 x
    // 25, drawn from y = 12.5.
    QSizeF size = QSizeF(m_image.size()).scaled(QSizeF(rect().size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0), size);
    painter.drawImage(target, m_image);
}

void QMRClickImageView::mousePressEvent(QMouseEvent *event)
{
    // Without an action the press takes the QWidget default.
    if (!m_action) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    m_action({{QStringLiteral("index"), m_charIndex},
              {QStringLiteral("event"), event->globalPosition().toPoint()},
              {QStringLiteral("button"), int(event->button())},
              {QStringLiteral("sender"), QVariant::fromValue<QObject *>(this)}});
}
