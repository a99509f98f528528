#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace velto::views {

// A popup's frame moved, as little as it takes, to lie inside the screen's available area: left
// when it passes the right edge, up when it passes the bottom, and never before the area's
// top-left corner (a popup larger than the area keeps its top-left corner in the area).
QRect keepFrameInArea(const QRect &frame, const QRect &available);

// Moves a popup window to `wanted` (global coordinates) at its current size, kept inside the
// available area of the screen that holds `wanted`.
void movePopupOnScreen(QWidget *popup, const QPoint &wanted);

} // namespace velto::views
