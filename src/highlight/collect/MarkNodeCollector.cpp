/*
 * Turns the engine's nodes of a text's blocks into a list of records, each with a numeric type and
 * a range in characters of the text. collect() sets up a walk that picks the blocks to visit, has
 * nodes made for blocks that lack them, and turns engine lines and byte columns into text
 * positions node by node. Title-only collections take all blocks whatever the range, and reuse the
 * records kept with blocks that did not change. A walk may hand on its records in parts, and ends
 * without an answer when cancelled.
 */
#include "highlight/collect/MarkNodeCollector.h"

#include "markdown/engine/node.h"
#include "markdown/front/QMRMarkdownParser.h"

#include <QSet>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

using velto::platform::TextRange;

namespace velto::highlight {

namespace {

// Marks (as the node's caller data) an inline node whose columns were corrected, so that a later
// walk over the same tree does not move it again.
char kCorrectedMark = 0;

// Blocks walked between two looks at the cancel check.
constexpr int kBlocksPerCancelCheck = 32;

// A node's key in one collection (four numbers that tell it from the others), for sets that
// only answer whether a key was seen.
struct NodeKey
{
    // Column correction fills these with type, start column, end column and line; tables, links
    // and images with type, start, length and 0. The two kinds go to separate sets, so they cannot
    // be taken for each other.
    qint64 a;
    qint64 b;
    qint64 c;
    qint64 d;
    friend bool operator==(const NodeKey &, const NodeKey &) = default;
};

size_t qHash(const NodeKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.a, key.b, key.c, key.d);
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isOrdered(cmark_node *node)
{
    return node->as.list.list_type == CMARK_ORDERED_LIST;
}

QString chunkString(const cmark_chunk &chunk)
{
    // The length is passed because a chunk is a piece of a buffer and need not end with a zero
    // byte.
    return QString::fromUtf8(reinterpret_cast<const char *>(chunk.data), chunk.len);
}

// The state of a single collection: run() once, then takeRecords(). It keeps references to the
// tree and the options, so both must outlive it.
class Walk
{
public:
    Walk(const HighlightParseTree &tree, TextRange range, const MarkNodeCollector::Options &options)
        : m_tree(tree), m_text(tree.text()), m_length(tree.length()), m_options(options)
    {
        const qsizetype loc = range.location;
        const qsizetype len = range.length;
        // An empty range at 0 stands for the whole text, as does a range from 0 that reaches the
        // text's end.
        m_whole = (loc + len == 0) || (loc == 0 && len >= m_length);
        // The Part's line table has one more entry, the text's end, when the text does not end
        // with a line feed.
        const auto &starts = tree.lineStarts();
        // "a\nb" has the starts 0 and 2 and the length 3, so 3 entries; "a\n" has the same starts
        // but the length 2, so 2 entries.
        const int entries = int(starts.size()) + (starts.back() != m_length ? 1 : 0);
        if (m_length == 0) {
            m_startLine = 0;
            m_endLine = 1;
        } else {
            m_startLine = std::min(tree.lineOfPosition(loc), std::max(entries - 2, 0));
            const auto entry = [&](int k) { return k < int(starts.size()) ? starts[size_t(k)] : m_length; };
            m_endLine = entries;
            // Finds the first line starting after the range's end. In "a\nb\nc" the range {2, 1}
            // ends at 3, the next start is 4, and m_endLine becomes 2. The tests against m_endLine
            // include that line, so a partial collection reaches one line further than the range.
            auto it = std::upper_bound(starts.begin(), starts.end(), loc + len);
            if (it != starts.end())
                m_endLine = int(it - starts.begin());
            else if (entry(entries - 1) > loc + len)
                m_endLine = entries - 1;
        }
    }

    // Answers false only when cancelled; the records gathered until then are of no use to the
    // caller.
    bool run()
    {
        int sinceCheck = 0;
        // Title-only collections ignore the range, here and in visit(), because their records are
        // kept with the blocks and must be complete.
        const bool partial = !m_whole && !m_options.isTitleOnly;
        const std::vector<ParsedBlock> &blocks = m_tree.blocks();
        // The blocks are in line order and do not overlap: a partial collection starts at the
        // first block reaching its lines, and past its lines only blocks holding a footnote
        // definition are walked (looked for only when the text has such blocks).
        auto it = blocks.begin();
        if (partial) {
            it = std::lower_bound(blocks.begin(), blocks.end(), m_startLine,
                                  [](const ParsedBlock &b, int line) { return b.endLine < line; });
        }
        const bool holders = m_tree.footnoteHolderCount() > 0;
        // Blocks of a long text have no nodes: they are made for a run of blocks at a time and
        // let go once the walk is past the run, so the walk holds at most one run's tree.
        struct Run
        {
            const HighlightParseTree &tree;
            QSet<cmark_node *> &seen;
            size_t from = 0;
            size_t to = 0;
            bool held = false;
            void release()
            {
                if (!held)
                    return;
                tree.releaseNodes(from, to);
                // Nodes let go may come back at the same addresses.
                seen.clear();
                held = false;
            }
            // A cancelled walk returns from the middle of a run; its nodes are let go here.
            ~Run() { release(); }
        } run{m_tree, m_quotes};
        const int runLines = HighlightParseTree::partLines();
        // Dollar math is added and sorted in among all the other records at the end, so they must
        // all still be here then. Title-only collections add no math and can hand on in parts.
        const bool deliver = m_options.deliver && !(!m_options.isTitleOnly && m_options.isEnableDollerMath);
        int deliveredLine = m_startLine;
        // A title-only collection with kept records reads only those, so such a block needs no
        // parse.
        const auto needsNodes = [&](const ParsedBlock &block) {
            return !block.node && !(m_options.isTitleOnly && block.titleRecords);
        };
        // `index` is the block's in blocks(); footnote definitions (which always have nodes) have
        // none.
        const auto walk = [&](const ParsedBlock &block, size_t index) {
            // The check is asked at the 32nd block walked, the 64th and so on, not before the
            // first.
            if (++sinceCheck == kBlocksPerCancelCheck) {
                sinceCheck = 0;
                if (m_options.cancelled && m_options.cancelled())
                    return false;
            }
            if (index < blocks.size() && needsNodes(block)) {
                run.release();
                size_t last = index;
                while (last + 1 < blocks.size() && !blocks[last + 1].node
                       && blocks[last + 1].startLine - block.startLine < runLines
                       && (!partial || blocks[last + 1].startLine <= m_endLine))
                    ++last;
                run.held = m_tree.makeNodes(index, last) > 0;
                run.from = index;
                run.to = last;
            }
            // Read after makeNodes(), because lineShift goes with the parse that the block's nodes
            // come from.
            m_shift = block.lineShift;
            if (m_options.isTitleOnly)
                walkTitles(block);
            else if (block.node)
                walkTree(block.node);
            if (run.held && index == run.to)
                run.release();
            // Hands on between blocks only, so that walkTitles() can cut one block's records out
            // of m_records. The records since the last part stay for takeRecords().
            if (deliver && block.endLine - deliveredLine >= runLines && !m_records.isEmpty()) {
                deliveredLine = block.endLine;
                m_options.deliver(std::exchange(m_records, {}));
            }
            return true;
        };
        for (; it != blocks.end(); ++it) {
            const ParsedBlock &block = *it;
            if (partial) {
                if (block.endLine < m_startLine)
                    continue;
                if (block.startLine > m_endLine && !block.hasFootnoteDefinition) {
                    // Without footnote holders nothing past the range can give a record, so the
                    // walk stops; otherwise the remaining blocks are looked through for holders.
                    if (!holders)
                        break;
                    continue;
                }
            }
            if (!walk(block, size_t(it - blocks.begin())))
                return false;
        }
        run.release();
        for (const ParsedBlock &block : m_tree.footnoteBlocks()) {
            if (partial && block.endLine < m_startLine)
                continue;
            // The index is beyond all blocks, so no run is started for a footnote definition and
            // none ends at it.
            if (!walk(block, std::numeric_limits<size_t>::max()))
                return false;
        }
        if (!m_options.isTitleOnly && m_options.isEnableDollerMath) {
            // Math is looked for in the whole text, even in a partial collection. The sort is
            // stable so that records starting at the same place keep their order, with those of
            // the tree before the math.
            const QMRMarkNodeDataList math = QMRMarkdownParser::calDollerMathNodeDataWithString(m_text);
            if (!math.isEmpty()) {
                m_records.append(math);
                std::stable_sort(m_records.begin(), m_records.end(),
                                 [](const QMRMarkNodeDataPtr &a, const QMRMarkNodeDataPtr &b) {
                                     return a->nodeRange.location < b->nodeRange.location;
                                 });
            }
        }
        return true;
    }

    // Empties the walk's list, so it gives the records only once.
    QMRMarkNodeDataList takeRecords() { return std::move(m_records); }

private:
    // A title-only walk of one block, through the records kept with it: a block the refreshes of
    // the tree left as it was is not walked again, so a title-only collection after an edit walks
    // only the blocks parsed anew.
    void walkTitles(const ParsedBlock &block)
    {
        const auto &starts = m_tree.lineStarts();
        const qsizetype start = block.startLine < int(starts.size()) ? starts[size_t(block.startLine)] : m_length;
        const auto kept = block.titleRecords;
        if (!kept) {
            const qsizetype before = m_records.size();
            if (block.node)
                walkTree(block.node);
            if (m_records.size() == before) {
                // Most blocks have none: they all share one empty record, right wherever they move.
                static const auto none = std::make_shared<const BlockTitleRecords>();
                // Without nodes nothing was looked at, so nothing is remembered and the next
                // collection tries the block again.
                if (block.node)
                    block.titleRecords = none;
                return;
            }
            auto made = std::make_shared<BlockTitleRecords>();
            // The kept list and the collection's answer point to the same record objects, so these
            // must not be changed afterwards.
            made->records = m_records.mid(before);
            made->start = start;
            made->lineShift = block.lineShift;
            block.titleRecords = std::move(made);
            return;
        }
        if (kept->records.isEmpty())
            return;
        // A block that began at 120 and now begins at 125 gives a delta of 5, and its heading at
        // 130 moves to 135.
        const qsizetype delta = start - kept->start;
        const int lineDelta = block.lineShift - kept->lineShift;
        if (delta == 0 && lineDelta == 0) {
            m_records.append(kept->records);
            return;
        }
        auto moved = std::make_shared<BlockTitleRecords>();
        moved->start = start;
        moved->lineShift = block.lineShift;
        moved->records.reserve(kept->records.size());
        // Each record is copied before it is moved, since answers given earlier may still hold the
        // old one. The copy shares its link with the old record, so a link whose range moves is
        // copied too.
        for (const QMRMarkNodeDataPtr &old : kept->records) {
            auto record = std::make_shared<QMRMarkNodeData>(*old);
            record->nodeRange.location += delta;
            if (record->link && record->link->darkColorRange.length > 0) {
                record->link = std::make_shared<QMRMarkNodeDataLink>(*record->link);
                record->link->darkColorRange.location += delta;
            }
            if (lineDelta != 0 && !record->sourcePosStr.isNull()) {
                // "startLine:startColumn-endLine:endColumn"; the lines move.
                int sl = 0, sc = 0, el = 0, ec = 0;
                // With a line delta of 2, "5:1-5:8" becomes "7:1-7:8". The columns stay, as the
                // block's own text is unchanged; a string that does not hold four numbers is left
                // as it is.
                if (std::sscanf(record->sourcePosStr.toLatin1().constData(), "%d:%d-%d:%d", &sl, &sc, &el, &ec) == 4)
                    record->sourcePosStr = QString::asprintf("%d:%d-%d:%d", sl + lineDelta, sc, el + lineDelta, ec);
            }
            moved->records.append(std::move(record));
        }
        m_records.append(moved->records);
        block.titleRecords = std::move(moved);
    }

    // The engine's iterator reports a node that can have children twice, on entering and on
    // leaving it, and visit() gets both events. That is why visit() needs sets of what it has
    // seen.
    void walkTree(cmark_node *root)
    {
        cmark_iter *iter = cmark_iter_new(root);
        cmark_event_type event;
        while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE)
            visit(cmark_iter_get_node(iter));
        cmark_iter_free(iter);
    }

    // The text position `bytes` UTF-8 bytes after the start of `line`; past the text's end when
    // the bytes run beyond it.
    qsizetype position(int line, qsizetype bytes)
    {
        const auto &starts = m_tree.lineStarts();
        if (line >= int(starts.size()))
            return m_length + 1 + bytes;
        qsizetype i = starts[size_t(line)];
        qsizetype remaining = bytes;
        // Carries on from the last position found when the same line is asked for further along,
        // so the many nodes of a long line do not each count from its start. A smaller byte count
        // starts again at the line's start.
        if (line == m_cacheLine && bytes >= m_cacheBytes) {
            i = m_cachePosition;
            remaining = bytes - m_cacheBytes;
        }
        const QChar *data = m_text.constData();
        // Bytes are counted as each character's UTF-8 length: in "aé😀b", 7 bytes are 1 + 2 + 4 and
        // lead to position 4, as the emoji takes two QChars. Line ends do not stop the count, only
        // the text's end does.
        while (remaining > 0 && i < m_length) {
            const char16_t c = data[i].unicode();
            if (c < 0x80) {
                remaining -= 1;
                i += 1;
            } else if (c < 0x800) {
                remaining -= 2;
                i += 1;
            } else if (QChar::isHighSurrogate(c) && i + 1 < m_length && QChar::isLowSurrogate(data[i + 1].unicode())) {
                remaining -= 4;
                i += 2;
            } else {
                remaining -= 3;
                i += 1;
            }
        }
        m_cacheLine = line;
        m_cacheBytes = bytes - std::max<qsizetype>(remaining, 0);
        m_cachePosition = i;
        return remaining > 0 ? m_length + remaining : i;
    }

    // Nodes the engine made without a position (line 0) stay at line 0 of the whole text.
    int absoluteLine(int rawLine) const { return rawLine <= 0 ? 0 : rawLine - 1 + m_shift; }

    // Adds the key; false when it was there already.
    static bool insertKey(QSet<NodeKey> &keys, const NodeKey &key)
    {
        const qsizetype before = keys.size();
        keys.insert(key);
        return keys.size() != before;
    }

    // Outside the text this is a null character, which equals none of the markers looked for.
    QChar charAt(qsizetype i) const { return i >= 0 && i < m_length ? m_text.at(i) : QChar(); }

    // Moves the columns of an inline node on a later line of a list item when the text there does
    // not show the node's opening character. The columns are changed in the engine's tree itself,
    // so visit() calls this before it reads them.
    void correctIndent(cmark_node *node, quint64 type)
    {
        cmark_node *parent = node->parent;
        cmark_node *item = parent ? parent->parent : nullptr;
        // Only nodes directly in a child block of the item qualify, such as those of its
        // paragraph; emphasis within emphasis has another grandparent and is left alone.
        if (!item || item->type != CMARK_NODE_ITEM || node->start_line == item->start_line
            || !cmark_node_type_is_inline(node->type))
            return;
        const NodeKey key{int(node->type), node->start_column, node->end_column, absoluteLine(node->start_line)};
        if (!insertKey(m_indentKeys, key) || node->user_data == &kCorrectedMark)
            return;
        if (type != 23 && type != 24 && type != 26 && type != 27 && type != 28 && type != 29)
            return;
        const int line = absoluteLine(node->start_line);
        const int sc = std::max(node->start_column - 1, 0);
        const qsizetype start = position(line, sc);
        // A code span's columns are those of its content, so its marker is one character before;
        // the other types start at their marker.
        const QChar at = charAt(type == 23 ? start - 1 : start);
        bool matches = false;
        switch (type) {
        case 23: matches = at == u'`' || at == u'~'; break;
        case 24: matches = at == u'<'; break;
        case 26:
        case 27: matches = at == u'*' || at == u'_'; break;
        case 28: matches = at == u'<' || at == u'['; break;
        case 29: matches = at == u'!'; break;
        default: break;
        }
        if (matches)
            return;
        // The number of columns before the item's content: an item "- a" at column 1 has padding
        // 2, which gives 2; nested at column 3 it gives 4.
        const int contentColumn = item->start_column + item->as.list.padding - 1;
        int shift;
        const auto &starts = m_tree.lineStarts();
        qsizetype lineStart = line < int(starts.size()) ? starts[size_t(line)] : m_length;
        int blanks = 0;
        if (lineStart >= m_length) {
            shift = -contentColumn;
        } else {
            for (qsizetype i = lineStart; i < m_length && blanks < 200 && isBlank(m_text.at(i)); ++i)
                ++blanks;
            // With content at 2 and a line indented by 4 blanks, the node moves right by 2.
            shift = blanks - contentColumn;
        }
        // The line is indented less than the item's content. With fewer than two blanks it is
        // taken to start at the margin; otherwise the nearest enclosing list or item whose content
        // column fits is used. For content at 4, a line with 3 blanks and an enclosing column of
        // 2, the shift is 2 - 4 = -2.
        if (shift < 0) {
            if (blanks < 2) {
                shift = -contentColumn;
            } else {
                shift = 0;
                for (cmark_node *up = item->parent; up; up = up->parent) {
                    if (up->type != CMARK_NODE_LIST && up->type != CMARK_NODE_ITEM)
                        continue;
                    const int column = up->start_column + up->as.list.padding - 1;
                    if (column <= blanks) {
                        shift = column - contentColumn;
                        break;
                    }
                }
            }
        }
        // A shift that would put the start before column 1 is not made.
        if (shift != 0 && node->start_column + shift > 0) {
            node->start_column += shift;
            node->end_column += shift;
            node->user_data = &kCorrectedMark;
            // The node comes by again when the iterator leaves it; its new columns are then
            // already known here.
            m_indentKeys.insert(NodeKey{int(node->type), node->start_column, node->end_column, line});
        }
    }

    void append(quint64 type, TextRange range)
    {
        auto record = std::make_shared<QMRMarkNodeData>();
        record->nodeType = type;
        record->nodeRange = range;
        m_records.append(std::move(record));
    }

    // Works out the node's type and range, drops it if the collection does not want it, and makes
    // its record. Cases that break leave one record to be added at the end; those that return have
    // added their own or want none.
    void visit(cmark_node *node)
    {
        const quint64 type = MarkNodeCollector::markNodeTypeWithCMarkNode(node);
        // Title-only collections correct too: the outline is read from the highlighter's own tree,
        // where earlier collections may have corrected some nodes already, and both give one answer.
        correctIndent(node, type);

        const int sl = absoluteLine(node->start_line);
        const int el = absoluteLine(node->end_line);
        const int sc = std::max(node->start_column - 1, 0);
        if (type == 0)
            return;
        // End columns are 1-based and inclusive, so they serve as the byte count up to the
        // position after the node: columns 3 to 7 give bytes 2 to 7, five in all. A node whose end
        // is not in the text gets no record.
        const qsizetype end = position(el, std::max(node->end_column, 0));
        if (end > m_length)
            return;
        const qsizetype start = std::min(position(sl, sc), end);

        if (m_options.isTitleOnly) {
            if (!((type >= 10 && type <= 15) || type == 28))
                return;
        } else if (!m_whole) {
            if (type == 18) {
                if (el >= m_startLine)
                    m_startLine = std::min(m_startLine, sl);
                if (m_endLine >= sl)
                    m_endLine = std::max(m_endLine, el);
            }
            if (el < m_startLine)
                return;
            // A footnote definition past the range still gets its own record, but the nodes inside
            // it do not.
            if (type != 17 && sl > m_endLine)
                return;
        }

        const qsizetype d = start;
        const qsizetype f = end - start;
        const QStringView nodeText = QStringView(m_text).mid(d, f);
        QMRMarkNodeDataPtr record;
        const auto make = [&](quint64 t, TextRange range) {
            record = std::make_shared<QMRMarkNodeData>();
            record->nodeType = t;
            record->nodeRange = range;
        };

        switch (type) {
        case 23: {
            // The node covers only the code, so the range takes in one marker character on each
            // side, unless the code starts at position 0. Without room for the closing one there
            // is no record.
            TextRange range{d, f};
            if (d > 0) {
                if (d + f + 1 > m_length)
                    return;
                range = {d - 1, f + 2};
            }
            // Code after two backticks becomes an inline block of type 7 with the language "math".
            // For "``x``" at 0 the content is at 2 with length 1, and the range is {0, 5}.
            if (d >= 2 && charAt(d - 1) == u'`' && charAt(d - 2) == u'`') {
                make(7, {d - 2, f + 4});
                record->codeBlock = std::make_shared<QMRMarkNodeDataCodeBlock>();
                record->codeBlock->langName = QStringLiteral("math");
                record->codeBlock->codeString = nodeText.toString();
                record->codeBlock->isInline = true;
            } else {
                make(23, range);
            }
            break;
        }
        case 26:
        case 27:
            // Emphasis whose text does not start with its marker has a position that does not fit
            // the text, and is left out.
            if (!nodeText.startsWith(u'*') && !nodeText.startsWith(u'_'))
                return;
            make(type, {d, f});
            break;
        case 28:
        case 29: {
            if (type == 29 && !nodeText.startsWith(u'!'))
                return;
            if (!insertKey(m_tableAndLinkKeys, NodeKey{qint64(type), d, f, 0}))
                return;
            make(type, {d, f});
            auto link = std::make_shared<QMRMarkNodeDataLink>();
            link->isImage = type == 29;
            if (node->as.link.title.len > 0)
                link->title = chunkString(node->as.link.title);
            if (node->as.link.url.len > 0) {
                link->url = chunkString(node->as.link.url);
                // The range goes from the opening parenthesis to the closing one: "[a](b)" at 10
                // has open 2 and close 5, which gives {13, 3}. A link written without "](", such
                // as a bare address, keeps the default range.
                const qsizetype open = nodeText.indexOf(u"](");
                const qsizetype close = nodeText.lastIndexOf(u')');
                if (open >= 0 && close > open)
                    link->darkColorRange = {d + open + 1, close - open};
            }
            record->link = std::move(link);
            break;
        }
        case 18:
            if (!insertKey(m_tableAndLinkKeys, NodeKey{qint64(type), d, f, 0}))
                return;
            make(type, {d, f});
            break;
        case 1: {
            // Quotes are told apart by node address, which is why the set is cleared whenever a
            // run's nodes are let go.
            if (m_quotes.contains(node))
                return;
            m_quotes.insert(node);
            append(1, {d, 1});
            // Gives a record to each ">" that comes first on a later line, after blanks and empty
            // lines: "> a\n> b" at 0 gives {0, 1} and {4, 1}.
            for (qsizetype i = d; i < d + f; ++i) {
                const QChar c = m_text.at(i);
                if (c != u'\n' && !(c == u'\r' && charAt(i + 1) != u'\n'))
                    continue;
                qsizetype j = i + 1;
                while (j < m_length && (isBlank(m_text.at(j)) || m_text.at(j) == u'\n' || m_text.at(j) == u'\r'))
                    ++j;
                if (charAt(j) == u'>')
                    append(1, {j, 1});
            }
            return;
        }
        case 3:
        case 5: {
            const qsizetype padding = node->as.list.padding;
            // The marker without the blank after it: "- a" has padding 2 and gives one character,
            // "10. a" has padding 4 and gives three.
            make(type, {d, padding - 1});
            auto item = std::make_shared<QMRMarkNodeDataListItem>();
            item->padding = padding;
            // A task box counts only when something follows it. In "- [x] a" the box is at 2, so
            // the record grows to 5 characters; "[X]" is accepted as well.
            if (f > padding + 3) {
                const QString box = nodeText.mid(padding, 3).toString().toLower();
                if (box == u"[ ]" || box == u"[x]") {
                    item->isTaskList = true;
                    record->nodeRange = {d, padding + 3};
                    item->taskCharsRange = {d + padding, 3};
                }
            }
            record->listItem = std::move(item);
            m_records.append(record);
            // A second record, of type 6, covers the item from the start of its line. An item at
            // 12 in column 3, with padding 2 and length 10, gives the body {10, 12} and the offset
            // characters {10, 4}.
            if (f > padding) {
                const qsizetype c = node->start_column;
                auto body = std::make_shared<QMRMarkNodeData>();
                body->nodeType = 6;
                body->nodeRange = {d - (c - 1), f + c - 1};
                body->listItem = std::make_shared<QMRMarkNodeDataListItem>();
                body->listItem->markerOffset = node->as.list.marker_offset;
                body->listItem->padding = padding;
                body->listItem->offsetCharsRange = {d - (c - 1), padding + c - 1};
                m_records.append(std::move(body));
            }
            return;
        }
        case 24:
            make(24, {d, f});
            // In "<u>ab</u>" at 0 the closing tag is at 5, so the underlined text is {3, 2}; its
            // record comes before that of the closing tag. A second "<u>" replaces the first, and
            // an open one is still remembered in later blocks.
            if (nodeText == u"<u>") {
                m_underline = TextRange{d, f};
            } else if (nodeText == u"</u>" && m_underline) {
                append(25, {m_underline->location + 3, d - m_underline->location - 3});
                m_underline.reset();
            }
            break;
        case 7:
            make(7, {d, f});
            // Only a fenced block with an info string carries its language and code; other code
            // blocks have just their range.
            if (node->as.code.fenced && node->as.code.info.len > 0) {
                record->codeBlock = std::make_shared<QMRMarkNodeDataCodeBlock>();
                record->codeBlock->langName = chunkString(node->as.code.info);
                record->codeBlock->codeString = chunkString(node->as.code.literal);
            }
            break;
        default:
            make(type, {d, f});
            break;
        }
        if (m_options.isTitleOnly) {
            // These lines are 1-based, unlike those of absoluteLine(), and walkTitles() shifts
            // them when the block moves.
            record->sourcePosStr = QString::asprintf("%d:%d-%d:%d", node->start_line + m_shift, node->start_column,
                                                     node->end_line + m_shift, node->end_column);
            record->titleStr = QString::fromUtf8(reinterpret_cast<const char *>(node->content.ptr),
                                                 node->content.size);
        }
        m_records.append(std::move(record));
    }

    const HighlightParseTree &m_tree;
    const QString &m_text;
    const qsizetype m_length;
    const MarkNodeCollector::Options &m_options;
    bool m_whole = false;
    // The 0-based lines of the range; a partial walk may widen them at a table.
    int m_startLine = 0;
    int m_endLine = 0;
    // The line shift of the block being walked, which must be set before any of its nodes is
    // visited.
    int m_shift = 0;
    QSet<NodeKey> m_indentKeys;
    QSet<NodeKey> m_tableAndLinkKeys;
    QSet<cmark_node *> m_quotes;
    std::optional<TextRange> m_underline;
    QMRMarkNodeDataList m_records;
    // No line is -1, so the first call of position() finds nothing to carry on from.
    int m_cacheLine = -1;
    qsizetype m_cacheBytes = 0;
    qsizetype m_cachePosition = 0;
};

} // namespace

quint64 MarkNodeCollector::markNodeTypeWithCMarkNode(cmark_node *node)
{
    if (!node)
        return 0;
    const uint16_t type = node->type;
    // The table and strikethrough types are variables that the engine's extensions set when
    // registered, so they cannot be case labels. Before that they are 0, which the outer test
    // keeps from matching.
    if (type != 0) {
        if (type == CMARK_NODE_TABLE)
            return 18;
        if (type == CMARK_NODE_STRIKETHROUGH)
            return 19;
    }
    switch (type) {
    case CMARK_NODE_BLOCK_QUOTE: return 1;
    case CMARK_NODE_LIST: return isOrdered(node) ? 2 : 4;
    case CMARK_NODE_ITEM: return isOrdered(node) ? 3 : 5;
    case CMARK_NODE_CODE_BLOCK: return 7;
    case CMARK_NODE_HTML_BLOCK: return 8;
    case CMARK_NODE_HEADING: {
        const int level = node->as.heading.level;
        // Levels 1 to 6 become 10 to 15, the span that title-only collections test for.
        return level >= 1 && level <= 6 ? quint64(9 + level) : 0;
    }
    case CMARK_NODE_THEMATIC_BREAK: return 16;
    case CMARK_NODE_FOOTNOTE_DEFINITION: return 17;
    case CMARK_NODE_CODE: return 23;
    case CMARK_NODE_HTML_INLINE: return 24;
    case CMARK_NODE_EMPH: return 26;
    case CMARK_NODE_STRONG: return 27;
    case CMARK_NODE_LINK: return 28;
    case CMARK_NODE_IMAGE: return 29;
    case CMARK_NODE_FOOTNOTE_REFERENCE: return 30;
    // Nodes without a number, such as paragraphs and plain text, get 0 and no record, but the
    // nodes inside them are still visited.
    default: return 0;
    }
}

// Answers nothing when cancelled, though parts already handed to `deliver` are not taken back.
// With `deliver` in use, the answer holds only the records after the last part.
std::optional<QMRMarkNodeDataList> MarkNodeCollector::collect(const HighlightParseTree &tree, TextRange range,
                                                              const Options &options)
{
    Walk walk(tree, range, options);
    if (!walk.run())
        return std::nullopt;
    return walk.takeRecords();
}

QMRMarkNodeDataList MarkNodeCollector::collectText(const QString &text, TextRange range, const Options &options)
{
    const HighlightParseTree tree = HighlightParseTree::parsed(text);
    Options plain = options;
    // Without a cancel check the collection cannot be broken off, so the empty list below is only
    // a formality.
    plain.cancelled = nullptr;
    return collect(tree, range, plain).value_or(QMRMarkNodeDataList{});
}

} // namespace velto::highlight
