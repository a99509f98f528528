/*
 * Paints a row in layers: the palette's base, the row's own colour, then what the base class
 * draws.
 */
#include "window/views/QMRBgColorTableRowView.h"

#include <QPainter>

QMRBgColorTableRowView::QMRBgColorTableRowView(QWidget *parent)
    : TableRowView(parent)
{
}

void QMRBgColorTableRowView::setBgColor(const QColor &color)
{
    m_bgColor = color;
    update();
}

void QMRBgColorTableRowView::paintEvent(QPaintEvent *event)
{
    {
        // This painter must end before the base class paints, as a widget takes one active painter
        // at a time.
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Base));
        if (m_bgColor.isValid() && m_bgColor.alpha() != 0) {
            QColor fill = m_bgColor;
            // Replaces the colour's own alpha, so a half-transparent colour is also drawn at 94 %.
            fill.setAlphaF(0.94f);
            painter.fillRect(rect(), fill);
        }
    }
    TableRowView::paintEvent(event);
}
