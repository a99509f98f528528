#pragma once

// Random texts joined from pieces, for checking a hand-written scanner against what it stands for.

#include <QtGlobal>

#include <cstddef>

namespace velto::test {

// A linear congruential generator, so every run checks the same texts.
class RandomPieces
{
public:
    explicit RandomPieces(quint32 seed) : m_seed(seed) {}

    quint32 next()
    {
        m_seed = m_seed * 1664525u + 1013904223u;
        return m_seed >> 8;
    }

    // Fewer than `countLimit` pieces picked at random, joined.
    template<typename Text, typename Piece, std::size_t N>
    Text join(const Piece (&pieces)[N], quint32 countLimit)
    {
        Text text;
        const quint32 count = next() % countLimit;
        for (quint32 i = 0; i < count; ++i)
            text += pieces[next() % N];
        return text;
    }

private:
    quint32 m_seed;
};

} // namespace velto::test
