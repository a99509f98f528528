/*
 * Turns mouse input on the strip into window moves and a double-click notification. A press
 * records the grab point, and the first move past the drag distance asks the window system to
 * carry the window. If it refuses, the following moves place the window by hand until the release.
 */
#include "window/tabs/QMRTabControllBGView.h"

#include "platform/NotificationCenter.h"
#include "window/views/QMRDoubleClickView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

QMRTabControllBGView::QMRTabControllBGView(QWidget *parent)
    : QWidget(parent)
{
}

void QMRTabControllBGView::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    m_pressPos = event->position();
    m_handMoving = false;
    // Measured from the frame's corner because move() also places the frame, so the grabbed point
    // stays under the mouse.
    m_initialLocation = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    event->accept();
}

void QMRTabControllBGView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_handMoving) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QPoint proposed = event->globalPosition().toPoint() - m_initialLocation;
        window()->move(screen ? clampedWindowOrigin(proposed, window()->frameGeometry().height(), height(), screen->geometry())
                              : proposed);
        return;
    }
    if (!m_pressed || (event->position() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the request, so one press asks for a system move only once.
    m_pressed = false;
    QWindow *handle = window()->windowHandle();
    // Where the window system refuses to move the window itself, the window follows the mouse.
    if (!handle || !handle->startSystemMove()) {
        m_handMoving = true;
        // Runs the same event through the hand-move branch, so the window catches up at once with
        // the distance already dragged.
        mouseMoveEvent(event);
    }
}

void QMRTabControllBGView::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressed = false;
    m_handMoving = false;
    event->accept();
}

QPoint QMRTabControllBGView::clampedWindowOrigin(QPoint proposedTopLeft, int windowHeight, int viewHeight,
                                                 const QRect &screenFrame)
{
    // The bottom edge may rise no higher than `viewHeight` below the screen's top.
    const int lowestTop = screenFrame.top() + viewHeight - windowHeight;
    // With the screen top at 0, a window 800 high and a strip of 40, the limit is -760: a proposed
    // -900 becomes -760.
    if (proposedTopLeft.y() < lowestTop)
        proposedTopLeft.setY(lowestTop);
    return proposedTopLeft;
}

void QMRTabControllBGView::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_pressed = false;
    m_handMoving = false;
    velto::platform::NotificationCenter::defaultCenter().post(kQMRViewDidDoubleClickNotification, window());
    event->accept();
}
