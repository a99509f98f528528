#pragma once

#include "foundation/views/TableRowView.h"

#include <QColor>

// A row of the library and external-folder trees: its selection is a soft grey rounded block
// inset from the sides, and adjacent selected rows join into one block with rounded corners only
// at its ends.
class QMRTreeTableRowView : public TableRowView
{
public:
    static constexpr qreal kHorizontalInset = 10;
    static constexpr qreal kCornerRadius = 4;
    // How far a row's block reaches towards a selected neighbour, past its own rounded corners.
    static constexpr qreal kJoinOverlap = 8;

    using TableRowView::TableRowView;

    bool isDarkTheme() const { return m_isDarkTheme; }
    void setIsDarkTheme(bool dark);

    // The selection colour for the theme and emphasis: sRGB grey at alpha 0.15.
    static QColor selectionColor(bool isDarkTheme, bool emphasized);

protected:
    void drawSelectionInRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    bool m_isDarkTheme = false;
};
