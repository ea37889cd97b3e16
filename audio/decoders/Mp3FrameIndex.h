// Byte offsets of the frames of a complete MPEG audio stream (entry 0 is
// the first frame), filled by walking frame headers: all at once, or as far
// as a seek needs. Offsets count from the start of the stream's block, never
// pointers, and the index never holds more entries than the stream has room
// for frames.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class Mp3FrameIndex {
public:
    enum class Reach { Yes, Beyond, NoMemory };

    // Forgets the entries; the stream is data[0, size), its first frame at
    // `first`.
    void Reset(const std::uint8_t* data, std::size_t size, std::uint32_t first, unsigned long freeRate);
    // Forgets the entries and the stream.
    void Clear();

    bool Empty() const { return m_offsets.empty(); }
    std::size_t Size() const { return m_offsets.size(); }
    std::uint32_t operator[](std::size_t i) const { return m_offsets[i]; }

    // An index of the first frame only, grown by Ensure. False when out of memory.
    bool StartWithFirst();
    // Indexes every frame; gives their count, whether the bitrate varies and
    // the mean bitrate. False when out of memory.
    bool Build(std::uint64_t& frames, bool& vbr, std::uint32_t& averageBitrate);
    // Extends the index to hold `frame`.
    Reach Ensure(std::uint32_t frame);

    // The frame to start decoding from so that `frame` decodes exactly as in
    // a run from the start (see the definition).
    std::uint32_t PrerollStart(std::uint32_t frame) const;

private:
    std::size_t Capacity() const;

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::uint32_t m_first = 0;
    unsigned long m_freeRate = 0;
    std::vector<std::uint32_t> m_offsets;
    bool m_complete = false;
};
