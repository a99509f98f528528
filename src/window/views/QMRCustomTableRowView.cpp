#include "window/views/QMRCustomTableRowView.h"

#include <QPainter>

QMRCustomTableRowView::QMRCustomTableRowView(QWidget *parent)
    : QWidget(parent)
{
}

void QMRCustomTableRowView::setBgColor(const QColor &color)
{
    m_bgColor = color;
    update();
}

void QMRCustomTableRowView::setSelected(bool on)
{
    m_selected = on;
    update();
}

void QMRCustomTableRowView::setEmphasized(bool on)
{
    m_emphasized = on;
    update();
}

void QMRCustomTableRowView::setSelectionHighlightStyle(SelectionHighlightStyle style)
{
    m_style = style;
    update();
}

QColor QMRCustomTableRowView::selectionFillColor() const
{
    if (!m_selected || m_style != SelectionHighlightStyle::Regular)
        return {};
    QColor fill;
    if (m_bgColor.isValid()) {
        fill = m_bgColor;
        fill.setAlphaF(m_emphasized ? 0.13f : 0.11f);
    } else {
        fill = palette().color(m_emphasized ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
        fill.setAlphaF(0.15f);
    }
    return fill;
}

void QMRCustomTableRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_selected && m_style != SelectionHighlightStyle::Regular && m_style != SelectionHighlightStyle::None) {
        painter.fillRect(rect(), palette().color(QPalette::Highlight));
        return;
    }
    const QColor fill = selectionFillColor();
    if (fill.isValid())
        painter.fillRect(rect(), fill);
}
