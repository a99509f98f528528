#include "window/tabs/QMRTabControllBGView.h"

#include "platform/NotificationCenter.h"
#include "window/views/QMRDoubleClickView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

QMRTabControllBGView::QMRTabControllBGView(QWidget *parent)
    : QWidget(parent)
{
}

void QMRTabControllBGView::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    m_pressPos = event->position();
    event->accept();
}

void QMRTabControllBGView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || (event->position() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    m_pressed = false;
    if (QWindow *handle = window()->windowHandle())
        handle->startSystemMove();
}

void QMRTabControllBGView::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_pressed = false;
    velto::platform::NotificationCenter::defaultCenter().post(kQMRViewDidDoubleClickNotification, window());
    event->accept();
}
