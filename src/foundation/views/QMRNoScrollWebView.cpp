#include "foundation/views/QMRNoScrollWebView.h"

#include "foundation/views/WheelForwarding.h"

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
        return forwardWheel(static_cast<QWheelEvent *>(event));
    return QWebEngineView::event(event);
}

bool QMRNoScrollWebView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && watched->isWidgetType())
        return forwardWheel(static_cast<QWheelEvent *>(event));
    return QWebEngineView::eventFilter(watched, event);
}

bool QMRNoScrollWebView::forwardWheel(QWheelEvent *wheel)
{
    velto::foundation::forwardWheelEvent(this, *wheel);
    // Taken here in any case: the page must not scroll.
    wheel->accept();
    return true;
}
