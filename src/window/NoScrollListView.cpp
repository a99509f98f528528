/*
 * Shows list rows without any scrolling of its own and hands wheel movement outward to the
 * surrounding views.
 */
#include "window/NoScrollListView.h"

#include "foundation/views/WheelForwarding.h"

#include <QWheelEvent>

NoScrollListView::NoScrollListView(QWidget *parent)
    : QListView(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAutoScroll(false);
}

int NoScrollListView::contentHeight() const
{
    // Rows may differ in height, so each is measured: rows of 20 and 35 give 55, no rows give 0.
    int height = 0;
    for (int row = 0; row < model()->rowCount(); ++row)
        height += sizeHintForRow(row);
    return height;
}

void NoScrollListView::wheelEvent(QWheelEvent *event)
{
    if (!velto::foundation::forwardWheelEvent(this, *event))
        event->ignore();
}
