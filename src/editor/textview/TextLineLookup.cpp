/*
 * Finds line bounds by scanning outwards from an index, one UTF-16 unit at a time. The backward
 * search gives -1 when there is no newline, so adding 1 yields a line start in either case, 0 for
 * the first line; the other lookups build on that. Indexes outside the text are clamped rather
 * than refused.
 */
#include "editor/textview/TextLineLookup.h"

#include <QStringList>

namespace velto::editor {

bool isNewlineCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isWhitespaceCharacter(QChar c)
{
    // The category takes in the no-break space but not U+2028 and U+2029, which have categories of
    // their own.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

qsizetype locationOfFirstNewlineBefore(const QString &text, qsizetype index)
{
    for (qsizetype i = qMin(index, text.size()) - 1; i >= 0; --i) {
        if (isNewlineCharacter(text.at(i)))
            return i;
    }
    return -1;
}

qsizetype locationOfFirstNewlineAfter(const QString &text, qsizetype index)
{
    if (index >= text.size())
        return text.size();
    for (qsizetype i = qMax<qsizetype>(index + 1, 0); i < text.size(); ++i) {
        if (isNewlineCharacter(text.at(i)))
            return i;
    }
    return text.size();
}

qsizetype locationOfFirstNonWhitespaceCharacterInLineBefore(const QString &text, qsizetype index)
{
    const qsizetype limit = qMin(index, text.size());
    qsizetype position = locationOfFirstNewlineBefore(text, limit) + 1;
    while (position < limit && isWhitespaceCharacter(text.at(position)))
        ++position;
    // A position in the whole text, not an offset into the line: "a\n  b" with index 4 gives 4.
    return position;
}

TextRange lineRangeForRange(const QString &text, TextRange range)
{
    const qsizetype from = qBound<qsizetype>(0, range.location, text.size());
    // The lower bound is from, so a negative length acts as an empty range.
    const qsizetype to = qBound(from, range.end(), text.size());
    const qsizetype start = locationOfFirstNewlineBefore(text, from) + 1;
    // The line holding the last character of the range (or the caret for an empty range).
    const qsizetype lastCharacter = to > from ? to - 1 : to;
    qsizetype end = lastCharacter;
    while (end < text.size() && !isNewlineCharacter(text.at(end)))
        ++end;
    if (end < text.size()) {
        // For "ab\r\ncd" and the range {0, 3}, end stops at 2 and moves to 4, giving {0, 4}.
        if (text.at(end) == u'\r' && end + 1 < text.size() && text.at(end + 1) == u'\n')
            ++end;
        ++end;
    }
    return {start, qMax(end, start) - start};
}

QStringList splitAtLineFeeds(const QString &text)
{
    // Other newline characters stay in the pieces: "a\r\nb" gives "a\r" and "b".
    return text.split(u'\n');
}

} // namespace velto::editor
