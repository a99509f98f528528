#pragma once

#include <QTextBlockUserData>

// What the highlighter asks of a block's layout beyond its character formats: the theme's line
// spacing and minimum line height, and for the lines of a list item the hanging indent (the
// width of the item's prefix as drawn). The editor text view's layout reads it; painting never
// changes a block's format, which would be an undoable edit.
class HighlightBlockData : public QTextBlockUserData
{
public:
    double lineSpacing = 0.0;
    double minimumLineHeight = 0.0;
    // Indent of the block's wrapped lines, in pixels; 0 when none.
    double headIndent = 0.0;
};
