#pragma once

#include <QList>
#include <QTextBlockUserData>
#include <QTextLayout>

// What the highlighter asks of a block's layout beyond its character formats: the theme's line
// spacing and minimum line height, and for the lines of a list item the hanging indent (the
// width of the item's prefix as drawn). The editor text view's layout reads it; painting never
// changes a block's format, which would be an undoable edit.
//
// It also holds the formats painted while the block was far from the view: Qt gives a block a
// text layout (about a kilobyte) as soon as its formats are set, so a block that has never come
// near the view keeps its formats here until it does (QMRMarkdownHighlighter::formatsOf reads
// either).
class HighlightBlockData : public QTextBlockUserData
{
public:
    double lineSpacing = 0.0;
    double minimumLineHeight = 0.0;
    // Indent of the block's wrapped lines, in pixels; 0 when none.
    double headIndent = 0.0;
    // The formats to lay on the block's layout when it comes near the view; empty when none are
    // waiting. Never set while formatsOnLayout holds.
    QList<QTextLayout::FormatRange> pendingFormats;
    // The block's formats are on its layout (set there by painting).
    bool formatsOnLayout = false;
};
