/*
 * Forwards window events to the controller, which decides whether the window may close and reacts
 * to resizes, full-screen changes, activation and Escape. The controller is held through a
 * QPointer, so once it is destroyed the handlers fall back to plain QMainWindow behaviour and a
 * close is no longer asked about.
 */
#include "window/QMRWindow.h"

#include "window/QMRBaseWindowController.h"

#include <QCloseEvent>
#include <QKeyEvent>

QMRWindow::QMRWindow(QMRBaseWindowController *controller, QWidget *parent)
    : QMainWindow(parent)
    , m_controller(controller)
{
    setMinimumSize(kMinimumWidth, kMinimumHeight);
}

void QMRWindow::closeWithoutAsking()
{
    // close() delivers closeEvent before it returns, so the approval covers just this call.
    // Clearing it makes a later close ask the controller again.
    m_closeApproved = true;
    close();
    m_closeApproved = false;
}

void QMRWindow::closeEvent(QCloseEvent *event)
{
    // The close button and the window manager's close: no modifiers, so the window closes.
    if (!m_closeApproved && m_controller && !m_controller->windowShouldClose(Qt::NoModifier)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void QMRWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (m_controller)
        m_controller->windowDidResize();
}

void QMRWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (!m_controller)
        return;
    if (event->type() == QEvent::WindowStateChange) {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        // The event carries the old state and the window already has the new one. Minimising or
        // maximising also arrives here, but leaves the full-screen bit equal on both sides and is
        // not reported.
        const bool was = change->oldState() & Qt::WindowFullScreen;
        const bool is = windowState() & Qt::WindowFullScreen;
        if (was != is)
            m_controller->windowDidChangeFullScreen(is);
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        m_controller->windowWillBecomeKeyWin();
    }
}

void QMRWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_controller) {
        m_controller->cancelOperation();
        return;
    }
    QMainWindow::keyPressEvent(event);
}
