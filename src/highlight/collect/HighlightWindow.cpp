/*
 * Works out which part of the text one incremental pass parses and repaints, widening the range
 * around an edit step by step until it is settled or becomes the whole text.
 */
#include "highlight/collect/HighlightWindow.h"

#include <algorithm>

using velto::platform::TextRange;

namespace velto::highlight {

TextRange HighlightWindow::join(TextRange a, TextRange b)
{
    const qsizetype start = std::min(a.location, b.location);
    return {start, std::max(a.end(), b.end()) - start};
}

HighlightWindow HighlightWindow::compute(qsizetype textLength, qsizetype location, qsizetype length,
                                         const QList<TextRange> &pendingWindows, const QList<TextRange> &codeRanges)
{
    HighlightWindow result;
    const qsizetype t = textLength;
    const qsizetype start = (location == kNotFound || location < 0 || location < kEditMargin) ? 0
                                                                                             : location - kEditMargin;
    // In a text of 10000 characters, an edit of 5 at 1000 gives the window {700, 605}; near the
    // text's end it is cut to what is left.
    qsizetype windowLength = length + 2 * kEditMargin;
    if (start + windowLength > t)
        windowLength = std::max<qsizetype>(t - start, 0);
    result.editWindow = {start, windowLength};

    TextRange parse = result.editWindow;
    for (const TextRange &pending : pendingWindows)
        parse = join(parse, pending);
    // The range grows as it goes, so a code range may meet it only through one joined before.
    for (const TextRange &code : codeRanges) {
        if (intersects(parse, code))
            parse = join(parse, code);
    }
    if (parse.end() > t)
        parse.length = std::max<qsizetype>(t - parse.location, 0);
    if (t > 0 && (double(parse.length) / double(t) > kWholeTextRatio || length >= kWholeTextEditLength))
        parse = {0, t};
    result.parseRange = parse;
    return result;
}

} // namespace velto::highlight
