#pragma once

#include "foundation/views/TableRowView.h"

#include <QColor>

// A table row that draws its selection in its own colour: the background colour at 13 % opacity
// when its table has the focus (emphasized) and 11 % otherwise; without one, the palette's
// highlight at 15 %. A row with another highlight style than the regular one draws the plain
// row's selection; an unselected row draws none.
class QMRCustomTableRowView : public TableRowView
{
    Q_OBJECT

public:
    explicit QMRCustomTableRowView(QWidget *parent = nullptr);

    QColor bgColor() const { return m_bgColor; }
    void setBgColor(const QColor &color);

    // The colour the regular selection is filled with; invalid when the row draws none of its own.
    QColor selectionFillColor() const;

protected:
    void drawSelectionInRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    QColor m_bgColor;
};
