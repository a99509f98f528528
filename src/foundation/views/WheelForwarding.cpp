/*
 * Offers a wheel event to the containers of a widget, nearest first, until one accepts it or the
 * window has been tried. The result tells whether one took it; a null widget or a window gives
 * false at once.
 */
#include "foundation/views/WheelForwarding.h"

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>

namespace velto::foundation {

bool forwardWheelEvent(QWidget *from, const QWheelEvent &event)
{
    if (!from || from->isWindow())
        return false;
    for (QWidget *container = from->parentWidget(); container; container = container->parentWidget()) {
        // The local position has to be in the receiver's coordinates, so it is worked out anew for
        // each container.
        const QPointF position = container->mapFromGlobal(event.globalPosition());
        QWheelEvent copy(position, event.globalPosition(), event.pixelDelta(), event.angleDelta(), event.buttons(),
                         event.modifiers(), event.phase(), event.inverted(), event.source(),
                         event.pointingDevice());
        // Handlers that do not scroll ignore the event; the copy starts as not taken.
        copy.setAccepted(false);
        QApplication::sendEvent(container, &copy);
        if (copy.isAccepted())
            return true;
        if (container->isWindow())
            break;
    }
    return false;
}

} // namespace velto::foundation
