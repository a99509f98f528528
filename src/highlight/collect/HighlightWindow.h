#pragma once

#include "platform/IcuRegex.h"

#include <QList>

namespace velto::highlight {

// The ranges of one incremental pass: the window around the edit and the range parsed and
// repainted.
struct HighlightWindow
{
    // Characters taken on each side of an edit.
    static constexpr qsizetype kEditMargin = 300;
    // Edits of this many characters or more repaint the whole text.
    static constexpr qsizetype kWholeTextEditLength = 401;
    // A parse range covering more of the text than this repaints the whole text (the
    // single-precision 0.7 compared in double precision).
    static constexpr double kWholeTextRatio = double(0.7f);
    // An edited location that is no position.
    static constexpr qsizetype kNotFound = -1;

    velto::platform::TextRange editWindow;
    velto::platform::TextRange parseRange;

    // The window of an edit at (location, length) in a text of `textLength` characters, joined
    // with the windows of passes not yet painted and with the code and list ranges it meets.
    static HighlightWindow compute(qsizetype textLength, qsizetype location, qsizetype length,
                                   const QList<velto::platform::TextRange> &pendingWindows,
                                   const QList<velto::platform::TextRange> &codeRanges);

    // The smallest range covering both.
    static velto::platform::TextRange join(velto::platform::TextRange a, velto::platform::TextRange b);
    // Whether `inner` lies inside `outer` (joining them gives `outer`).
    static bool contains(velto::platform::TextRange outer, velto::platform::TextRange inner)
    {
        return join(outer, inner) == outer;
    }
    static bool intersects(velto::platform::TextRange a, velto::platform::TextRange b)
    {
        return std::max(a.location, b.location) < std::min(a.end(), b.end());
    }
};

} // namespace velto::highlight
