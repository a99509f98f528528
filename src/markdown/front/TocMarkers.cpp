#include "markdown/front/TocMarkers.h"

#include <unicode/uchar.h>

using velto::platform::TextRange;

namespace velto::markdown {

namespace {

// What "." of the expression does not match (without the dot-all option).
bool isLineTerminator(char16_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// "\s": the Unicode White_Space property. No character outside the Basic Multilingual Plane has
// it, so a surrogate unit never does.
bool isSpace(char16_t c)
{
    return u_isUWhiteSpace(c);
}

// The letters of the expression ignoring case: none has another form that folds to it.
bool isLetter(char16_t c, char16_t lower)
{
    return c == lower || c == lower - 32;
}

} // namespace

QList<TextRange> tocMarkerRanges(QStringView html)
{
    QList<TextRange> ranges;
    const qsizetype size = html.size();
    const auto skipSpaces = [&](qsizetype at) {
        while (at < size && isSpace(html[at].unicode()))
            ++at;
        return at;
    };
    const auto at = [&](qsizetype i, char16_t c) { return i < size && html[i].unicode() == c; };
    // Where the rest of the expression, \s*\[TOC\]\s*</p>, ends when it starts at `from`, or -1.
    // "\s*" gives back nothing that "[" or "<" could take, so each is matched greedily once.
    const auto restEnd = [&](qsizetype from) -> qsizetype {
        qsizetype i = skipSpaces(from);
        if (!(at(i, u'[') && i + 4 < size && isLetter(html[i + 1].unicode(), u't')
              && isLetter(html[i + 2].unicode(), u'o') && isLetter(html[i + 3].unicode(), u'c') && at(i + 4, u']')))
            return -1;
        i = skipSpaces(i + 5);
        if (!(at(i, u'<') && at(i + 1, u'/') && i + 2 < size && isLetter(html[i + 2].unicode(), u'p') && at(i + 3, u'>')))
            return -1;
        return i + 4;
    };

    // The lazy ".*?" tries every ">" after "<p" up to the line's end, nearest first. The answer
    // for the first such ">" at or after a position is kept: later "<p" on the same line ask again
    // from further on, and each ">" is tried once.
    qsizetype knownFrom = -1;    // the answer below holds for positions from knownFrom ...
    qsizetype knownUpTo = -1;    // ... up to knownUpTo (a ">" that closes, or the line's end)
    qsizetype knownEnd = -1;     // the end of the match through that ">", or -1 at a line's end
    const auto closingEnd = [&](qsizetype from) -> qsizetype {
        if (from >= knownFrom && from <= knownUpTo)
            return knownEnd;
        qsizetype i = from;
        qsizetype end = -1;
        for (; i < size && !isLineTerminator(html[i].unicode()); ++i) {
            if (html[i] == u'>' && (end = restEnd(i + 1)) >= 0)
                break;
        }
        knownFrom = from;
        knownUpTo = i;
        knownEnd = i < size && !isLineTerminator(html[i].unicode()) ? end : -1;
        return knownEnd;
    };

    for (qsizetype i = html.indexOf(u'<'); i >= 0 && i + 1 < size;) {
        if (isLetter(html[i + 1].unicode(), u'p')) {
            const qsizetype end = closingEnd(i + 2);
            if (end >= 0) {
                ranges.append(TextRange{i, end - i});
                i = html.indexOf(u'<', end);
                continue;
            }
        }
        i = html.indexOf(u'<', i + 1);
    }
    return ranges;
}

QString replaceTocMarkers(const QString &html, const std::function<QString()> &makeToc)
{
    const QList<TextRange> markers = tocMarkerRanges(html);
    if (markers.isEmpty())
        return html;
    const QString toc = makeToc();
    QString result;
    result.reserve(html.size() + markers.size() * toc.size());
    qsizetype copied = 0;
    for (const TextRange &marker : markers) {
        result += QStringView(html).mid(copied, marker.location - copied);
        result += toc;
        copied = marker.end();
    }
    result += QStringView(html).mid(copied);
    return result;
}

} // namespace velto::markdown
