/*
 * Computes, from node records taken in order, what painting has to lay over each text block. The
 * painter first gives the lines of the range their base format, then passes each new record's
 * formats to a builder, which cuts them at line breaks and files the pieces by line. The same pass
 * gathers links, tables, task boxes, images and code ranges. Once the last record is consumed the
 * builder hands its blocks over, and block data and range indexes are made from the finished
 * lists. A cancelled run yields no plan at all, not a partial one.
 */
#include "highlight/paint/HighlightPaintPlan.h"

#include <QSet>

#include <map>
#include <optional>
#include <set>
#include <tuple>

using velto::platform::IcuRegex;
using velto::platform::TextRange;

namespace velto::highlight {

namespace {

// Key into elementFormats for the darkColorRange of record types 28 and 29. When the theme has no
// entry for it, that part keeps the record's own format.
constexpr quint64 kLinkDestinationType = 31;

// A record's key in one painting: its type and range.
struct PaintedKey
{
    quint64 type;
    qsizetype location;
    qsizetype length;
    friend bool operator==(const PaintedKey &, const PaintedKey &) = default;
};

// Must mix in the same three fields that equality compares: equal keys with different hashes would
// not be found in the set, and a repeated record would be painted twice.
size_t qHash(const PaintedKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.type, key.location, key.length);
}
// The cancel callback is asked at the 256th record, the 512th and so on, before that record is
// handled; a shorter run is not interrupted from here.
constexpr int kRecordsPerCancelCheck = 256;
constexpr int kFormatsPerBlock = 4;

// Collects blocks by line while records are consumed. Call finish() once, after the last format or
// prefix: it moves the blocks into the plan and leaves the builder's own storage used up.
class PlanBuilder
{
public:
    // Blocks of the painted range's lines are kept in a vector, others (records reaching out of
    // the range) in a map.
    PlanBuilder(const HighlightParseTree &tree, HighlightPaintPlan &plan, TextRange range)
        : m_tree(tree), m_plan(plan)
    {
        // The range's end is exclusive, so its last line is that of end() - 1. For an empty range
        // at 10 that would be 9, possibly the line before; the max keeps it at 10.
        m_firstLine = tree.lineOfPosition(range.location);
        const int lastLine = tree.lineOfPosition(std::max(range.location, range.end() - 1));
        m_inRange.resize(size_t(lastLine - m_firstLine + 1));
        m_made.resize(m_inRange.size(), false);
    }

    // Describes a line's block on first request and returns the same one afterwards. The reference
    // stays good while other lines are added, as the vector keeps its size after construction and
    // map nodes do not move.
    HighlightPaintPlan::Block &block(int line)
    {
        const int index = line - m_firstLine;
        if (index >= 0 && index < int(m_inRange.size())) {
            auto &slot = m_inRange[size_t(index)];
            if (!m_made[size_t(index)]) {
                m_made[size_t(index)] = true;
                ++m_madeCount;
                describe(slot, line);
            }
            return slot;
        }
        // Reached for lines above the range too, where the index is negative.
        auto it = m_blocks.find(line);
        if (it != m_blocks.end())
            return it->second;
        HighlightPaintPlan::Block b;
        describe(b, line);
        return m_blocks.emplace(line, std::move(b)).first->second;
    }

    void describe(HighlightPaintPlan::Block &b, int line) const
    {
        b.number = line;
        const auto &starts = m_tree.lineStarts();
        b.position = starts[size_t(line)];
        const qsizetype end = line + 1 < m_tree.lineCount() ? starts[size_t(line + 1)] - 1 : m_tree.length();
        b.length = int(end - b.position);
    }

    void addFormat(qsizetype start, qsizetype end, const QTextCharFormat &format)
    {
        start = std::max<qsizetype>(start, 0);
        end = std::min(end, m_tree.length());
        // A format without properties would change nothing, so it costs neither a run nor a block.
        if (end <= start || format.propertyCount() == 0)
            return;
        const int first = m_tree.lineOfPosition(start);
        // Most runs stay on their first line: no second look-up for those.
        const auto &starts = m_tree.lineStarts();
        // The end is exclusive and may equal the next line's start: such a run covers the line
        // break and still needs one block.
        const bool oneLine = size_t(first + 1) >= starts.size() || end <= starts[size_t(first + 1)];
        const int last = oneLine ? first : m_tree.lineOfPosition(end - 1);
        for (int line = first; line <= last; ++line) {
            HighlightPaintPlan::Block &b = block(line);
            const qsizetype s = std::max(start, b.position);
            const qsizetype e = std::min(end, b.position + b.length);
            if (e > s) {
                // Room for the few runs a line mostly has at once, instead of growing the list
                // run by run.
                if (b.formats.isEmpty())
                    b.formats.reserve(kFormatsPerBlock);
                b.formats.append({int(s - b.position), int(e - s), format});
            }
        }
    }

    // Every block holding a character of the range (or, for an empty text, the first block).
    template<typename Visit>
    void forLines(TextRange range, const Visit &visit)
    {
        const int first = m_tree.lineOfPosition(range.location);
        const int last = m_tree.lineOfPosition(std::max(range.location, range.end() - 1));
        for (int line = first; line <= last; ++line)
            visit(block(line));
    }

    void finish()
    {
        // The usual case, every line of the range painted and none outside it: the blocks are
        // the plan's as they stand, without a second array of them.
        if (m_blocks.empty() && m_madeCount == m_inRange.size()) {
            m_plan.blocks = std::move(m_inRange);
            fitFormatLists();
            return;
        }
        m_plan.blocks.reserve(m_blocks.size() + m_madeCount);
        auto outside = m_blocks.begin();
        for (size_t i = 0; i < m_inRange.size(); ++i) {
            // Lines nobody asked for stay out of the plan. This can happen with an empty range at
            // position 0, for which plan() lays no base format.
            if (!m_made[i])
                continue;
            auto &slot = m_inRange[i];
            while (outside != m_blocks.end() && outside->first < slot.number)
                m_plan.blocks.push_back(std::move((outside++)->second));
            m_plan.blocks.push_back(std::move(slot));
        }
        while (outside != m_blocks.end())
            m_plan.blocks.push_back(std::move((outside++)->second));
        fitFormatLists();
    }

private:
    // A block's list was made with room for a few runs; most lines have fewer. The lists go on
    // into the blocks' layouts, which keep them (and a reserved room with them) while the text
    // is shown: each gets its exact size.
    void fitFormatLists()
    {
        for (HighlightPaintPlan::Block &b : m_plan.blocks) {
            if (b.formats.size() < b.formats.capacity())
                b.formats.squeeze();
        }
    }

    const HighlightParseTree &m_tree;
    HighlightPaintPlan &m_plan;
    int m_firstLine = 0;
    // The range's lines by line number from m_firstLine; m_made tells those described so far.
    std::vector<HighlightPaintPlan::Block> m_inRange;
    std::vector<bool> m_made;
    size_t m_madeCount = 0;
    // Ordered by line number, which the merge in finish() relies on.
    std::map<int, HighlightPaintPlan::Block> m_blocks;
};

} // namespace

const QList<QPair<QString, quint64>> &HighlightPaintStyle::tokenKinds()
{
    static const QList<QPair<QString, quint64>> kinds = {
        {QStringLiteral("comment"), 100002},
        {QStringLiteral("documentation_comment"), 100003},
        {QStringLiteral("documentation_comment_keyword"), 100004},
        {QStringLiteral("string"), 100005},
        {QStringLiteral("character"), 100006},
        {QStringLiteral("number"), 100007},
        {QStringLiteral("keyword"), 100008},
        {QStringLiteral("preprocessor"), 100009},
        {QStringLiteral("url"), 100010},
        {QStringLiteral("attribute"), 100011},
        {QStringLiteral("project"), 100012},
        {QStringLiteral("other"), 100013},
    };
    return kinds;
}

std::shared_ptr<const HighlightPaintStyle> HighlightPaintStyle::fromStyle(const QMRMarkdownHighlightStyle &style)
{
    auto paint = std::make_shared<HighlightPaintStyle>();
    paint->defaultFont = style.defaultFont();
    paint->baseFormat.setFont(paint->defaultFont);
    paint->baseFormat.setForeground(style.color());
    const auto &styles = style.dicStyles();
    for (auto it = styles.constBegin(); it != styles.constEnd(); ++it) {
        // Null items are skipped, so their types have no entry and plan() lays no format for them.
        if (it.value())
            paint->elementFormats.insert(it.key(), style.fetchAttributeDicWithNodeType(it.key(), *it.value()));
    }
    // Code tokens: a kind is present only when the theme styles its number.
    for (const auto &[kind, number] : tokenKinds()) {
        const auto item = style.styleItemForNodeType(number);
        if (item)
            paint->tokenFormats.insert(kind, style.fetchAttributeDicWithNodeType(number, *item));
    }
    paint->paragraph = style.paragraphStyle();
    return paint;
}

const IcuRegex &HighlightPainter::compiled(const QString &pattern)
{
    // Patterns that fail to compile are kept as well, so they are not compiled again; the caller
    // checks isValid(). The returned reference points into the hash, where a later insert may move
    // it: finish with it before the next call.
    auto it = m_compiled.find(pattern);
    if (it == m_compiled.end())
        it = m_compiled.insert(pattern, IcuRegex(pattern, IcuRegex::DotMatchesLineSeparators));
    return it.value();
}

std::optional<HighlightPaintPlan> HighlightPainter::plan(const Input &input)
{
    const HighlightParseTree &tree = *input.tree;
    const HighlightPaintStyle &style = *input.style;
    const QString &text = tree.text();
    const qsizetype length = tree.length();
    const TextRange range = input.range;

    HighlightPaintPlan plan;
    plan.range = range;
    plan.textLength = length;
    PlanBuilder builder(tree, plan, range);

    // False just for an empty range at the start of the text. Otherwise the base format goes in
    // before any record's, so element formats follow it in each block's list.
    if (range.location + range.length != 0) {
        builder.forLines(range, [&](HighlightPaintPlan::Block &b) {
            b.inRange = true;
            // Offsets are relative to the block. For the range [5, 20), a block at 3 with length
            // 10 is cleared from 2 to 10, and the next one, at 14, from 0 to 6.
            b.clearFrom = int(std::max<qsizetype>(range.location - b.position, 0));
            b.clearTo = int(std::min<qsizetype>(range.end() - b.position, b.length));
            if (b.clearTo > b.clearFrom) {
                b.formats.reserve(kFormatsPerBlock);
                b.formats.append({int(b.clearFrom), int(b.clearTo - b.clearFrom), style.baseFormat});
            }
        });
    }

    // List prefixes repeat ("- ", "1. "): one string per distinct prefix, shared by its blocks.
    QHash<QStringView, std::shared_ptr<const HighlightPaintPlan::PrefixIndent>> prefixes;
    QSet<PaintedKey> painted;
    painted.reserve(input.records ? input.records->size() : 0);
    int sinceCheck = 0;
    bool stopped = false;
    // May run once or once per batch. The painted set, the counter and the stop flag live outside
    // it, so several batches act as one list, and batches after a cancellation are ignored.
    const auto consume = [&](const QMRMarkNodeDataList &records) {
        for (const QMRMarkNodeDataPtr &record : records) {
            if (stopped)
                return;
            if (++sinceCheck == kRecordsPerCancelCheck) {
                sinceCheck = 0;
                if (input.cancelled && input.cancelled()) {
                    stopped = true;
                    return;
                }
            }
            const quint64 type = record->nodeType;
            const TextRange r = record->nodeRange;
            const PaintedKey key{type, r.location, r.length};
            if (painted.contains(key))
                continue;
            painted.insert(key);
            if (type == 7 || type == 2 || type == 4)
                plan.codeRanges.append(r);

            // Token colours are looked up inside this branch: a code block whose type the theme
            // leaves unstyled gets none.
            const auto element = style.elementFormats.constFind(type);
            if (element != style.elementFormats.constEnd()) {
                builder.addFormat(r.location, r.end(), element.value());
                if ((type == 28 || type == 29) && record->link && record->link->darkColorRange.length > 0) {
                    const auto destination = style.elementFormats.constFind(kLinkDestinationType);
                    if (destination != style.elementFormats.constEnd())
                        builder.addFormat(record->link->darkColorRange.location, record->link->darkColorRange.end(),
                                          destination.value());
                }
                if (type == 7 && record->codeBlock && !record->codeBlock->langName.isEmpty() && m_rules) {
                    for (const auto &[kind, pattern] : m_rules->highlightRegexpByLang(record->codeBlock->langName)) {
                        if (pattern.isEmpty())
                            continue;
                        const auto token = style.tokenFormats.constFind(kind);
                        const IcuRegex &regex = compiled(pattern);
                        if (token == style.tokenFormats.constEnd() || !regex.isValid())
                            continue;
                        // Keeps the search inside the text when a record reaches past it: with
                        // length 100, the range [90, 120) is searched from 90 for 10 units.
                        const qsizetype from = std::clamp<qsizetype>(r.location, 0, length);
                        const qsizetype count = std::clamp<qsizetype>(r.end(), from, length) - from;
                        for (const auto &match : regex.matches(text, from, count))
                            builder.addFormat(match.range().location, match.range().end(), token.value());
                    }
                }
            }

            switch (type) {
            case 6:
                if (record->listItem) {
                    const TextRange prefix = record->listItem->offsetCharsRange;
                    const QStringView view = QStringView(text).mid(prefix.location, prefix.length);
                    auto shared = prefixes.constFind(view);
                    if (shared == prefixes.constEnd()) {
                        auto indent = std::make_shared<const HighlightPaintPlan::PrefixIndent>(
                            HighlightPaintPlan::PrefixIndent{view.toString(), style.defaultFont});
                        shared = prefixes.insert(view, std::move(indent));
                    }
                    const auto &indent = shared.value();
                    // Reaches each line of the item, also those outside the painted range. Where
                    // items overlap, the record consumed last decides the prefix.
                    builder.forLines(r, [&](HighlightPaintPlan::Block &b) { b.prefix = indent; });
                }
                break;
            case 18: {
                auto table = std::make_shared<QMRMarkNodeDataTable>();
                table->range = r;
                plan.tables.append({r, table});
                break;
            }
            case 7:
                if (record->codeBlock) {
                    // Lower-cased so that "Mermaid" matches as well. These blocks become link runs
                    // that carry the code block in place of a link.
                    const QString lang = record->codeBlock->langName.toLower();
                    if (lang == u"mermaid" || lang == u"echarts" || lang == u"math")
                        plan.links.append({r, HighlightLinkValue{nullptr, record->codeBlock}});
                }
                break;
            case 28:
                if (record->link)
                    plan.links.append({r, HighlightLinkValue{record->link, nullptr}});
                break;
            case 3:
            case 5:
                if (record->listItem && record->listItem->isTaskList)
                    plan.taskBoxes.append(
                        {record->listItem->taskCharsRange, HighlightClickable{QStringLiteral("[x]"), true}});
                break;
            case 29: {
                if (!record->link)
                    break;
                plan.links.append({r, HighlightLinkValue{record->link, nullptr}});
                plan.imageURLs.append(record->link->url);
                // The link run and the address are already recorded; for these display types just
                // the picture is left out.
                if (input.imageDisplayType == 2 || input.imageDisplayType == 3)
                    break;
                // Sees the tables consumed so far, so a table's record has to come before those of
                // the images in it.
                const bool inTable = std::any_of(plan.tables.begin(), plan.tables.end(), [&](const auto &run) {
                    return r.location >= run.range.location && r.location < run.range.end();
                });
                // A picture needs a closing parenthesis as the record's last character: "![a](b)"
                // at 10 ends at 17, with ")" at 16, and its picture goes to 17. The bounds test
                // comes first because at() must not be given an index outside the text.
                const qsizetype last = r.end() - 1;
                if (inTable || last <= 0 || last >= length || text.at(last) != u')')
                    break;
                const qsizetype position = r.end();
                // Both ends count, so an image that ends exactly where the range ends still gets
                // its picture.
                if (position < range.location || position > range.end())
                    break;
                plan.images.append({record->link, position, tree.lineOfPosition(position)});
                break;
            }
            default:
                break;
            }
        }
    };
    // A collect function takes precedence over a ready list of records.
    if (input.collect) {
        if (!input.collect(consume))
            return std::nullopt;
    } else if (input.records) {
        consume(*input.records);
    }
    if (stopped)
        return std::nullopt;
    // Has to precede the loop below, since plan.blocks is empty until the builder hands its blocks
    // over.
    builder.finish();
    if (input.makeBlockData) {
        for (auto &block : plan.blocks) {
            // Blocks outside the range that merely received formats get no data here.
            if (block.inRange || block.prefix)
                block.data = std::make_unique<HighlightBlockData>();
        }
    }
    // The indexes come last because they are built from the complete run lists.
    plan.linkIndex = RangeIndex<HighlightLinkValue>::built(range, plan.links, &plan.linksOutside);
    plan.tableIndex = RangeIndex<std::shared_ptr<QMRMarkNodeDataTable>>::built(range, plan.tables, &plan.tablesOutside);
    plan.taskBoxIndex = RangeIndex<HighlightClickable>::built(range, plan.taskBoxes, &plan.taskBoxesOutside);
    return plan;
}

} // namespace velto::highlight
