#include "highlight/collect/HighlightParseTree.h"

#include "markdown/engine/node.h"
#include "markdown/front/QMRMarkdownParser.h"

#include <algorithm>

namespace velto::highlight {

namespace {

// Lines parsed past the edited ones before the first check for realigned block boundaries.
constexpr int kFirstLookAhead = 48;
// Lines around an edit searched for definitions whose change alters the whole parse.
constexpr int kDefinitionLineMargin = 2;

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
    for (size_t k = size_t(firstLine + 1 + addedLines); k < m_lineStarts.size(); ++k)
        m_lineStarts[k] += delta;

    if (!m_needsFullParse && touchesDefinitions(pos, pos + added.size()))
        m_needsFullParse = true;
    if (m_needsFullParse) {
        m_blocks.clear();
        m_dirtyFrom = m_dirtyTo = -1;
        return;
    }

    // Blocks touching the edited lines are dropped; later ones move with the lines.
    std::vector<ParsedBlock> kept;
    kept.reserve(m_blocks.size());
    for (ParsedBlock &block : m_blocks) {
        if (block.endLine < firstLine) {
            kept.push_back(std::move(block));
        } else if (block.startLine > oldLastLine) {
            block.startLine += lineDelta;
            block.endLine += lineDelta;
            block.lineShift += lineDelta;
            kept.push_back(std::move(block));
        }
    }
    m_blocks = std::move(kept);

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

std::vector<ParsedBlock> HighlightParseTree::parseLines(int fromLine, int toLine) const
{
    const qsizetype start = m_lineStarts[size_t(fromLine)];
    const qsizetype end = toLine < lineCount() ? m_lineStarts[size_t(toLine)] : m_text.size();
    const QByteArray bytes = QStringView(m_text).mid(start, end - start).toUtf8();
    std::shared_ptr<cmark_node> document(QMRMarkdownParser::nodeDocumentByMarkdownCString(bytes.constData(),
                                                                                             bytes.size()),
                                         cmark_node_free);
    std::vector<ParsedBlock> blocks;
    for (cmark_node *child = document->first_child; child; child = child->next) {
        ParsedBlock block;
        block.document = document;
        block.node = child;
        block.lineShift = fromLine;
        block.startLine = std::max(child->start_line - 1, 0) + fromLine;
        block.endLine = std::max(child->end_line - 1, block.startLine - fromLine) + fromLine;
        block.hasFootnoteDefinition = holdsFootnoteDefinition(child);
        blocks.push_back(std::move(block));
    }
    return blocks;
}

void HighlightParseTree::parseWhole()
{
    m_blocks = parseLines(0, lineCount());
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
        std::vector<ParsedBlock> fresh = parseLines(fromLine, toLine);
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
            auto eraseFrom = std::lower_bound(m_blocks.begin(), m_blocks.end(), fromLine,
                                              [](const ParsedBlock &b, int l) { return b.startLine < l; });
            auto eraseTo = std::lower_bound(eraseFrom, m_blocks.end(), realignedLine,
                                            [](const ParsedBlock &b, int l) { return b.startLine < l; });
            const auto at = m_blocks.erase(eraseFrom, eraseTo);
            fresh.resize(realigned);
            m_blocks.insert(at, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
            m_dirtyFrom = m_dirtyTo = -1;
            return true;
        }
        toLine = std::min(lineCount(), fromLine + 2 * std::max(toLine - fromLine, 1));
    }
}

} // namespace velto::highlight
