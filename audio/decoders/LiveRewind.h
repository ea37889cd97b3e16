// The bytes a live stream has handed its library since a place the library
// can start again from (the stream's start, or a frame's start), so that a
// step of decoding that found the queue short can be undone: the library
// reads the same bytes again, then the queue, once more has come.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class StreamInput;

class LiveRewind {
public:
    // Up to `n` bytes: those to be served again first, then from `input`
    // (kept). A read that the kept bytes cannot fill goes on into the input,
    // so reads are as whole as the queue allows.
    std::size_t Read(StreamInput& input, std::uint8_t* out, std::size_t n);
    // The library needs no byte before `offset` again.
    void KeepFrom(std::uint64_t offset);
    // The kept bytes are served again from the first.
    void Rewind() { m_served = 0; }
    // Serves again from `offset`, or goes on there; false when it lies
    // outside the kept bytes.
    bool SeekTo(std::uint64_t offset);
    // Offset in the stream of the next byte served.
    std::uint64_t Tell() const { return m_keptAt + m_served; }
    // Kept bytes still to be served again.
    std::size_t Unserved() const { return m_kept.size() - m_served; }
    // Kept bytes in all, and whether they reach back to the stream's start.
    std::size_t Size() const { return m_kept.size(); }
    bool FromStart() const { return m_keptAt == 0; }
    bool Failed() const { return m_failed; }
    void Clear();

private:
    std::vector<std::uint8_t> m_kept;
    std::uint64_t m_keptAt = 0;  // stream offset of m_kept[0]
    std::size_t m_served = 0;
    bool m_failed = false;
};
