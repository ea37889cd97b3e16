// A chain tail for stage tests: records every chunk it receives (header and a
// copy of the samples) and can be told to refuse.
#pragma once
#include "audio/chain/WAudioProcessor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

class RecordingStage : public WAudioProcessor {
public:
    struct Received {
        ChunkRecord header;
        std::vector<std::int16_t> samples;
    };

    int PushData(ChunkRecord* chunk) override
    {
        Received r;
        r.header = *chunk;
        const size_t bytes = static_cast<size_t>(chunk->nFrames) * chunk->nBytesPerFrame;
        r.samples.resize(bytes / 2);
        if (bytes)
            std::memcpy(r.samples.data(), chunk->pData, r.samples.size() * 2);
        if (m_refuse)
            return 0;
        m_chunks.push_back(std::move(r));
        return 1;
    }
    int Configure(int, std::uint32_t, std::uint32_t, std::uint32_t) override { return 1; }
    int Enable(int, int) override { return 1; }
    int Clear(int) override { return 1; }
    int Flush(int) override
    {
        ++m_flushes;
        return 1;
    }

    // All samples received, in order.
    std::vector<std::int16_t> Samples() const
    {
        std::vector<std::int16_t> all;
        for (const auto& c : m_chunks)
            all.insert(all.end(), c.samples.begin(), c.samples.end());
        return all;
    }
    std::uint64_t Frames() const
    {
        std::uint64_t n = 0;
        for (const auto& c : m_chunks)
            n += c.header.nFrames;
        return n;
    }

    std::vector<Received> m_chunks;
    bool m_refuse = false;
    int m_flushes = 0;
};

// A chunk header over interleaved 16-bit samples.
inline ChunkRecord MakeChunk(std::int16_t* samples, std::uint32_t frames, std::uint32_t start,
                             std::uint32_t channels = 2)
{
    return ChunkRecord{samples, frames, start, start + frames, channels * 2, 0, 0};
}

inline  // Every chunk continues where the previous one ended, from 0 to `frames`.
    void
    ExpectContiguousPositions(const RecordingStage& tail, std::uint32_t frames)
{
    std::uint32_t expected = 0;
    for (const auto& c : tail.m_chunks) {
        EXPECT_EQ(c.header.nStartPos, expected);
        EXPECT_EQ(c.header.nEndPos, c.header.nStartPos + c.header.nFrames);
        expected = c.header.nEndPos;
    }
    EXPECT_EQ(expected, frames);
}
