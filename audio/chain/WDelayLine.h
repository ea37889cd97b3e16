// A sliding byte buffer that keeps as much history as the longest delay, so
// that the block just written and the `delay` bytes before it lie contiguously:
// GetDelayed(d) points d bytes before the block, for reading alongside it.
//
// Layout: [history (delay bytes) | block] slides through a buffer of
// block + 2 x delay bytes; the history is moved back to the start only when
// the write position passes twice the delay.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

class WDelayLine {
public:
    // Sizes the line for `delay` history bytes and blocks of up to `block`
    // bytes, keeping the newest history that fits. 0 for a zero size or no
    // memory (the old line stays); 1 at once when nothing changes.
    int Resize(std::size_t delay, std::size_t block);
    // Appends a block (growing the block size when needed); 0 on failure.
    int Write(const void* block, std::size_t bytes);
    // Where to read the input `d` bytes before the block just written; NULL
    // with no buffer or d beyond the delay.
    const std::uint8_t* GetDelayed(std::size_t d) const;
    // Silences the history and starts over at the buffer's start.
    void Reset();
    // Releases the buffer and zeroes every field.
    void Free();

    std::size_t GetDelay() const { return m_delay; }
    std::size_t GetBlock() const { return m_block; }
    std::size_t GetFilled() const { return m_filled; }

private:
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_size = 0;   // block + 2 x delay
    std::size_t m_read = 0;   // offset of the start of the history
    std::size_t m_write = 0;  // m_read + delay: where the next block goes
    std::size_t m_limit = 0;  // 2 x delay
    std::size_t m_delay = 0;
    std::size_t m_block = 0;
    std::size_t m_filled = 0;   // history bytes that came from input (<= delay)
    std::size_t m_pending = 0;  // size of the last block, not yet moved past
};
