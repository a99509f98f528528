/*
 * Reads a line in one left-to-right pass, one position moving past indentation, bullet and number
 * in turn, so each range starts where the one before it ended.
 */
#include "editor/textview/ListLine.h"

namespace velto::editor {

namespace {

// ICU's \s: tab, line feed, form feed, carriage return and the separators (\p{Z}).
bool isSpace(QChar c)
{
    // A no-break space counts, being a space separator; a vertical tab does not.
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
    }
}

qsizetype skipSpaces(QStringView line, qsizetype from)
{
    while (from < line.size() && isSpace(line.at(from)))
        ++from;
    return from;
}

} // namespace

// For "- 12. abc" the bullet is {0, 2}, the number {2, 4} and the content {6, 1}, so the line is
// ordered despite its bullet.
ListLine ListLine::classify(QStringView line)
{
    ListLine result;
    qsizetype position = skipSpaces(line, 0);
    result.indentation = {0, position};
    result.bullet = {position, 0};
    // The leading white space is all taken, so the marker's empty alternative never matches.
    if (position + 1 < line.size() && (line.at(position) == u'*' || line.at(position) == u'+' || line.at(position) == u'-')
        && isSpace(line.at(position + 1))) {
        const qsizetype end = skipSpaces(line, position + 1);
        result.bullet = {position, end - position};
        position = end;
    }
    result.number = {position, 0};
    qsizetype digitsEnd = position;
    while (digitsEnd < line.size() && line.at(digitsEnd).isDigit())
        ++digitsEnd;
    // Without white space after the dot the digits stay content: "3.14" has an empty number and
    // "3" as first content.
    if (digitsEnd > position && digitsEnd + 1 < line.size() && line.at(digitsEnd) == u'.'
        && isSpace(line.at(digitsEnd + 1))) {
        const qsizetype end = skipSpaces(line, digitsEnd + 1);
        result.number = {position, end - position};
        position = end;
    }
    // A surrogate pair is taken whole, with length 2, so the range never splits a character.
    if (position < line.size() && !isSpace(line.at(position)))
        result.firstContent = {position, QChar::isHighSurrogate(line.at(position).unicode()) && position + 1 < line.size() ? 2 : 1};
    return result;
}

} // namespace velto::editor
