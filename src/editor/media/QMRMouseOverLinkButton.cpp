/*
 * Sets up a small icon-only button whose picture is painted in code instead of being loaded from a
 * file; the hover tint is handed to the base class, and only the cursor shape is handled here.
 */
#include "editor/media/QMRMouseOverLinkButton.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

QMRMouseOverLinkButton::QMRMouseOverLinkButton(QWidget *parent)
    : QMRHoverOverButton(parent)
{
    setHighlightAlpha(double(0.3f));
    setFixedSize(kSide, kSide);
    setIcon(mouseOverLinkIcon());
    setIconSize(QSize(18, 18));
    setFocusPolicy(Qt::NoFocus);
}

QIcon QMRMouseOverLinkButton::mouseOverLinkIcon()
{
    // All coordinates below lie in this 72-pixel square. Shown at 18 points, the picture has
    // enough pixels for a device pixel ratio of 4 (18 x 4 = 72).
    QPixmap pixmap(72, 72);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0x3a, 0x7b, 0xd5), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    QPainterPath box;
    box.moveTo(40, 14);
    box.lineTo(18, 14);
    box.quadTo(12, 14, 12, 20);
    box.lineTo(12, 54);
    box.quadTo(12, 60, 18, 60);
    box.lineTo(52, 60);
    box.quadTo(58, 60, 58, 54);
    // The outline stays open from here to its start at (40, 14), which leaves the corner free for
    // the arrow.
    box.lineTo(58, 32);
    painter.drawPath(box);
    painter.drawLine(QPointF(32, 40), QPointF(60, 12));
    painter.drawLine(QPointF(44, 12), QPointF(60, 12));
    painter.drawLine(QPointF(60, 12), QPointF(60, 28));
    return QIcon(pixmap);
}

void QMRMouseOverLinkButton::mouseMoveEvent(QMouseEvent *event)
{
    QMRHoverOverButton::mouseMoveEvent(event);
    setCursor(Qt::PointingHandCursor);
    update();
}
