#pragma once

class QRect;
class QWidget;

// Shows a popover's content as a frameless popup window below a rectangle of the anchor widget
// (anchor coordinates): an outside click closes it like a transient popover.
void showPopoverBelow(QWidget *content, QWidget *anchor, const QRect &rect);
