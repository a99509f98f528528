#include "foundation/helpers/ByteKeySort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using qmr::sorting::ByteKeys;

// The order of a stable comparison sort of the keys.
std::vector<std::uint32_t> comparedOrder(const std::vector<std::string> &keys)
{
    std::vector<std::uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::string_view(keys[a]) < std::string_view(keys[b]);
    });
    return order;
}

std::vector<std::uint32_t> radixOrder(const std::vector<std::string> &keys)
{
    ByteKeys packed;
    for (const std::string &key : keys)
        packed.append(key);
    std::vector<std::uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    qmr::sorting::sortByKeys(order, packed);
    return order;
}

TEST(ByteKeySortTest, SortsAsAStableComparisonSortOfTheBytes)
{
    // Keys from a few bytes (bytes above 0x7f among them, which must come after ASCII), so that
    // duplicates, keys that begin others, empty keys and long shared prefixes all occur, in lists
    // below and above the size that is finished by insertion.
    struct Case
    {
        const char *name;
        int count;
        std::string prefix; // shared by every key
        int maxLength;
    };
    const Case cases[] = {
        {"empty list", 0, "", 3},     {"one key", 1, "", 3},           {"two keys", 2, "", 3},
        {"a small range", 31, "", 4}, {"just above it", 33, "", 4},    {"many duplicates", 2000, "", 2},
        {"long keys", 3000, "", 12},  {"a long shared prefix", 500, std::string(300, 'p'), 3},
    };
    const char alphabet[] = {'\0', 'a', 'b', 'B', '\x7f', '\x80', '\xc3', '\xff'};
    std::mt19937 random(7);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> keys;
        for (int i = 0; i < c.count; ++i) {
            std::string key = i % 7 == 3 ? std::string() : c.prefix;
            for (int n = int(random() % unsigned(c.maxLength + 1)); n > 0; --n)
                key += alphabet[random() % sizeof alphabet];
            keys.push_back(key);
        }
        EXPECT_EQ(radixOrder(keys), comparedOrder(keys));
    }
}

TEST(ByteKeySortTest, SortsOnlyTheGivenItemsAndKeepsTheirOrderOnEqualKeys)
{
    // Items are indexes of the keys in any order, not all of them: items of equal keys keep the
    // items' order, not the indexes' order.
    ByteKeys keys;
    std::vector<std::string> texts;
    for (int i = 0; i < 400; ++i) {
        texts.push_back(std::string(1 + i % 3, char('a' + i % 5)));
        keys.append(texts.back());
    }
    std::mt19937 random(11);
    for (const std::size_t count : {std::size_t(6), std::size_t(300)}) {
        std::vector<std::uint32_t> items(400);
        std::iota(items.begin(), items.end(), 0u);
        std::shuffle(items.begin(), items.end(), random);
        items.resize(count);
        std::vector<std::uint32_t> expected = items;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return texts[a] < texts[b]; });
        qmr::sorting::sortByKeys(items, keys);
        EXPECT_EQ(items, expected) << count;
    }
}

} // namespace
