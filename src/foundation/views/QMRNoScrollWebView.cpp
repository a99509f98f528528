#include "foundation/views/QMRNoScrollWebView.h"

#include <QApplication>
#include <QChildEvent>
#include <QWheelEvent>

QMRNoScrollWebView::QMRNoScrollWebView(QWidget *parent)
    : QWebEngineView(parent)
{
    for (QObject *child : children())
        watchChild(child);
}

void QMRNoScrollWebView::watchChild(QObject *child)
{
    // The page is drawn by a child widget the engine creates (and may replace) once a page
    // loads; that child gets the wheel events, so each child is watched as it arrives.
    if (child && child->isWidgetType())
        child->installEventFilter(this);
}

bool QMRNoScrollWebView::event(QEvent *event)
{
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)
        watchChild(static_cast<QChildEvent *>(event)->child());
    if (event->type() == QEvent::Wheel)
        return forwardWheel(this, static_cast<QWheelEvent *>(event));
    return QWebEngineView::event(event);
}

bool QMRNoScrollWebView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && watched->isWidgetType())
        return forwardWheel(static_cast<QWidget *>(watched), static_cast<QWheelEvent *>(event));
    return QWebEngineView::eventFilter(watched, event);
}

bool QMRNoScrollWebView::forwardWheel(QWidget *receiver, QWheelEvent *wheel)
{
    QWidget *container = parentWidget();
    if (!container)
        return true;
    const QPointF position = receiver->mapTo(container, wheel->position());
    QWheelEvent copy(position, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                     wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(),
                     wheel->pointingDevice());
    // Sent through the application, the copy climbs the containers until one takes it.
    QApplication::sendEvent(container, &copy);
    return true;
}
