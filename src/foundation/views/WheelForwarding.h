#pragma once

class QWheelEvent;
class QWidget;

namespace velto::foundation {

// Hands a wheel event to the widgets that contain `from`, nearest first, until one takes it
// (within `from`'s window). Qt only lets events from the window system climb to parent widgets by
// themselves; a view that passes its wheel events on calls this so the hand-over works for
// events sent in code too. Answers whether a container took the event.
bool forwardWheelEvent(QWidget *from, const QWheelEvent &event);

} // namespace velto::foundation
