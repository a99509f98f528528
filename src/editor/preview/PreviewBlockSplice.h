#pragma once

#include <QString>
#include <QStringList>

#include <utility>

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
    QStringList blocks; // the same, one by one
    int total = 0;     // blocks after the change
};

// The change from `shown` to `fresh`. Blocks are kept at the end only while they all moved by the
// same number of lines.
Splice diff(const QStringList &shown, const QStringList &fresh);

// A run of whole top-level blocks of HTML: the HTML as it is, and where each block ends in it.
// The blocks are read as views of the one text, so a long page's blocks cost no copy of its HTML.
struct CutPart {
    quint64 key = 0;
    QString html;          // the blocks one after another
    QList<qsizetype> ends; // where each block ends in `html`, ascending; the last is html.size()

    qsizetype count() const { return ends.size(); }
    qsizetype start(qsizetype i) const { return i > 0 ? ends[i - 1] : 0; }
    QStringView block(qsizetype i) const { return QStringView(html).mid(start(i), ends[i] - start(i)); }
    // The blocks as strings of their own.
    QStringList blocks() const;
};

// `html` cut into its top-level blocks, as split gives them.
CutPart cut(const QString &html, quint64 key = 0);
// The same, with the blocks `html` starts and ends with taken from `previous` (the cut of an
// earlier text) instead of cut again: an edit costs the text from the first changed block to the
// first block it left as it was.
CutPart cut(const QString &html, const CutPart &previous);

// A long text's HTML as the renderer made it, in parts (each a run of whole top-level blocks),
// each with its blocks. A part the renderer took unchanged from its render before keeps its key,
// and so its blocks: an update cuts only the parts it rendered again. Key 0 (HTML not made in
// parts, as one part) is never taken for another.
// How many blocks the parts hold.
qsizetype blockCount(const QList<CutPart> &parts);
// How many characters of HTML the parts hold.
qsizetype htmlLength(const QList<CutPart> &parts);

// The parts (html, key) cut into blocks; a part with a key of `previous` takes its blocks from there.
QList<CutPart> cutParts(const QList<std::pair<QString, quint64>> &parts, const QList<CutPart> &previous);
// All the blocks of the parts, in order.
QStringList joined(const QList<CutPart> &parts);
// The HTML of all the parts, in order.
QString joinedHtml(const QList<CutPart> &parts);
// The HTML of the blocks around the one holding source line `line` (the last block starting at or
// before it; the first block when there is none): up to `around` blocks before it and after it.
QString blocksAroundLine(const QList<CutPart> &parts, qint64 line, qsizetype around);
// The change from `shown` to `fresh`, as diff gives it for their blocks: the parts kept at both
// ends (same key) are kept without reading them, and only the blocks between them are compared.
Splice diff(const QList<CutPart> &shown, const QList<CutPart> &fresh);

} // namespace velto::editor::PreviewBlockSplice
