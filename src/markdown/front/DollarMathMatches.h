#pragma once

// The dollar-math delimiters of the front end, found by forward scans. Each function gives exactly
// the matches, in order, of the regular expression it names (the whole match, then group 1), as a
// search over the whole text would; a regular-expression search tries a match at every position
// and costs several times more on long texts.

#include "platform/IcuRegex.h"

#include <QList>
#include <QStringView>

namespace velto::markdown {

// (?<!\\)(?<!`)\$\$(.*?)\$\$ with "." matching line ends: display math.
QList<velto::platform::IcuRegexMatch> displayDollarMatches(QStringView text);

// (?<!\\)(?<!`)\$((?:\\[$]|[^\n$])+?)\$ : inline math, where a backslash-dollar pair is content
// and no line feed may occur.
QList<velto::platform::IcuRegexMatch> inlineDollarMatches(QStringView text);

} // namespace velto::markdown
