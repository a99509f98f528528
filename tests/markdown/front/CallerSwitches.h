// The sets of switches the application's callers pass to the Markdown-to-HTML front end, shared
// by the golden-file test and the recorded-output test.
#pragma once

#include "platform/IcuRegex.h"

#include <QString>
#include <QtGlobal>

namespace velto::test {

struct CallerSwitches {
    const char *name;
    bool sourcePos;
    bool lineToBR;
    bool math;
    bool mathCodeOnly;
    bool figure;
    bool lineNumbers;
    bool toc;
    bool preview;
    quint64 renderType;
    bool withSummary;
};

// The settings assumed for the document callers: math on, code-only math off, figures, line
// numbers and the table of contents on, line ends as written. HTML copy is shown with the other
// settings (code-only math, no figures or line numbers) so both sides of each switch are seen.
inline constexpr CallerSwitches kCallers[] = {
    // name            srcpos br     math   codeOnly figure lineNo toc    preview type withSummary
    {"preview",        true,  false, true,  false,   true,  true,  true,  true,   0,   true},
    {"pure-html",      false, false, true,  false,   true,  true,  true,  false,  0,   true},
    {"copy",           false, false, true,  true,    false, false, true,  false,  0,   false},
    {"textbundle",     false, true,  false, true,    false, false, false, false,  0,   false},
    {"pdf",            false, false, true,  false,   true,  true,  true,  false,  2,   true},
    {"second-engine",  false, true,  true,  false,   true,  false, true,  false,  6,   true},
};

// PDF renders carry a process-wide render number; recorded outputs hold "N" in its place.
inline QString withoutRenderNumbers(const QString &html)
{
    static const velto::platform::IcuRegex number(QStringLiteral("(positionMark-|pdf_hidden_link//|//fnp)\\d+_"));
    return number.replaceAll(html, QStringLiteral("$1N_"));
}

} // namespace velto::test
