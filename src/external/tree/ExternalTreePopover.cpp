/*
 * Hosts an edit controller in a popup and turns a close() call or a click outside into one closing
 * sequence, run from hideEvent().
 */
#include "external/tree/ExternalTreePopover.h"

#include <QVBoxLayout>

ExternalTreePopover::ExternalTreePopover(QMRExternalTopCatBaseViewController *content, QWidget *parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_content(content)
{
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    content->setParent(this);
    layout->addWidget(content);
    content->setPopover(this);
    content->show();
}

void ExternalTreePopover::showBelow(const QRect &globalRect)
{
    // Re-arms the closing sequence, which hideEvent() otherwise runs only once.
    m_closing = false;
    adjustSize();
    move(globalRect.left(), globalRect.bottom() + 1);
    show();
}

void ExternalTreePopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    if (m_closing || !m_content)
        return;
    // Set before the callbacks, so a hide they cause cannot start the sequence again.
    m_closing = true;
    m_content->viewWillClose();
    m_content->viewDidClose();
    Q_EMIT didClose();
}
