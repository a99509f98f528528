/*
 * Checks splice against a plain reference: one index is built with clear and single set calls, the
 * other with splice, and both are flattened to tuples and compared. Each case is a row of data
 * holding the runs before, the range and the runs put in. The runs handed back are checked by
 * their count alone.
 */
#include "highlight/paint/HighlightSideIndex.h"

#include <gtest/gtest.h>

#include <vector>

using velto::highlight::RangeIndex;
using velto::platform::TextRange;

namespace {

using Index = RangeIndex<int>;

std::vector<std::tuple<qsizetype, qsizetype, int>> contents(const Index &index)
{
    std::vector<std::tuple<qsizetype, qsizetype, int>> result;
    for (const auto &run : index.runs())
        result.emplace_back(run.range.location, run.range.length, run.value);
    return result;
}

// Splicing a painting's runs into an index gives what clearing its range and setting every run
// one by one gives, whichever way splice takes (runs replaced where they stand, the whole index
// swapped, or cleared and inserted), and the runs it replaced come out whole.
TEST(HighlightSideIndexTest, SpliceEqualsClearAndSet)
{
    struct Case
    {
        const char *name;
        std::vector<Index::Run> before;
        TextRange range;
        std::vector<Index::Run> inside;
        // Put in together with the inside runs although they reach past the range: {18, 6} ends at
        // 24, while the range {0, 20} ends at 20.
        std::vector<Index::Run> outside;
        size_t removedCount;
    };
    // Ranges are location and length. In the cut case {4, 20} covers 4 to 23, so the run {0, 6}
    // keeps only 0 to 3, yet it counts as removed along with {10, 2}, which makes 2.
    const std::vector<Case> cases = {
        {"whole text, more runs than before", {{{0, 3}, 1}, {{10, 2}, 2}}, {0, 20},
         {{{1, 2}, 7}, {{5, 5}, 8}, {{15, 1}, 9}}, {}, 2},
        {"whole text, every run gone", {{{0, 3}, 1}, {{10, 2}, 2}}, {0, 20}, {}, {}, 2},
        {"whole text into an empty index", {}, {0, 20}, {{{4, 2}, 5}}, {}, 0},
        {"whole text with a run reaching out of it", {{{0, 3}, 1}}, {0, 20}, {{{4, 2}, 5}},
         {{{18, 6}, 6}}, 1},
        {"a run reaching out of the range is cut", {{{0, 6}, 1}, {{10, 2}, 2}}, {4, 20}, {{{12, 3}, 5}}, {}, 2},
        {"as many runs as before, in place", {{{0, 3}, 1}, {{10, 2}, 2}, {{30, 2}, 3}}, {8, 10},
         {{{9, 4}, 5}}, {}, 1},
        {"runs after the range stay", {{{0, 3}, 1}, {{10, 2}, 2}, {{30, 2}, 3}}, {5, 10},
         {{{6, 1}, 5}, {{12, 2}, 6}}, {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Index expected;
        for (const auto &run : c.before)
            expected.set(run.range, run.value);
        expected.clear(c.range);
        for (const auto &run : c.inside)
            expected.set(run.range, run.value);
        for (const auto &run : c.outside)
            expected.set(run.range, run.value);

        Index index;
        for (const auto &run : c.before)
            index.set(run.range, run.value);
        Index inside;
        for (const auto &run : c.inside)
            inside.set(run.range, run.value);
        std::vector<Index::Run> removed;
        index.splice(c.range, std::move(inside), QList<Index::Run>(c.outside.begin(), c.outside.end()), &removed);
        EXPECT_EQ(contents(index), contents(expected));
        EXPECT_EQ(removed.size(), c.removedCount);
        // The index handed over must come back empty, a stronger promise than a move gives by
        // itself.
        EXPECT_TRUE(inside.runs().empty());
    }
}

} // namespace
