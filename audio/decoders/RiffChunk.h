// Lookup of one chunk in a RIFF chunk list. A chunk is a four-character id,
// a 32-bit little-endian size and the data, followed by a pad byte when the
// size is odd. All size arithmetic is 64-bit and every chunk header is read
// through ByteReader, so no size in the data can move a read out of range.
#pragma once
#include <cstddef>
#include <cstdint>

struct RiffChunk {
    std::size_t offset = 0;      // of the chunk header, from the span's start
    std::size_t dataOffset = 0;  // offset + 8
    std::uint32_t size = 0;      // declared data size
};

enum class RiffWalk {
    // The list is complete in memory: the walk stops at the first chunk whose
    // declared size does not fit in what remains, so a found chunk always fits.
    Whole,
    // Only the start of a live stream is present: the walk goes on while a
    // chunk header lies inside the range and returns the first chunk with the
    // id whatever its declared size.
    Header,
};

// Walks the chunks of data[start, start + length) (clamped to `spanSize`)
// for `id`. A length below 8 finds nothing.
bool FindRiffChunk(const std::uint8_t* data, std::size_t spanSize, std::uint64_t start, std::uint64_t length,
                   const char id[4], RiffWalk mode, RiffChunk& out);
