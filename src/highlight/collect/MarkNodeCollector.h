#pragma once

#include "highlight/collect/HighlightParseTree.h"
#include "markdown/front/QMRMarkNodeData.h"
#include "platform/IcuRegex.h"

#include <functional>

struct cmark_node;

namespace velto::highlight {

// Turns the engine's tree of a text into the flat list of node records the painting, the outline
// and the table of contents read, with ranges in UTF-16 units of the text.
//
// A collection over a range keeps only the records of the lines around it (tables met there widen
// those lines to the whole table; footnote definitions after them are always kept); a whole
// collection keeps every record; a title-only collection keeps headings and links with their
// position text and raw title. The records equal those of a walk over the tree of the whole text,
// also when the tree was brought up to date piece by piece.
//
// The engine's list-item continuation lines give inline nodes columns counted from the
// paragraph's stripped text; the collection moves such nodes back onto their characters and
// corrects the tree in place (a second walk finds nothing to correct).
class MarkNodeCollector
{
public:
    struct Options
    {
        bool isTitleOnly = false;
        bool isEnableDollerMath = false;
        // Asked between blocks; a cancelled collection answers nothing.
        std::function<bool()> cancelled;
        // When set, the records made so far are handed to it, in order, each time the walk has
        // gone HighlightParseTree::partLines() lines further (between blocks), and the
        // collection answers only the rest: a whole text's records are never all held at once. Not with dollar math, whose records are sorted
        // in among the others at the end.
        std::function<void(QMRMarkNodeDataList &&)> deliver;
    };

    // The records of `tree` (refreshed) over `range`; nothing when cancelled.
    static std::optional<QMRMarkNodeDataList> collect(const HighlightParseTree &tree,
                                                      velto::platform::TextRange range, const Options &options);
    // Parses `text` whole and collects over `range`.
    static QMRMarkNodeDataList collectText(const QString &text, velto::platform::TextRange range,
                                           const Options &options);

    // The program node type of an engine node (0 for nodes that are not highlighted).
    static quint64 markNodeTypeWithCMarkNode(cmark_node *node);
};

} // namespace velto::highlight
