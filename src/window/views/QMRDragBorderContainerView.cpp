/*
 * Turns pointer moves into cursor changes and width requests. With the left button up a move is
 * tested against the border strip; with it down the move goes to dragTo(), which posts the new
 * width for an observer to apply.
 */
#include "window/views/QMRDragBorderContainerView.h"

#include "platform/NotificationCenter.h"

#include <QMouseEvent>

QMRDragBorderContainerView::QMRDragBorderContainerView(QWidget *parent)
    : QMRBorderContainerView(parent)
{
    // Without tracking, Qt sends moves only while a button is down, and hovering over the strip
    // would go unnoticed.
    setMouseTracking(true);
}

QRectF QMRDragBorderContainerView::fetchDragBorderRect() const
{
    const QRectF bounds(rect());
    if (borderMask() & kBorderLeft)
        return QRectF(bounds.left(), bounds.top(), borderWidth(), bounds.height());
    if (borderMask() & kBorderRight)
        return QRectF(bounds.right() - borderWidth(), bounds.top(), borderWidth(), bounds.height());
    return {};
}

void QMRDragBorderContainerView::mouseMoveEvent(QMouseEvent *event)
{
    QMRBorderContainerView::mouseMoveEvent(event);
    if (event->buttons() & Qt::LeftButton) {
        dragTo(event->position().x());
        return;
    }
    m_isInBorder = false;
    const QRectF strip = fetchDragBorderRect();
    if (!strip.isEmpty() && strip.contains(event->position())) {
        setCursor(Qt::SplitHCursor);
        m_isInBorder = true;
    } else {
        setCursor(Qt::ArrowCursor);
    }
}

void QMRDragBorderContainerView::leaveEvent(QEvent *event)
{
    QMRBorderContainerView::leaveEvent(event);
    m_isInBorder = false;
    setCursor(Qt::ArrowCursor);
}

void QMRDragBorderContainerView::dragTo(double x)
{
    double width = 0;
    // In a view 300 wide, x = -20 asks for 320 on a left border; on a right border x = 320 does.
    if (borderMask() & kBorderLeft)
        width = this->width() - x;
    else if (borderMask() & kBorderRight)
        width = x;
    // Widths out of range are dropped, not clamped; with the initial maximum of 0 no positive
    // width passes.
    if (width < m_mininalDragWidth || width > m_maxDragWidth)
        return;
    velto::platform::NotificationCenter::defaultCenter().post(kQMRDragBorderContainerViewWidthNeedChangeNotification, this,
                                                              {{QStringLiteral("width"), width}});
}
