#include "foundation/views/QMRNoScrollScrollView.h"

#include "foundation/views/WheelForwarding.h"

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
    // Handed on unchanged to the containers; taken here so it does not climb a second time.
    velto::foundation::forwardWheelEvent(this, *event);
    event->accept();
}
