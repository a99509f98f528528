#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// Sorting by byte-string keys in time linear in the key bytes it looks at (a most-significant-
// byte-first radix sort), for lists long enough that a comparison sort's n log n comparisons of
// collated texts would dominate.
namespace qmr::sorting {

// Keys laid end to end in one buffer: key i is the bytes from offset(i) to offset(i + 1).
class ByteKeys
{
public:
    void reserve(std::size_t keys, std::size_t bytes);
    void append(std::string_view key);
    std::size_t size() const { return m_offsets.size() - 1; }
    std::string_view at(std::size_t i) const
    {
        return {m_bytes.data() + m_offsets[i], std::size_t(m_offsets[i + 1] - m_offsets[i])};
    }

private:
    std::vector<char> m_bytes;
    std::vector<std::size_t> m_offsets{0};
};

// Puts `items` (indexes of `keys`) in the order of their keys compared byte by byte as unsigned
// values, a key that begins another first; items of equal keys keep their order in `items`.
void sortByKeys(std::span<std::uint32_t> items, const ByteKeys &keys);

} // namespace qmr::sorting
