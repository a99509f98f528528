/*
 * Makes the widget a popup, sizes it, moves it under the rectangle and shows it last, because
 * setWindowFlags() hides a widget.
 */
#include "library_window/popovers/PopoverPlacement.h"

#include "foundation/views/PopupPlacement.h"

#include <QRect>
#include <QWidget>

void showPopoverBelow(QWidget *content, QWidget *anchor, const QRect &rect)
{
    content->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    content->adjustSize();
    velto::views::movePopupOnScreen(content, anchor->mapToGlobal(rect.bottomLeft()));
    content->show();
}
