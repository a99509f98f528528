/*
 * Turns a Markdown table's text into a grid of cell texts with column alignments, and turns such a
 * grid back into text. Reading goes from the whole text to lines, then to cells cut at unescaped
 * bars, with the first line setting the width that later ones are fitted to. Writing takes two
 * passes: the first escapes the cells and measures the columns, the second puts out the rows with
 * their padding. Both directions share one test for escaped bars, so a bar escaped on writing
 * stays inside its cell on reading.
 */
#include "editor/table/MarkdownTableText.h"

#include "foundation/helpers/StringHelpers.h"

namespace velto::editor::MarkdownTableText {

namespace {

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85);
}

// The lines of a text as the platform's line ranges cut it: "\r\n" is one break.
QStringList linesOf(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isLineBreak(text.at(i)))
            continue;
        lines.append(text.mid(start, i - start));
        // Steps over the "\n" of a "\r\n" pair, which would otherwise count as a second break and
        // add an empty line.
        if (text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    // A break at the very end adds no empty line: "a\n" gives one line, while "a\n\nb" gives
    // three.
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

// Whether the bar at `index` is escaped: a backslash escapes the character after it, so only an
// odd run of backslashes before the bar escapes it.
bool isEscaped(const QString &text, qsizetype index)
{
    qsizetype backslashes = 0;
    for (qsizetype i = index - 1; i >= 0 && text.at(i) == u'\\'; --i)
        ++backslashes;
    return backslashes % 2 == 1;
}

int alignmentOfDelimiter(const QString &piece)
{
    // The centre form ":-:" contains both marks, so that case is tested before the single ones. A
    // piece without a colon next to a dash, an empty one included, has no alignment.
    const bool left = piece.contains(QLatin1String(":-"));
    const bool right = piece.contains(QLatin1String("-:"));
    if (left && right)
        return AlignCenter;
    if (right)
        return AlignRight;
    if (left)
        return AlignLeft;
    return AlignNone;
}

// Each pattern is three characters wide besides its bar, and %1 takes the extra dashes that widen
// it to the column.
QString delimiterPattern(int alignment)
{
    switch (alignment) {
    case AlignLeft:
        return QStringLiteral(":--%1|");
    case AlignRight:
        return QStringLiteral("--%1:|");
    case AlignCenter:
        return QStringLiteral(":-%1:|");
    default:
        return QStringLiteral("---%1|");
    }
}

QString withLineBreaksAsHtml(QString text)
{
    // Pairs go first; otherwise "\r\n" would become two "<br />".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (QChar c : {QChar(u'\r'), QChar(0x2028), QChar(0x2029), QChar(0x85)})
        text.replace(c, u'\n');
    return text.replace(u'\n', QLatin1String("<br />"));
}

} // namespace

QString defaultTableString()
{
    return QStringLiteral("|   |   |   |\n|---|---|---|\n|   |   |   |");
}

QStringList splitRow(const QString &line)
{
    QString body = line.trimmed();
    if (body.startsWith(u'|'))
        body.remove(0, 1);
    // An escaped bar at the end belongs to the last cell: "a \| " keeps it, "a |" loses it.
    if (body.endsWith(u'|') && !isEscaped(body, body.size() - 1))
        body.chop(1);
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body.at(i) == u'|' && !isEscaped(body, i)) {
            pieces.append(body.mid(start, i - start).trimmed());
            start = i + 1;
        }
    }
    pieces.append(body.mid(start).trimmed());
    return pieces;
}

Table parse(const QString &text)
{
    const QString source = text.size() < 3 ? defaultTableString() : qmr::string::stringByTrimmingEmptyCharacters(text);
    const QStringList lines = linesOf(source);
    Table table;
    qsizetype columns = 0;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        QStringList pieces = splitRow(lines.at(index));
        if (index == 0) {
            columns = pieces.size();
            table.rows.append(pieces);
        } else if (index == 1) {
            // Runs over the header's columns, not the delimiter's pieces: value(j) gives an empty
            // string for a missing piece, and surplus pieces are ignored.
            for (qsizetype j = 0; j < columns; ++j)
                table.alignments.append(alignmentOfDelimiter(pieces.value(j)));
        } else {
            pieces.resize(columns);
            table.rows.append(pieces);
        }
    }
    // A single line has no delimiter line: its columns have no alignment.
    while (table.alignments.size() < columns)
        table.alignments.append(AlignNone);
    return table;
}

qsizetype displayWidth(const QString &text)
{
    qsizetype width = text.size();
    for (QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            ++width;
    }
    return width;
}

QString escapedCellText(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Looks at the source text, not at the output, so "a|b" becomes "a\|b" and "a\|b" stays as
        // it is.
        if (text.at(i) == u'|' && !isEscaped(text, i))
            escaped.append(u'\\');
        escaped.append(text.at(i));
    }
    return escaped;
}

QString markdownString(const QList<QStringList> &rows, const QList<int> &alignments, bool format)
{
    QList<QStringList> cells;
    cells.reserve(rows.size());
    QList<qsizetype> widths;
    for (const QStringList &row : rows) {
        QStringList written;
        for (qsizetype j = 0; j < row.size(); ++j) {
            written.append(escapedCellText(row.at(j)));
            if (format) {
                // Rows may differ in length, so the widths grow as longer rows turn up.
                if (widths.size() <= j)
                    widths.resize(j + 1);
                widths[j] = qMax(widths.at(j), displayWidth(written.last()));
            }
        }
        cells.append(written);
    }
    // Padding still missing in a column once `used` columns are taken. A column without a measured
    // width counts as 0, and the result never drops below 0.
    const auto excess = [&](qsizetype column, qsizetype used) {
        return format ? qMax<qsizetype>(widths.value(column) - used, 0) : 0;
    };

    QString out;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        out += u'|';
        for (qsizetype j = 0; j < cells.at(i).size(); ++j) {
            const QString &cell = cells.at(i).at(j);
            out += u' ' + withLineBreaksAsHtml(cell) + QString(excess(j, displayWidth(cell)), u' ') + QLatin1String(" |");
        }
        out += u'\n';
        if (i == 0) {
            out += u'|';
            // A cell takes its width plus two spaces, a delimiter three characters plus the fill,
            // hence the 1. For a width of 5 the cell takes 7, and the delimiter 3 + 4 = 7.
            for (qsizetype j = 0; j < alignments.size(); ++j)
                out += delimiterPattern(alignments.at(j)).arg(QString(excess(j, 1), u'-'));
            out += u'\n';
        }
    }
    return qmr::string::stringByTrimmingEmptyCharacters(out);
}

} // namespace velto::editor::MarkdownTableText
