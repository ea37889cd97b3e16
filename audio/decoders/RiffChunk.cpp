/*
 * Walks a RIFF chunk list header by header through a bounded ByteReader until it meets the wanted
 * id or a header or skip runs out of range.
 */
#include "audio/decoders/RiffChunk.h"

#include "audio/ByteReader.h"

#include <algorithm>

bool FindRiffChunk(const std::uint8_t* data, std::size_t spanSize, std::uint64_t start, std::uint64_t length,
                   const char id[4], RiffWalk mode, RiffChunk& out)
{
    if (!data || start > spanSize)
        return false;
    // The range is clamped to what the span holds: start 100, length 1000 and a span of 300 leave
    // 200 bytes to walk.
    length = std::min<std::uint64_t>(length, spanSize - start);
    if (length < 8)
        return false;
    ByteReader range(data + start, static_cast<std::size_t>(length));
    for (;;) {
        std::size_t at = range.Position();
        bool wanted = range.PeekMatch(id, 4);
        std::uint32_t size = 0;
        if (!range.Skip(4) || !range.U32LE(size))
            return false;
        std::uint64_t left = range.Remaining();
        if (mode == RiffWalk::Whole && size > left)
            return false;
        if (wanted) {
            out.offset = static_cast<std::size_t>(start + at);
            out.dataOffset = out.offset + 8;
            out.size = size;
            return true;
        }
        // Skips the data and, for an odd size, the pad byte, so a size of 5 moves 6 bytes on; a
        // skip past the range ends the walk.
        if (!range.Skip(std::uint64_t(size) + (size & 1)))
            return false;
    }
}
