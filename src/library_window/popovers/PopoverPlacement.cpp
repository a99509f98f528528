#include "library_window/popovers/PopoverPlacement.h"

#include <QRect>
#include <QWidget>

void showPopoverBelow(QWidget *content, QWidget *anchor, const QRect &rect)
{
    content->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    content->adjustSize();
    content->move(anchor->mapToGlobal(rect.bottomLeft()));
    content->show();
}
