/*
 * Keeps m_write equal to m_read + m_delay. Write first moves both past the previous block, so the
 * history ends where the new block goes. Once the write position passes m_limit, Write copies the
 * newest delay bytes back to the buffer's start. A size of block + 2 x delay leaves room for one
 * block at any write position up to m_limit.
 */
#include "audio/chain/WDelayLine.h"

#include <algorithm>
#include <cstring>
#include <new>

int WDelayLine::Resize(std::size_t delay, std::size_t block)
{
    if (delay == 0 || block == 0)
        return 0;
    if (m_buffer && delay == m_delay && block == m_block)
        return 1;
    if (block > SIZE_MAX - 2 * delay || delay > SIZE_MAX / 4)
        return 0;
    const std::size_t size = block + 2 * delay;
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[size]);
    if (!buffer)
        return 0;
    // The newest history sits right before the write position; keep as much
    // of it as the new delay holds, ending where the next block will go.
    std::size_t kept = 0;
    if (m_buffer) {
        // The old history ends after the last block written, not at m_write, which has not yet
        // moved past that block.
        const std::size_t oldWrite = m_write + m_pending;
        kept = std::min(m_delay, delay);
        std::memcpy(buffer.get() + delay - kept, m_buffer.get() + oldWrite - kept, kept);
    }
    // Growing the delay leaves the older part silent: old delay 100 and new 300 keep 100 bytes at
    // offsets 200-299 and zero 0-199.
    std::memset(buffer.get(), 0, delay - kept);
    m_filled = std::min(m_filled, kept);
    m_buffer = std::move(buffer);
    m_size = size;
    m_read = 0;
    m_write = delay;
    m_limit = 2 * delay;
    m_delay = delay;
    m_block = block;
    m_pending = 0;
    return 1;
}

int WDelayLine::Write(const void* block, std::size_t bytes)
{
    if (!m_buffer || !block || bytes == 0)
        return 0;
    if (bytes > m_block && !Resize(m_delay, bytes))
        return 0;
    m_read += m_pending;
    m_write += m_pending;
    m_pending = 0;
    // For example, with delay 100 and blocks of 50, writes land at 100, 150 and 200; the fourth
    // finds m_write at 250, moves bytes 150-249 to 0-99 and writes at 100.
    if (m_write > m_limit) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_read, m_delay);
        m_read = 0;
        m_write = m_delay;
    }
    std::memcpy(m_buffer.get() + m_write, block, bytes);
    m_filled = std::min(m_filled + bytes, m_delay);
    m_pending = bytes;
    return 1;
}

const std::uint8_t* WDelayLine::GetDelayed(std::size_t d) const
{
    if (!m_buffer || d > m_delay)
        return nullptr;
    return m_buffer.get() + m_read + m_delay - d;
}

void WDelayLine::Reset()
{
    m_read = 0;
    m_write = m_delay;
    if (m_buffer)
        std::memset(m_buffer.get(), 0, m_delay);
    m_filled = 0;
    m_pending = 0;
}

void WDelayLine::Free()
{
    m_buffer.reset();
    m_size = m_read = m_write = m_limit = m_delay = m_block = m_filled = m_pending = 0;
}
