/*
 * Cuts a text into line ranges in one pass and answers lookups between line numbers and character
 * positions from the result. The ranges follow each other without gaps, ascending in both position
 * and number, and the direct lookup and both binary searches rely on that order. No state is kept
 * here, so an index built before an edit no longer fits the text.
 */
#include "editor/controller/EditorLineIndex.h"

#include <algorithm>
#include <cmath>

namespace velto::editor::EditorLineIndex {

namespace {

bool isLineEnd(char16_t u)
{
    return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

} // namespace

QList<LineEntry> calLineNumberAndRangeData(const QString &text)
{
    QList<LineEntry> index;
    const qsizetype n = text.size();
    // A 10 MB text has a million lines: room for one entry per "\n" is made at once, and the
    // characters are read through a plain pointer.
    index.reserve(QStringView(text).count(u'\n') + 1);
    const auto *const chars = reinterpret_cast<const char16_t *>(text.constData());
    qsizetype position = 0;
    qint64 line = 1;
    while (position < n) {
        qsizetype end = position;
        while (end < n && !isLineEnd(chars[end]))
            ++end;
        if (end < n) {
            // A pair counts as one line end: "a\r\nb" gives the ranges {0, 3} and {3, 1}. The
            // bound check comes first for a text ending in "\r".
            if (chars[end] == u'\r' && end + 1 < n && chars[end + 1] == u'\n')
                end += 2;
            else
                end += 1;
        }
        index.append(LineEntry{TextRange{position, end - position}, line});
        position = end;
        ++line;
    }
    return index;
}

TextRange fetchRangeByLine(const QList<LineEntry> &index, qint64 k)
{
    if (k == -1 && !index.isEmpty())
        return index.last().range;
    // Line numbers are the positions plus one, so the walk is a lookup.
    if (k < 1 || index.isEmpty())
        return TextRange{0, 0};
    if (k > index.size())
        return index.last().range;
    return index[k - 1].range;
}

qint64 lineAfterLocation(const QList<LineEntry> &index, qsizetype location)
{
    if (location < 0)
        return -1;
    if (index.isEmpty())
        return 1;
    const auto it = std::upper_bound(index.cbegin(), index.cend(), location,
                                     [](qsizetype value, const LineEntry &entry) { return value < entry.range.location; });
    return it == index.cend() ? index.last().line : it->line;
}

TextRange rangeOfFirstLineFrom(const QList<LineEntry> &index, qint64 line)
{
    const auto it = std::lower_bound(index.cbegin(), index.cend(), line,
                                     [](const LineEntry &entry, qint64 value) { return entry.line < value; });
    return it == index.cend() ? TextRange{-1, 0} : it->range;
}

std::optional<qint64> interpolatedPreviewOffset(double visibleTop, double y1, double y2, double to1, double to2)
{
    // Written as a negation so that NaN is refused too, along with a zero divisor.
    if (!(y2 > y1))
        return std::nullopt;
    // With tops 10 and 20 mapped to 100 and 200, a visible top of 15 gives 5 * 100 / 10 + 100 =
    // 150.
    return qint64(std::trunc((visibleTop - y1) * (to2 - to1) / (y2 - y1) + to1));
}

} // namespace velto::editor::EditorLineIndex
