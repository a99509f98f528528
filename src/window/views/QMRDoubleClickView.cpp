/*
 * Counts presses into a click series and hands each count to handleClick(). The two mouse handlers
 * share the last press's count, time and position, because Qt delivers a series as a mix of plain
 * presses and double-click events.
 */
#include "window/views/QMRDoubleClickView.h"

#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>

QMRDoubleClickView::QMRDoubleClickView(QWidget *parent)
    : QWidget(parent)
{
}

void QMRDoubleClickView::setBgColor(const QColor &color)
{
    m_bgColor = color;
    update();
}

void QMRDoubleClickView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), m_bgColor);
}

void QMRDoubleClickView::handleClick(int clickCount, QMouseEvent *event)
{
    if (clickCount < 2) {
        if (event)
            event->ignore();
        return;
    }
    velto::platform::NotificationCenter::defaultCenter().post(kQMRViewDidDoubleClickNotification, window());
    if (event)
        event->accept();
}

void QMRDoubleClickView::mousePressEvent(QMouseEvent *event)
{
    // Counts the clicks of a series: a press soon after the last one, close to it, goes on the
    // series.
    const QPoint pos = event->position().toPoint();
    // isValid() comes first: before the first press the timer has no start to measure from.
    const bool continues = m_lastClick.isValid() &&
                           m_lastClick.elapsed() <= QApplication::styleHints()->mouseDoubleClickInterval() &&
                           (pos - m_lastPosition).manhattanLength() <= QApplication::styleHints()->startDragDistance();
    // Press, double click, press in quick succession count 1, 2, 3; a late or distant press starts
    // again at 1.
    m_clickCount = continues ? m_clickCount + 1 : 1;
    m_lastClick.start();
    m_lastPosition = pos;
    handleClick(m_clickCount, event);
    // The base handler ignores the event, which would undo the accept() of a counted click.
    if (m_clickCount < 2)
        QWidget::mousePressEvent(event);
}

void QMRDoubleClickView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a series arrives as a double click.
    m_clickCount = 2;
    // Restarts the interval so that a third press is timed from this one.
    m_lastClick.start();
    m_lastPosition = event->position().toPoint();
    handleClick(2, event);
}
