#pragma once

#include "markdown/front/QMRMarkNodeDataCodeBlock.h"
#include "markdown/front/QMRMarkNodeDataLink.h"
#include "markdown/front/QMRMarkNodeDataTable.h"
#include "platform/IcuRegex.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace velto::highlight {

// Where a position of the text lies after an edit replaced [position, position + removed) by
// `added` characters: before it unchanged, after it moved, inside the removed part at its start.
inline qsizetype positionAfterEdit(qsizetype x, qsizetype position, qsizetype removed, qsizetype added)
{
    if (x <= position)
        return x;
    if (x >= position + removed)
        return x + added - removed;
    return position;
}

// Runs of the text that carry one value, like an attribute of the text: setting a value over a
// range replaces whatever the range held; runs never overlap; a run holds one value object, so
// the pieces left of a run share it. Kept sorted, so a lookup is a binary search.
template<typename Value>
class RangeIndex
{
public:
    struct Run
    {
        velto::platform::TextRange range;
        Value value;
    };

    void set(velto::platform::TextRange range, const Value &value)
    {
        if (range.length <= 0)
            return;
        clear(range);
        const auto at = std::lower_bound(m_runs.begin(), m_runs.end(), range.location,
                                         [](const Run &run, qsizetype l) { return run.range.location < l; });
        m_runs.insert(at, Run{range, value});
    }

    // Removes the values over the range; runs reaching out of it keep their outer parts. The
    // runs taken out go to `removed` when given.
    void clear(velto::platform::TextRange range, std::vector<Run> *removed = nullptr)
    {
        if (range.length <= 0 || m_runs.empty())
            return;
        std::vector<Run> pieces;
        auto first = std::lower_bound(m_runs.begin(), m_runs.end(), range.location,
                                      [](const Run &run, qsizetype l) { return run.range.end() <= l; });
        auto last = first;
        while (last != m_runs.end() && last->range.location < range.end()) {
            if (last->range.location < range.location)
                pieces.push_back({{last->range.location, range.location - last->range.location}, last->value});
            if (last->range.end() > range.end())
                pieces.push_back({{range.end(), last->range.end() - range.end()}, last->value});
            ++last;
        }
        if (removed)
            removed->insert(removed->end(), std::make_move_iterator(first), std::make_move_iterator(last));
        const auto at = m_runs.erase(first, last);
        m_runs.insert(at, pieces.begin(), pieces.end());
    }

    // The runs inside the range set in order into a new index (as set() one by one would); the
    // others are left in `outside`, in order.
    static RangeIndex built(velto::platform::TextRange range, const QList<Run> &runs, QList<Run> *outside)
    {
        RangeIndex index;
        for (const Run &run : runs) {
            if (range.length > 0 && run.range.location >= range.location && run.range.end() <= range.end())
                index.set(run.range, run.value);
            else
                outside->append(run);
        }
        return index;
    }

    // Clears the range (its runs go to `removed` when given), puts in the runs of `inside`, which
    // all lie in the range, and sets the `outside` runs one by one.
    void splice(velto::platform::TextRange range, RangeIndex &&inside, const QList<Run> &outside,
                std::vector<Run> *removed = nullptr)
    {
        // Typing inside a paragraph gives as many runs as the range held: those are replaced
        // where they stand, without moving the runs after them.
        auto first = std::lower_bound(m_runs.begin(), m_runs.end(), range.location,
                                      [](const Run &run, qsizetype l) { return run.range.end() <= l; });
        auto last = first;
        while (last != m_runs.end() && last->range.location < range.end())
            ++last;
        const bool whollyInside = first == last
            || (first->range.location >= range.location && std::prev(last)->range.end() <= range.end());
        if (range.length > 0 && whollyInside && size_t(last - first) == inside.m_runs.size()) {
            if (removed)
                removed->insert(removed->end(), std::make_move_iterator(first), std::make_move_iterator(last));
            std::move(inside.m_runs.begin(), inside.m_runs.end(), first);
            inside.m_runs.clear();
            for (const Run &run : outside)
                set(run.range, run.value);
            return;
        }
        clear(range, removed);
        if (!inside.m_runs.empty()) {
            const auto at = std::lower_bound(m_runs.begin(), m_runs.end(), range.location,
                                             [](const Run &run, qsizetype l) { return run.range.location < l; });
            m_runs.insert(at, std::make_move_iterator(inside.m_runs.begin()),
                          std::make_move_iterator(inside.m_runs.end()));
            inside.m_runs.clear();
        }
        for (const Run &run : outside)
            set(run.range, run.value);
    }

    // Follows an edit that replaced [position, position + removed) by `added` characters.
    void shift(qsizetype position, qsizetype removed, qsizetype added)
    {
        const auto map = [&](qsizetype x) { return positionAfterEdit(x, position, removed, added); };
        // Runs before the edit stay as they are; the rest move in place.
        auto it = std::lower_bound(m_runs.begin(), m_runs.end(), position,
                                   [](const Run &run, qsizetype p) { return run.range.end() <= p; });
        auto out = it;
        for (; it != m_runs.end(); ++it) {
            const qsizetype start = map(it->range.location);
            const qsizetype end = map(it->range.end());
            if (end <= start)
                continue;
            it->range = {start, end - start};
            if (out != it)
                *out = std::move(*it);
            ++out;
        }
        m_runs.erase(out, m_runs.end());
    }

    // The run holding the position.
    std::optional<Run> at(qsizetype position) const
    {
        auto it = std::upper_bound(m_runs.begin(), m_runs.end(), position,
                                   [](qsizetype p, const Run &run) { return p < run.range.location; });
        if (it == m_runs.begin())
            return std::nullopt;
        --it;
        if (position < it->range.end())
            return *it;
        return std::nullopt;
    }

    // The runs meeting the range, in text order.
    QList<Run> runsIn(velto::platform::TextRange range) const
    {
        QList<Run> result;
        for (const Run &run : m_runs) {
            if (run.range.location >= range.end())
                break;
            if (run.range.end() > range.location)
                result.append(run);
        }
        return result;
    }

    void removeAll() { m_runs.clear(); }
    const std::vector<Run> &runs() const { return m_runs; }

private:
    std::vector<Run> m_runs;
};

// The value of the highlighter's link marker: a link or image, or a chart or math block.
struct HighlightLinkValue
{
    std::shared_ptr<QMRMarkNodeDataLink> link;
    std::shared_ptr<QMRMarkNodeDataCodeBlock> codeBlock;
};

// A clickable part of the text: the "[x]" of a task box or the address of a visible link.
struct HighlightClickable
{
    QString url;
    bool isTaskBox = false;
};

} // namespace velto::highlight
