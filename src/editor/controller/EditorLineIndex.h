#pragma once

#include "platform/IcuRegex.h"

#include <QList>
#include <QString>

#include <optional>

// The editor's line index and the arithmetic of scrolling the preview with the text: one entry
// per line (its character range including the line end, and its number counted from 1).
namespace velto::editor::EditorLineIndex {

using TextRange = velto::platform::TextRange;

struct LineEntry {
    TextRange range;
    qint64 line = 0;
    friend bool operator==(const LineEntry &, const LineEntry &) = default;
};

// Lines end at a line feed, a carriage return, the two together, U+0085, U+2028 or U+2029. An
// empty text has no entry; a text ending with a line end has none for the empty line after it.
QList<LineEntry> calLineNumberAndRangeData(const QString &text);

// The range of line k: its own for 1...last, the last line's for k beyond the end and for −1, the
// empty range at 0 for 0 and other numbers below 1 (and for any k in an empty index).
TextRange fetchRangeByLine(const QList<LineEntry> &index, qint64 k);

// The editor's top line for the first visible character: the number of the first line that begins
// after it, the last line when none does, 1 for an empty index, −1 for no location.
qint64 lineAfterLocation(const QList<LineEntry> &index, qsizetype location);

// The range of the first line whose number is at least `line`; no location when there is none.
TextRange rangeOfFirstLineFrom(const QList<LineEntry> &index, qint64 line);

// The page offset that puts the text's visible top Y (between line tops y1 and y2) at the same
// place between the elements' tops to1 and to2, truncated towards zero; nothing when y2 <= y1.
std::optional<qint64> interpolatedPreviewOffset(double visibleTop, double y1, double y2, double to1, double to2);

} // namespace velto::editor::EditorLineIndex
