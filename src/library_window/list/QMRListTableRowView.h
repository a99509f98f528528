#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// Paints the background of a document row of the library list and of the quick-search panel:
// the selection (a soft grey block inset 10 points from the sides with corners of radius 4,
// joined with selected neighbours) and the 2-point bar that marks a pinned document. No widget:
// the list's delegate sets the fields and paints each row with it.
class QMRListTableRowView
{
public:
    static constexpr qreal kTopBarWidth = 2;

    bool isTopRow = false;      // the row's document is pinned
    bool isDarkTheme = false;   // dark selection colours
    QColor topLineBgColor;      // the pinned bar; invalid: the accent colour

    // The state of the row being painted.
    struct RowState
    {
        bool selected = false;
        bool emphasized = false; // the list has the focus
        bool previousSelected = false;
        bool nextSelected = false;
    };

    // The colour of the pinned bar: topLineBgColor, or the palette's accent when unset.
    QColor topBarColor() const;
    // Paints the selection (when selected) and then the pinned bar over the row's rectangle.
    void paint(QPainter &painter, const QRectF &rowRect, const RowState &state) const;
    void drawSelection(QPainter &painter, const QRectF &rowRect, const RowState &state) const;
    void drawTopBar(QPainter &painter, const QRectF &rowRect) const;
};
