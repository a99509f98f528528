#include "markdown/front/DollarMathMatches.h"

using velto::platform::IcuRegexMatch;
using velto::platform::TextRange;

namespace velto::markdown {

namespace {

// The look-behinds (?<!\\)(?<!`): the unit before a dollar at `at` (a code point that is a
// backslash or a backtick is always a single unit).
bool escapedOrQuoted(QStringView text, qsizetype at)
{
    return at > 0 && (text[at - 1] == u'\\' || text[at - 1] == u'`');
}

IcuRegexMatch matchOf(qsizetype start, qsizetype end, qsizetype contentStart, qsizetype contentEnd)
{
    return IcuRegexMatch{{TextRange{start, end - start}, TextRange{contentStart, contentEnd - contentStart}}};
}

// Where the inline match opened by the dollar at `at` ends (just after its closing dollar), or -1
// when none opens there.
//
// The lazy group first takes one item, then before each further item tries the closing dollar.
// An item is "\$" (tried first) or one code point other than a line feed or a dollar. Going
// forward that way, the first dollar not taken as part of "\$" closes the match. When a line feed
// or the end comes first, the search backtracks to the latest "\$" it stepped over and takes its
// backslash alone, so that pair's dollar closes the match; with no such pair there is no match.
// Stepping by UTF-16 units instead of code points changes nothing: no unit of a surrogate pair
// is a dollar, a backslash or a line feed.
qsizetype inlineMatchEnd(QStringView text, qsizetype at)
{
    if (escapedOrQuoted(text, at))
        return -1;
    const qsizetype size = text.size();
    qsizetype lastEscapedDollar = -1;
    for (qsizetype q = at + 1; q < size;) {
        const char16_t c = text[q].unicode();
        if (c == u'$') {
            if (q > at + 1)
                return q + 1;
            break; // "$$": the group must take an item first, and a dollar is none
        }
        if (c == u'\\' && q + 1 < size && text[q + 1] == u'$') {
            lastEscapedDollar = q;
            q += 2;
            continue;
        }
        if (c == u'\n')
            break;
        ++q;
    }
    return lastEscapedDollar >= 0 ? lastEscapedDollar + 2 : -1;
}


// The next "$$" at or after `from`, or -1: a search for single dollars (a vectorised character
// search, and dollars are rare) that looks at the unit after each.
qsizetype indexOfDoubleDollar(QStringView text, qsizetype from)
{
    for (qsizetype at = text.indexOf(u'$', from); at >= 0; at = text.indexOf(u'$', at + 1)) {
        if (at + 1 < text.size() && text[at + 1] == u'$')
            return at;
    }
    return -1;
}

} // namespace

QList<IcuRegexMatch> displayDollarMatches(QStringView text)
{
    QList<IcuRegexMatch> found;
    for (qsizetype at = indexOfDoubleDollar(text, 0); at >= 0;) {
        if (escapedOrQuoted(text, at)) {
            at = indexOfDoubleDollar(text, at + 1);
            continue;
        }
        // The lazy ".*?" stops at the first "$$" after the opening one.
        const qsizetype close = indexOfDoubleDollar(text, at + 2);
        // No closing "$$" from here on: every later opening would look in part of the same text.
        if (close < 0)
            break;
        found.append(matchOf(at, close + 2, at + 2, close));
        at = indexOfDoubleDollar(text, close + 2);
    }
    return found;
}

QList<IcuRegexMatch> inlineDollarMatches(QStringView text)
{
    QList<IcuRegexMatch> found;
    for (qsizetype at = text.indexOf(u'$'); at >= 0;) {
        const qsizetype end = inlineMatchEnd(text, at);
        if (end < 0) {
            at = text.indexOf(u'$', at + 1);
            continue;
        }
        found.append(matchOf(at, end, at + 1, end - 1));
        at = text.indexOf(u'$', end);
    }
    return found;
}

} // namespace velto::markdown
