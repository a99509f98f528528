#pragma once

#include "platform/IcuRegex.h"

#include <QStringView>

namespace velto::editor {

using velto::platform::TextRange;

// One line read as a Markdown list line: its indentation, bullet marker ("*", "+" or "-" with the
// white space after it), number marker (digits, "." and white space) and first content character.
// Ranges are within the line; an empty marker has length 0 and the content is not found on a line
// without any.
//
// It gives exactly what the regular expression
//     ^(\s*)((?:(?:\*|\+|-|)\s+)?)((?:\d+\.\s+)?)(\S)?
// gives on one line (white space as ICU's \s, digits as \d), without running a regular
// expression: renumbering reads every line of a long list.
struct ListLine {
    TextRange indentation{0, 0};
    TextRange bullet{0, 0};
    TextRange number{0, 0};
    TextRange firstContent;

    bool isOrdered() const { return number.length > 0; }
    bool isBullet() const { return bullet.length > 0 && number.length == 0; }
    // 1 ordered item, 2 bullet item, 0 anything else.
    unsigned type() const { return isOrdered() ? 1 : isBullet() ? 2 : 0; }

    static ListLine classify(QStringView line);
};

} // namespace velto::editor
