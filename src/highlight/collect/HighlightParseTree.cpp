#include "highlight/collect/HighlightParseTree.h"

#include "markdown/engine/node.h"
#include "markdown/front/QMRMarkdownParser.h"

#include <QStringList>

#include <algorithm>
#include <atomic>

namespace velto::highlight {

namespace {

// Lines parsed past the edited ones before the first check for realigned block boundaries.
constexpr int kFirstLookAhead = 48;
// The most lines an edit's re-parse takes as one text (whose blocks keep its tree); a longer run
// is settled by a parse of the whole text, which on a long text keeps no tree.
constexpr int kLongestLocalParse = 16384;
// Lines around an edit searched for definitions whose change alters the whole parse.
constexpr int kDefinitionLineMargin = 2;
// Texts of more lines are parsed in parts; lines of one part (parts meet at block starts).
std::atomic<int> partParseTextLines{16384};
std::atomic<int> partParsePartLines{4096};

int countFootnoteHolders(std::vector<ParsedBlock>::const_iterator from, std::vector<ParsedBlock>::const_iterator to)
{
    return int(std::count_if(from, to, [](const ParsedBlock &b) { return b.hasFootnoteDefinition; }));
}

bool holdsFootnoteDefinition(cmark_node *node)
{
    if (node->type == CMARK_NODE_FOOTNOTE_DEFINITION)
        return true;
    if (node->type != CMARK_NODE_BLOCK_QUOTE && node->type != CMARK_NODE_LIST && node->type != CMARK_NODE_ITEM)
        return false;
    for (cmark_node *child = node->first_child; child; child = child->next) {
        if (holdsFootnoteDefinition(child))
            return true;
    }
    return false;
}

// A line that may define a link reference or a footnote: up to three spaces, "[", and "]:".
bool looksLikeDefinition(QStringView line)
{
    qsizetype indent = 0;
    while (indent < 3 && indent < line.size() && line.at(indent) == u' ')
        ++indent;
    line = line.mid(indent);
    return line.startsWith(u'[') && line.contains(u"]:");
}

} // namespace

HighlightParseTree::HighlightParseTree() = default;
HighlightParseTree::~HighlightParseTree() = default;
HighlightParseTree::HighlightParseTree(HighlightParseTree &&) noexcept = default;
HighlightParseTree &HighlightParseTree::operator=(HighlightParseTree &&) noexcept = default;

HighlightParseTree HighlightParseTree::parsed(const QString &text)
{
    HighlightParseTree tree;
    tree.setText(text);
    tree.refresh();
    return tree;
}

void HighlightParseTree::setText(const QString &text)
{
    m_text = text;
    rebuildLineStarts();
    m_blocks.clear();
    m_footnoteHolders = 0;
    m_footnotes.clear();
    m_needsFullParse = true;
    m_dirtyFrom = m_dirtyTo = -1;
}

void HighlightParseTree::rebuildLineStarts()
{
    m_lineStarts.clear();
    m_lineStarts.push_back(0);
    const QChar *data = m_text.constData();
    for (qsizetype i = 0, n = m_text.size(); i < n; ++i) {
        if (data[i] == u'\n')
            m_lineStarts.push_back(i + 1);
    }
}

int HighlightParseTree::lineOfPosition(qsizetype position) const
{
    const auto it = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), position);
    return std::max(0, int(it - m_lineStarts.begin()) - 1);
}

bool HighlightParseTree::touchesDefinitions(qsizetype from, qsizetype to) const
{
    const int firstLine = std::max(0, lineOfPosition(from) - kDefinitionLineMargin);
    const int lastLine = std::min(lineCount() - 1, lineOfPosition(to) + kDefinitionLineMargin);
    const qsizetype start = m_lineStarts[size_t(firstLine)];
    const qsizetype end = lastLine + 1 < lineCount() ? m_lineStarts[size_t(lastLine + 1)] : m_text.size();
    const QStringView lines = QStringView(m_text).mid(start, end - start);
    return lines.contains(u"]:") || lines.contains(u"[^");
}

void HighlightParseTree::applyEdit(qsizetype pos, qsizetype removed, const QString &added)
{
    pos = std::clamp<qsizetype>(pos, 0, m_text.size());
    removed = std::clamp<qsizetype>(removed, 0, m_text.size() - pos);
    if (!m_needsFullParse && touchesDefinitions(pos, pos + removed))
        m_needsFullParse = true;

    const int firstLine = lineOfPosition(pos);
    const int removedLines = int(QStringView(m_text).mid(pos, removed).count(u'\n'));
    const int addedLines = int(added.count(u'\n'));
    const int oldLastLine = firstLine + removedLines;
    const int newLastLine = firstLine + addedLines;
    const int lineDelta = addedLines - removedLines;
    const qsizetype delta = added.size() - removed;

    m_text.replace(pos, removed, added);

    // Line table: drop the removed line starts, add the new ones, move the rest.
    auto first = m_lineStarts.begin() + firstLine + 1;
    m_lineStarts.erase(first, first + removedLines);
    std::vector<qsizetype> inserted;
    inserted.reserve(size_t(addedLines));
    for (qsizetype i = 0; i < added.size(); ++i) {
        if (added.at(i) == u'\n')
            inserted.push_back(pos + i + 1);
    }
    m_lineStarts.insert(m_lineStarts.begin() + firstLine + 1, inserted.begin(), inserted.end());
    if (delta != 0) {
        for (size_t k = size_t(firstLine + 1 + addedLines); k < m_lineStarts.size(); ++k)
            m_lineStarts[k] += delta;
    }

    if (!m_needsFullParse && touchesDefinitions(pos, pos + added.size()))
        m_needsFullParse = true;
    if (m_needsFullParse) {
        m_blocks.clear();
        m_footnoteHolders = 0;
        m_footnotes.clear();
        m_dirtyFrom = m_dirtyTo = -1;
        return;
    }

    // Blocks touching the edited lines are dropped; later ones move with the lines.
    // Blocks are in line order and do not overlap, so those touching the edited lines are one
    // run of the list.
    for (std::vector<ParsedBlock> *list : {&m_blocks, &m_footnotes}) {
        auto first = std::lower_bound(list->begin(), list->end(), firstLine,
                                      [](const ParsedBlock &b, int l) { return b.endLine < l; });
        auto last = first;
        while (last != list->end() && last->startLine <= oldLastLine)
            ++last;
        if (list == &m_blocks)
            m_footnoteHolders -= countFootnoteHolders(first, last);
        const auto tail = list->erase(first, last);
        if (lineDelta == 0)
            continue;
        for (auto it = tail; it != list->end(); ++it) {
            it->startLine += lineDelta;
            it->endLine += lineDelta;
            it->lineShift += lineDelta;
        }
    }

    // The edited lines still to parse, in the new numbering.
    int from = firstLine;
    int to = newLastLine;
    if (m_dirtyFrom >= 0) {
        int oldFrom = m_dirtyFrom;
        int oldTo = m_dirtyTo;
        if (oldFrom > oldLastLine) {
            oldFrom += lineDelta;
            oldTo += lineDelta;
        } else if (oldTo >= firstLine) {
            oldTo = oldTo > oldLastLine ? oldTo + lineDelta : newLastLine;
        }
        from = std::min(from, oldFrom);
        to = std::max(to, oldTo);
    }
    m_dirtyFrom = from;
    m_dirtyTo = std::min(to, lineCount() - 1);
}

std::vector<ParsedBlock> HighlightParseTree::parseLines(int fromLine, int toLine,
                                                       std::vector<ParsedBlock> *footnotes) const
{
    const qsizetype start = m_lineStarts[size_t(fromLine)];
    const qsizetype end = toLine < lineCount() ? m_lineStarts[size_t(toLine)] : m_text.size();
    const QStringView part = QStringView(m_text).mid(start, end - start);
    const bool isPart = fromLine > 0 || toLine < lineCount();
    QString prefix;
    if (isPart) {
        if (!m_footnoteLabels.isEmpty())
            prefix += m_footnoteLabels.join(u' ') + QStringLiteral("\n\n");
        for (const QString &line : m_definitionLines) {
            if (!part.contains(line))
                prefix += line + QStringLiteral("\n\n");
        }
        if (!prefix.isEmpty())
            prefix += QStringLiteral("<!---->\n");
    }
    const int prefixLines = int(prefix.count(u'\n'));
    const QByteArray bytes = prefix.toUtf8() + part.toUtf8();
    const int shift = fromLine - prefixLines;
    std::shared_ptr<cmark_node> document(QMRMarkdownParser::nodeDocumentByMarkdownCString(bytes.constData(),
                                                                                             bytes.size()),
                                         cmark_node_free);
    std::vector<ParsedBlock> blocks;
    for (cmark_node *child = document->first_child; child; child = child->next) {
        if (std::max(child->start_line - 1, 0) + shift < fromLine)
            continue; // what was parsed before the part
        ParsedBlock block;
        block.document = document;
        block.node = child;
        block.lineShift = shift;
        block.startLine = std::max(child->start_line - 1, 0) + shift;
        block.endLine = std::max(child->end_line - 1 + shift, block.startLine);
        block.hasFootnoteDefinition = holdsFootnoteDefinition(child);
        block.isParagraph = child->type == CMARK_NODE_PARAGRAPH;
        if (child->type == CMARK_NODE_FOOTNOTE_DEFINITION)
            footnotes->push_back(std::move(block));
        else
            blocks.push_back(std::move(block));
    }
    const auto byLine = [](const ParsedBlock &a, const ParsedBlock &b) { return a.startLine < b.startLine; };
    std::stable_sort(footnotes->begin(), footnotes->end(), byLine);
    return blocks;
}

void HighlightParseTree::collectDefinitions()
{
    // Link reference definitions: definition lines outside every block of the parse (the engine
    // took them out of their paragraphs) or starting a paragraph.
    m_definitionLines.clear();
    m_footnoteLabels.clear();
    const auto lineText = [this](int line) {
        const qsizetype start = m_lineStarts[size_t(line)];
        const qsizetype end = line + 1 < lineCount() ? m_lineStarts[size_t(line + 1)] - 1 : m_text.size();
        return QStringView(m_text).mid(start, end - start);
    };
    for (int line = 0; line < lineCount(); ++line) {
        const QStringView text = lineText(line);
        if (!looksLikeDefinition(text) || text.trimmed().startsWith(u"[^"))
            continue;
        auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), line,
                                   [](int l, const ParsedBlock &b) { return l < b.startLine; });
        if (it != m_blocks.begin()) {
            --it;
            const bool covered = it->endLine >= line;
            if (covered && !(it->startLine == line && it->isParagraph))
                continue;
        }
        m_definitionLines.append(text.trimmed().toString());
    }
    // Footnotes: only referenced ones keep their definitions; a part refers to all of those.
    for (const ParsedBlock &footnote : m_footnotes) {
        const QStringView line = lineText(footnote.startLine).trimmed();
        const qsizetype close = line.indexOf(u"]:");
        if (line.startsWith(u"[^") && close > 0) {
            m_footnoteLabels.append(line.mid(0, close + 1).toString());
            m_definitionLines.append(line.toString());
        }
    }
}

void HighlightParseTree::setPartParse(int textLines, int partLines)
{
    partParseTextLines = textLines;
    partParsePartLines = std::max(partLines, 1);
}

int HighlightParseTree::partTextLines()
{
    return partParseTextLines;
}

int HighlightParseTree::partLines()
{
    return partParsePartLines;
}

bool HighlightParseTree::parseWholeInParts()
{
    // m_definitionLines is empty here: the parts are parsed without a prefix, which only changes
    // what the inlines of a part resolve to, never where its blocks lie.
    std::vector<ParsedBlock> blocks;
    int from = 0;
    int span = partLines();
    while (from < lineCount()) {
        const int to = std::min(lineCount(), from + span);
        std::vector<ParsedBlock> footnotes;
        std::vector<ParsedBlock> part = parseLines(from, to, &footnotes);
        if (!footnotes.empty()
            || std::any_of(part.begin(), part.end(), [](const ParsedBlock &b) { return b.hasFootnoteDefinition; }))
            return false;
        if (to < lineCount()) {
            // The part's last block may go on past the part (and what follows it may be a
            // definition's further lines): the next part starts there. A part with no block
            // before its last one is taken longer.
            if (part.size() < 2) {
                span *= 2;
                continue;
            }
            from = part.back().startLine;
            part.pop_back();
        } else {
            from = to;
        }
        for (ParsedBlock &block : part) {
            block.node = nullptr;
            block.document.reset();
            blocks.push_back(std::move(block));
        }
        span = partLines();
    }
    m_blocks = std::move(blocks);
    m_footnoteHolders = 0;
    return true;
}

int HighlightParseTree::makeNodes(size_t first, size_t last) const
{
    if (first > last || last >= m_blocks.size())
        return 0;
    const int fromLine = m_blocks[first].startLine;
    const int toLine = last + 1 < m_blocks.size() ? m_blocks[last + 1].startLine : lineCount();
    std::vector<ParsedBlock> footnotes;
    std::vector<ParsedBlock> fresh = parseLines(fromLine, toLine, &footnotes);
    int made = 0;
    size_t j = 0;
    for (size_t i = first; i <= last; ++i) {
        const ParsedBlock &block = m_blocks[i];
        while (j < fresh.size() && fresh[j].startLine < block.startLine)
            ++j;
        if (block.node || j >= fresh.size() || fresh[j].startLine != block.startLine)
            continue;
        if (block.titleRecords && !block.titleRecords->records.isEmpty() && fresh[j].lineShift != block.lineShift) {
            // The kept title records go with the block's line shift; the new nodes count their
            // lines from another place, which the records now say.
            auto kept = std::make_shared<BlockTitleRecords>(*block.titleRecords);
            kept->lineShift += fresh[j].lineShift - block.lineShift;
            block.titleRecords = std::move(kept);
        }
        block.document = fresh[j].document;
        block.node = fresh[j].node;
        block.lineShift = fresh[j].lineShift;
        ++made;
    }
    return made;
}

void HighlightParseTree::releaseNodes(size_t first, size_t last) const
{
    for (size_t i = first; i <= last && i < m_blocks.size(); ++i) {
        m_blocks[i].node = nullptr;
        m_blocks[i].document.reset();
    }
}

void HighlightParseTree::parseWhole()
{
    m_footnotes.clear();
    m_definitionLines.clear();
    m_footnoteLabels.clear();
    // Footnotes tie parts of the text together (a definition stays only where it is referred
    // to, and moves to the tree's end): a text that may have them is parsed at once.
    if (lineCount() > partParseTextLines && !m_text.contains(u"[^") && parseWholeInParts()) {
        collectDefinitions();
        m_lastParsedLines = lineCount();
        m_needsFullParse = false;
        m_dirtyFrom = m_dirtyTo = -1;
        return;
    }
    m_blocks = parseLines(0, lineCount(), &m_footnotes);
    m_footnoteHolders = countFootnoteHolders(m_blocks.begin(), m_blocks.end());
    collectDefinitions();
    m_lastParsedLines = lineCount();
    m_needsFullParse = false;
    m_dirtyFrom = m_dirtyTo = -1;
}

bool HighlightParseTree::refresh(const std::function<bool()> &cancelled)
{
    if (m_needsFullParse) {
        parseWhole();
        return true;
    }
    if (m_dirtyFrom < 0)
        return true;

    const auto startsBefore = [this](int line) {
        // Index of the last block starting at or before `line`, or -1.
        auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), line,
                                   [](int l, const ParsedBlock &b) { return l < b.startLine; });
        return int(it - m_blocks.begin()) - 1;
    };
    // Start one block before the last one that begins two lines or more before the edit: the
    // engine decides a block's start from its first two lines and the open block before it,
    // none of which the edit touched.
    const int anchor = startsBefore(m_dirtyFrom - 2);
    const int fromIndex = anchor >= 1 ? anchor - 1 : -1;
    const int fromLine = fromIndex >= 0 ? m_blocks[size_t(fromIndex)].startLine : 0;

    int toLine = std::min(lineCount(), m_dirtyTo + 1 + kFirstLookAhead);
    for (;;) {
        if (cancelled && cancelled())
            return false;
        // A long run of lines to parse again (the rest of a long text going in after its first
        // screens, an edit that changes how everything after it parses) goes as a whole parse: that
        // parses a long text in parts and keeps no tree, where the blocks of one parse of the run
        // would keep the tree of all of it (about 30 times the text's size).
        if (toLine - fromLine > kLongestLocalParse && lineCount() > partParseTextLines && !m_text.contains(u"[^")) {
            parseWhole();
            return true;
        }
        std::vector<ParsedBlock> freshFootnotes;
        std::vector<ParsedBlock> fresh = parseLines(fromLine, toLine, &freshFootnotes);
        m_lastParsedLines = toLine - fromLine;
        const bool reachesEnd = toLine >= lineCount();
        // The first new block after the edit that starts where an old block starts, with its
        // next line inside the parsed part (a table's start is settled by its second line).
        size_t realigned = fresh.size();
        int realignedLine = lineCount();
        for (size_t j = 0; j < fresh.size() && !reachesEnd; ++j) {
            const int line = fresh[j].startLine;
            if (line <= m_dirtyTo || line + 2 >= toLine)
                continue;
            const int old = startsBefore(line);
            if (old >= 0 && m_blocks[size_t(old)].startLine == line) {
                realigned = j;
                realignedLine = line;
                break;
            }
        }
        if (realigned < fresh.size() || reachesEnd) {
            // Whether a line of the part defines something, or a footnote is referred to there,
            // can depend on the blocks around it, which the part may have changed: such parts
            // are settled by a parse of the whole text.
            const qsizetype partStart = m_lineStarts[size_t(fromLine)];
            const qsizetype partEnd = realignedLine < lineCount() ? m_lineStarts[size_t(realignedLine)] : m_text.size();
            const QStringView part = QStringView(m_text).mid(partStart, partEnd - partStart);
            bool global = part.contains(u"[^");
            for (qsizetype at = 0; !global && at < part.size();) {
                qsizetype end = part.indexOf(u'\n', at);
                if (end < 0)
                    end = part.size();
                global = looksLikeDefinition(part.mid(at, end - at));
                at = end + 1;
            }
            if (global) {
                parseWhole();
                return true;
            }
            auto eraseFrom = std::lower_bound(m_blocks.begin(), m_blocks.end(), fromLine,
                                              [](const ParsedBlock &b, int l) { return b.startLine < l; });
            auto eraseTo = std::lower_bound(eraseFrom, m_blocks.end(), realignedLine,
                                            [](const ParsedBlock &b, int l) { return b.startLine < l; });
            m_footnoteHolders -= countFootnoteHolders(eraseFrom, eraseTo);
            const auto at = m_blocks.erase(eraseFrom, eraseTo);
            fresh.resize(realigned);
            m_footnoteHolders += countFootnoteHolders(fresh.begin(), fresh.end());
            m_blocks.insert(at, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
            const auto inPart = [&](const ParsedBlock &b) {
                return b.startLine >= fromLine && b.startLine < realignedLine;
            };
            m_footnotes.erase(std::remove_if(m_footnotes.begin(), m_footnotes.end(), inPart), m_footnotes.end());
            for (ParsedBlock &footnote : freshFootnotes) {
                if (!inPart(footnote))
                    continue;
                const auto place = std::upper_bound(
                    m_footnotes.begin(), m_footnotes.end(), footnote.startLine,
                    [](int l, const ParsedBlock &b) { return l < b.startLine; });
                m_footnotes.insert(place, std::move(footnote));
            }
            m_dirtyFrom = m_dirtyTo = -1;
            return true;
        }
        toLine = std::min(lineCount(), fromLine + 2 * std::max(toLine - fromLine, 1));
    }
}

void HighlightParseTree::followEditInPrefix(QString &prefix, qsizetype pos, qsizetype removed, const QString &added)
{
    if (pos >= prefix.size())
        return;
    if (pos + removed <= prefix.size())
        prefix.replace(pos, removed, added);
    else
        prefix.truncate(pos);
}

} // namespace velto::highlight
