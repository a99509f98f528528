#pragma once

#include <QString>
#include <QStringList>

// The preview's updates by top-level block, worked out before anything goes to the page: the
// rendered HTML is cut into its top-level elements (each with the whitespace and comments after
// it), the new cut is compared with the one the page shows, and only the blocks in between the
// unchanged ones at both ends are sent. Blocks after an edit that only moved to other source lines
// are kept, and the page moves their line numbers by the same amount.
//
// The cut is a plain tag scanner, not a parser: content it cannot cut with certainty (an element
// left open, text between elements) ends up in one larger block, and the page checks that the
// counts match before it changes anything.
namespace velto::editor::PreviewBlockSplice {

// The top-level blocks of `html`; joined they give `html` back.
QStringList split(const QString &html);
// The same blocks, with the ones `html` starts with taken from `previous` (the blocks of an earlier
// text) instead of cut again: an edit costs the text from the first changed block on.
QStringList split(const QString &html, const QStringList &previous);

struct Splice {
    int head = 0;      // blocks kept at the start
    int tail = 0;      // blocks kept at the end
    int lineDelta = 0; // how far the kept blocks at the end moved, in source lines
    QString html;      // the new blocks in between
    int total = 0;     // blocks after the change
};

// The change from `shown` to `fresh`. Blocks are kept at the end only while they all moved by the
// same number of lines.
Splice diff(const QStringList &shown, const QStringList &fresh);

} // namespace velto::editor::PreviewBlockSplice
