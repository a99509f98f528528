#include "foundation/views/QMRNoScrollScrollView.h"

#include <QWheelEvent>

QMRNoScrollScrollView::QMRNoScrollScrollView(QWidget *parent)
    : QScrollArea(parent)
{
    setIsScrollViewCanScroll(m_isScrollViewCanScroll);
}

void QMRNoScrollScrollView::setIsScrollViewCanScroll(bool canScroll)
{
    m_isScrollViewCanScroll = canScroll;
    const Qt::ScrollBarPolicy policy = canScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setVerticalScrollBarPolicy(policy);
    setHorizontalScrollBarPolicy(policy);
}

void QMRNoScrollScrollView::wheelEvent(QWheelEvent *event)
{
    if (m_isScrollViewCanScroll) {
        QScrollArea::wheelEvent(event);
        return;
    }
    // Ignored, the event goes on to the parent widgets unchanged.
    event->ignore();
}
