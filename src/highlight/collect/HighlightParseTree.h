#pragma once

#include "markdown/front/QMRMarkNodeData.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

struct cmark_node;

namespace velto::highlight {

// A block's title-only records with where the block began when they were made: the records of a
// block that only moved are its old ones moved along.
struct BlockTitleRecords
{
    QMRMarkNodeDataList records;
    qsizetype start = 0; // the position of the block's first line
    int lineShift = 0;
};

// One top-level block of the engine's tree with the place of its lines in the whole text. The
// block may come from a parse of only part of the text: its engine lines then count from that
// part's first line, which `lineShift` (0-based) adds back.
struct ParsedBlock
{
    // The engine's node of the block, and the tree it belongs to, kept alive by `document`. On a
    // long text they are null while no collection needs them (see HighlightParseTree).
    mutable std::shared_ptr<cmark_node> document;
    mutable cmark_node *node = nullptr;
    mutable int lineShift = 0;
    int startLine = 0; // 0-based, in the whole text
    int endLine = 0;
    bool hasFootnoteDefinition = false; // the block is or holds a footnote definition
    bool isParagraph = false;
    // The block's records of a title-only collection, kept while the block is (its text is then
    // unchanged; only its place in the text may move). Filled by the collection.
    mutable std::shared_ptr<const BlockTitleRecords> titleRecords;
};

// The text being highlighted, its line table and the engine's tree of it as a list of top-level
// blocks. Edits are applied as deltas; refresh() re-parses only from a block before the first
// edited line until the block boundaries meet those of the last parse again, so the blocks equal
// those of a parse of the whole text. A change that can alter how the rest of the text parses
// (link reference and footnote definitions, footnote references) makes the next refresh parse
// the whole text.
//
// A long text keeps no engine tree of its own: a whole parse of it runs part by part and keeps
// only where its blocks lie, as if the whole text had been parsed at once (each part starts at a
// block that may have gone on past the part before, which is parsed again). The nodes of the
// blocks a collection walks are made then, by a parse of those blocks' lines, and let go after
// (withNodes()); blocks parsed anew after an edit keep theirs. The engine's tree of a 10 MB text
// takes about 30 times its size.
//
// Lines end at "\n" only (a "\r" before it belongs to the line); U+2028 and U+0085 are ordinary
// characters, as the engine sees them. Line k is QTextDocument block k.
//
// Not locked: one thread owns it.
class HighlightParseTree
{
public:
    HighlightParseTree();
    ~HighlightParseTree();

    // Replaces the text; the next refresh parses it whole.
    void setText(const QString &text);
    // Applies one edit of the text (characters [pos, pos + removed) replaced by `added`).
    void applyEdit(qsizetype pos, qsizetype removed, const QString &added);
    // Brings the blocks up to date with the text. `cancelled`, when set, is asked between
    // parse steps; a cancelled refresh leaves the tree to be refreshed again.
    // Answers false when cancelled.
    bool refresh(const std::function<bool()> &cancelled = {});
    bool isFresh() const { return !m_needsFullParse && m_dirtyFrom < 0; }

    const QString &text() const { return m_text; }
    qsizetype length() const { return m_text.size(); }
    // Start of every line: 0, then the position after each "\n".
    const std::vector<qsizetype> &lineStarts() const { return m_lineStarts; }
    int lineCount() const { return int(m_lineStarts.size()); }
    // The line holding the position (the last line for the text's end).
    int lineOfPosition(qsizetype position) const;
    // The top-level blocks in text order, footnote definitions apart: the engine moves those to
    // the end of the tree, and the collection walks them last, in text order.
    const std::vector<ParsedBlock> &blocks() const { return m_blocks; }
    const std::vector<ParsedBlock> &footnoteBlocks() const { return m_footnotes; }
    // How many of blocks() are or hold a footnote definition.
    int footnoteHolderCount() const { return m_footnoteHolders; }

    // How many lines the last refresh parsed (for measurements).
    int lastParsedLineCount() const { return m_lastParsedLines; }

    // Gives blocks()[first, last] their nodes where they have none, by one parse of their lines;
    // answers how many blocks got nodes so (to be let go with releaseNodes()). A block whose
    // place the parse does not confirm stays without (a collection then skips it).
    int makeNodes(size_t first, size_t last) const;
    // Lets go of the nodes of blocks()[first, last] (made by makeNodes()).
    void releaseNodes(size_t first, size_t last) const;
    // Texts of more than `textLines` lines are parsed in parts of about `partLines` lines and
    // keep no tree; collections give nodes to runs of blocks of about `partLines` lines, and
    // hand on their records as often. Tests change them (defaults 16384 and 4096).
    static void setPartParse(int textLines, int partLines);
    static int partTextLines();
    static int partLines();

    // A whole text parsed at once.
    static HighlightParseTree parsed(const QString &text);
    // Follows an edit of a text in a copy of its first characters (`prefix`, being copied): an
    // edit inside the copy is made to it too, one past it leaves it as it is (the rest is copied
    // later), and one across its end cuts it back to where the edit starts.
    static void followEditInPrefix(QString &prefix, qsizetype pos, qsizetype removed, const QString &added);
    HighlightParseTree(HighlightParseTree &&) noexcept;
    HighlightParseTree &operator=(HighlightParseTree &&) noexcept;

private:
    void rebuildLineStarts();
    void parseWhole();
    // The blocks of a long text part by part, without nodes; false when the text holds a footnote
    // definition (such a text is parsed whole: its definitions move to the tree's end).
    bool parseWholeInParts();
    // Parses lines [fromLine, toLine) as one text; its top-level blocks (and apart its footnote
    // definitions), lines made absolute.
    std::vector<ParsedBlock> parseLines(int fromLine, int toLine, std::vector<ParsedBlock> *footnotes) const;
    bool touchesDefinitions(qsizetype from, qsizetype to) const;
    void collectDefinitions();

    QString m_text;
    std::vector<qsizetype> m_lineStarts{0};
    std::vector<ParsedBlock> m_blocks;
    std::vector<ParsedBlock> m_footnotes;
    int m_footnoteHolders = 0;
    bool m_needsFullParse = true;
    int m_dirtyFrom = -1; // edited lines not yet parsed, inclusive; -1 for none
    int m_dirtyTo = -1;
    int m_lastParsedLines = 0;
    // The text's link reference and footnote definitions and its footnote labels: parsed before a
    // part of the text (a paragraph referring to every footnote, the definitions the part does not
    // hold, and a closed HTML block), so that the part's references resolve and its footnote
    // definitions stay, as in the whole text.
    QStringList m_definitionLines;
    QStringList m_footnoteLabels;
};

} // namespace velto::highlight
