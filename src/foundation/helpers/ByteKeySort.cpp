#include "foundation/helpers/ByteKeySort.h"

#include <algorithm>
#include <array>

namespace qmr::sorting {

namespace {

// Ranges of at most this many items are finished by insertion: cheaper than 257 counters.
constexpr std::size_t kSmallRange = 32;

// The bucket of a key at a depth: 0 when the key ends before it, else its byte + 1.
inline std::size_t bucketOf(std::string_view key, std::size_t depth)
{
    return depth < key.size() ? std::size_t(static_cast<unsigned char>(key[depth])) + 1 : 0;
}

inline std::string_view from(std::string_view key, std::size_t depth)
{
    return key.substr(std::min(depth, key.size()));
}

// A stable insertion sort of a few items whose keys agree on their first `depth` bytes.
// (string_view compares bytes as unsigned values, a key that begins another first.)
void insertionSort(std::uint32_t *items, std::size_t count, std::size_t depth, const ByteKeys &keys)
{
    for (std::size_t i = 1; i < count; ++i) {
        const std::uint32_t item = items[i];
        const std::string_view key = from(keys.at(item), depth);
        std::size_t j = i;
        while (j > 0 && key < from(keys.at(items[j - 1]), depth)) {
            items[j] = items[j - 1];
            --j;
        }
        items[j] = item;
    }
}

struct Range
{
    std::size_t begin;
    std::size_t end;
    std::size_t depth; // the keys of the range agree on this many first bytes
};

} // namespace

void ByteKeys::reserve(std::size_t keys, std::size_t bytes)
{
    m_offsets.reserve(keys + 1);
    m_bytes.reserve(bytes);
}

void ByteKeys::append(std::string_view key)
{
    m_bytes.insert(m_bytes.end(), key.begin(), key.end());
    m_offsets.push_back(m_bytes.size());
}

void sortByKeys(std::span<std::uint32_t> items, const ByteKeys &keys)
{
    if (items.size() < 2)
        return;
    // Each range is split by its keys' byte at its depth into 257 buckets (ended keys first), by
    // a stable counting pass, so items of equal keys never change their order. A work list
    // instead of recursion: long shared prefixes must not deepen the stack.
    std::vector<std::uint32_t> scratch(items.size());
    std::vector<Range> work{{0, items.size(), 0}};
    std::array<std::size_t, 257> counts{};
    while (!work.empty()) {
        const Range range = work.back();
        work.pop_back();
        std::uint32_t *const rangeItems = items.data() + range.begin;
        const std::size_t count = range.end - range.begin;
        if (count <= kSmallRange) {
            insertionSort(rangeItems, count, range.depth, keys);
            continue;
        }
        std::size_t depth = range.depth;
        bool oneBucket = true;
        while (oneBucket) {
            counts.fill(0);
            for (std::size_t i = 0; i < count; ++i)
                ++counts[bucketOf(keys.at(rangeItems[i]), depth)];
            // Every key has the same byte here: nothing to split, look at the next byte.
            oneBucket = counts[0] != count && std::find(counts.begin() + 1, counts.end(), count) != counts.end();
            if (oneBucket)
                ++depth;
        }
        if (counts[0] == count)
            continue; // all keys ended: equal, and already in their order
        std::array<std::size_t, 257> next{};
        for (std::size_t bucket = 1; bucket < next.size(); ++bucket)
            next[bucket] = next[bucket - 1] + counts[bucket - 1];
        const std::array<std::size_t, 257> starts = next;
        for (std::size_t i = 0; i < count; ++i)
            scratch[next[bucketOf(keys.at(rangeItems[i]), depth)]++] = rangeItems[i];
        std::copy(scratch.begin(), scratch.begin() + std::ptrdiff_t(count), rangeItems);
        for (std::size_t bucket = 1; bucket < counts.size(); ++bucket) {
            if (counts[bucket] > 1)
                work.push_back({range.begin + starts[bucket], range.begin + starts[bucket] + counts[bucket], depth + 1});
        }
    }
}

} // namespace qmr::sorting
