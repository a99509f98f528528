/*
 * Paints the background itself and, in pop-up mode, also through a child view made on first show,
 * which then follows each colour and size change.
 */
#include "app/quicknote/QMRQuickNoteCustomView.h"

#include "app/quicknote/QMRPopoverBackgroundView.h"

#include <QPainter>

QMRQuickNoteCustomView::QMRQuickNoteCustomView(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(false);
}

void QMRQuickNoteCustomView::setBgColor(const QColor &color)
{
    m_bgColor = color;
    if (m_bgView)
        m_bgView->setBgColor(color);
    update();
}

void QMRQuickNoteCustomView::paintEvent(QPaintEvent *)
{
    if (!m_bgColor.isValid())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), m_bgColor);
}

void QMRQuickNoteCustomView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The mode is read only here, so it must be set before the view is shown.
    if (!m_isPopoverMode || m_bgView)
        return;
    m_bgView = new QMRPopoverBackgroundView(this);
    m_bgView->setBgColor(m_bgColor);
    m_bgView->setGeometry(rect());
    // New children stack on top and would otherwise cover the editor.
    m_bgView->lower();
    m_bgView->show();
}

void QMRQuickNoteCustomView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_bgView)
        m_bgView->setGeometry(rect());
}
