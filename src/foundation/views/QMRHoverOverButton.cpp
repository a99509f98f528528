/*
 * Paints a translucent rounded highlight beneath a flat button's own drawing while a flag says the
 * pointer is inside. Enter and move events raise the flag, leave and release clear it, and
 * painting asks highlightColor for the fill.
 */
#include "foundation/views/QMRHoverOverButton.h"

#include "foundation/helpers/ViewHelpers.h"

#include <QPainter>

QMRHoverOverButton::QMRHoverOverButton(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    // Move events arrive without a pressed button too.
    setMouseTracking(true);
}

// Stores the flag without a repaint; a caller that needs the change shown at once calls update()
// itself.
void QMRHoverOverButton::setIsPointerInButton(bool inside)
{
    m_isPointerInButton = inside;
}

void QMRHoverOverButton::setContentTintColor(const QColor &color)
{
    m_contentTintColor = color;
    update();
}

QColor QMRHoverOverButton::highlightColor() const
{
    if (!m_isPointerInButton)
        return Qt::transparent;
    QColor color = m_contentTintColor.isValid() ? m_contentTintColor : QColor::fromRgbF(2.0 / 3, 2.0 / 3, 2.0 / 3);
    // Replaces the tint's own alpha instead of multiplying it: a half-transparent tint still comes
    // out at 0.25 by default.
    color.setAlphaF(float(m_highlightAlpha));
    return color;
}

void QMRHoverOverButton::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    setIsPointerInButton(true);
    update();
}

void QMRHoverOverButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    setIsPointerInButton(false);
    update();
}

void QMRHoverOverButton::mouseMoveEvent(QMouseEvent *event)
{
    QPushButton::mouseMoveEvent(event);
    setIsPointerInButton(true);
}

void QMRHoverOverButton::mouseReleaseEvent(QMouseEvent *event)
{
    // The click is complete (and its signal sent) before the highlight goes, as after a click
    // the button usually changes what lies under the pointer.
    QPushButton::mouseReleaseEvent(event);
    setIsPointerInButton(false);
    update();
}

void QMRHoverOverButton::paintEvent(QPaintEvent *event)
{
    if (m_isPointerInButton) {
        // This painter ends with the block, before the base class opens its own on the same
        // widget. Drawing the highlight first keeps the label and icon on top of it.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(qmr::view::bezierPathWithRoundedRect(QRectF(rect()), kHighlightRadius), highlightColor());
    }
    QPushButton::paintEvent(event);
}
