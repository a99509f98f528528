/*
 * Shifts a popup, without resizing it, into the usable area of the screen holding the wanted
 * point.
 */
#include "foundation/views/PopupPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace velto::views {

QRect keepFrameInArea(const QRect &frame, const QRect &available)
{
    if (!available.isValid())
        return frame;
    QRect placed = frame;
    if (placed.right() > available.right())
        placed.moveRight(available.right());
    if (placed.bottom() > available.bottom())
        placed.moveBottom(available.bottom());
    // Left and top come last so they win for an oversized frame: 1200 wide at 100, in an area 0 to
    // 999, moves to -200, then 0.
    placed.moveLeft(std::max(placed.left(), available.left()));
    placed.moveTop(std::max(placed.top(), available.top()));
    return placed;
}

void movePopupOnScreen(QWidget *popup, const QPoint &wanted)
{
    if (!popup)
        return;
    // Null when the point lies on no screen.
    QScreen *screen = QGuiApplication::screenAt(wanted);
    if (!screen)
        screen = popup->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    popup->move(keepFrameInArea(QRect(wanted, popup->size()), available).topLeft());
}

} // namespace velto::views
