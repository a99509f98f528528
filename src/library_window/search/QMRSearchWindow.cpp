/*
 * Closes on Escape and hands other keys to QWidget; losing activation emits a signal before normal
 * handling.
 */
#include "library_window/search/QMRSearchWindow.h"

#include <QEvent>
#include <QKeyEvent>

QMRSearchWindow::QMRSearchWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("QMRSearchWindow"));
    // After close() the object lives on and can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void QMRSearchWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool QMRSearchWindow::event(QEvent *event)
{
    // A window already hidden stays silent here.
    if (event->type() == QEvent::WindowDeactivate && isVisible())
        Q_EMIT deactivated();
    return QWidget::event(event);
}
