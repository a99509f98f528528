#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace velto::editor {

// The Markdown side of the table editor: reading a table's text into cell texts and column
// alignments, and writing a grid back as a GFM table. The table-conversion script
// (resources/tbhelper.js) follows the same output rules for pasted spreadsheet cells.
namespace MarkdownTableText {

// Alignment codes of a column, as the cell fields take them: left, right, centre, none.
enum Alignment : int { AlignLeft = 0, AlignRight = 1, AlignCenter = 2, AlignNone = 4 };

struct Table {
    QList<QStringList> rows;  // row 0 is the header; every row has one cell per column
    QList<int> alignments;    // one code per column
};

// The table put in place of a text that is too short to be one: an empty header of three columns
// and one empty row.
QString defaultTableString();

// Reads a table. A text of fewer than 3 characters reads as the default table. The first line
// fixes the column count; the second line, whatever it holds, is the delimiter line and gives
// the alignments; every further line is a row, its missing cells empty and its surplus cells
// dropped (GFM renderers ignore them too). Rows are split only at unescaped bars, so a cell keeps
// "\|" (also inside a code span) exactly as written.
Table parse(const QString &text);

// The cells of one line: one leading and one unescaped trailing bar dropped, split at every
// unescaped bar, each piece trimmed.
QStringList splitRow(const QString &line);

// Display columns of a text: its length plus one for each CJK Unified Ideograph (U+4E00-U+9FFF),
// which takes two columns.
qsizetype displayWidth(const QString &text);

// A cell text as written into a row: bars that are not yet escaped get a backslash, so the cell
// stays one cell when read again.
QString escapedCellText(const QString &text);

// Writes the grid: "| cell |" rows, the delimiter row after the header (one entry per alignment,
// ":--", "--:", ":-:" or "---"), and, when `format` is on, each cell padded with spaces and each
// delimiter with dashes to its column's widest text; line breaks in a cell become "<br />". The
// result is trimmed at both ends.
QString markdownString(const QList<QStringList> &rows, const QList<int> &alignments, bool format);

} // namespace MarkdownTableText
} // namespace velto::editor
