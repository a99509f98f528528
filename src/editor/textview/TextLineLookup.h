#pragma once

#include "platform/IcuRegex.h"

#include <QString>

namespace velto::editor {

using velto::platform::TextRange;

// Line lookups on editor text, in UTF-16 code units.
//
// Newline characters are U+000A to U+000D, U+0085, U+2028 and U+2029; white space is the tab and
// the Unicode space separators (no line terminators).
bool isNewlineCharacter(QChar c);
bool isWhitespaceCharacter(QChar c);

// The index of the last newline strictly before min(index, length); -1 when there is none.
qsizetype locationOfFirstNewlineBefore(const QString &text, qsizetype index);
// The length when index >= length; else the first newline after index (index itself is not
// examined), or the length when there is none.
qsizetype locationOfFirstNewlineAfter(const QString &text, qsizetype index);
// From the first character of the line holding index, the first position that is not white
// space, searching no further than min(index, length).
qsizetype locationOfFirstNonWhitespaceCharacterInLineBefore(const QString &text, qsizetype index);

// The whole lines a range touches, each with its terminator ("\r\n" counts as one). An empty
// range at the end of a text that ends with a newline is the empty last line.
TextRange lineRangeForRange(const QString &text, TextRange range);

// The line-feed split of a stretch of text, as QString::split would give it.
QStringList splitAtLineFeeds(const QString &text);

} // namespace velto::editor
