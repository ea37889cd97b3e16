// Piece sizes for feeding a live stream, drawn deterministically from the
// fuzz input: mostly small pieces, some of a few kilobytes.
#pragma once
#include <cstddef>
#include <cstdint>

class PieceSizes {
public:
    PieceSizes(const std::uint8_t* data, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
            m_state = (m_state ^ data[i]) * 0x100000001B3ull;
    }
    // 1 .. large (a quarter of the picks), else 1 .. small.
    std::size_t Next(std::size_t small = 700, std::size_t large = 6000)
    {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        const auto pick = static_cast<std::size_t>(m_state >> 33);
        return 1 + ((pick & 3) == 0 ? pick % large : pick % small);
    }

private:
    std::uint64_t m_state = 0xCBF29CE484222325ull;
};
