/*
 * Holds frames as the run from m_read to m_end of one vector. Reading moves m_read forward and
 * writing appends at m_end, so the memory is reused and only grows until Release.
 */
#include "audio/decoders/HeldFrames.h"

#include "audio/decoders/PcmConvert.h"

#include <algorithm>
#include <cstring>
#include <new>

bool HeldFrames::Reserve(std::size_t frames)
{
    if (m_frames.size() >= frames)
        return true;
    try {
        m_frames.resize(frames);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

std::uint32_t* HeldFrames::Append(std::size_t frames)
{
    // Once the run is empty, both ends go back to 0, so the space already used is written again.
    if (m_read == m_end)
        m_read = m_end = 0;
    if (m_frames.size() - m_end < frames) {
        // move the held run to the front before growing
        if (m_read) {
            std::memmove(m_frames.data(), m_frames.data() + m_read, Count() * 4);
            m_end -= m_read;
            m_read = 0;
        }
        // The returned pointer holds only until the next call that can reallocate, so it must be
        // written and committed before then.
        if (!Reserve(m_end + frames))
            return nullptr;
    }
    return m_frames.data() + m_end;
}

std::size_t HeldFrames::Take(void* out, std::size_t max)
{
    const std::size_t n = std::min(max, Count());
    if (n)
        std::memcpy(out, Data(), n * 4);
    m_read += n;
    return n;
}

std::size_t HeldFrames::Drop(std::size_t n)
{
    n = std::min(n, Count());
    m_read += n;
    return n;
}

bool HeldFrames::PutBack(const void* frames, std::size_t n)
{
    // When the frames fit in the space already consumed in front, stepping m_read back is enough.
    if (n <= m_read) {
        m_read -= n;
        std::memcpy(Data(), frames, n * 4);
        return true;
    }
    const std::size_t held = Count();
    if (!Reserve(n + held))
        return false;
    // Otherwise the held run shifts up by `n` so the put-back frames come first.
    std::memmove(m_frames.data() + n, Data(), held * 4);
    std::memcpy(m_frames.data(), frames, n * 4);
    m_read = 0;
    m_end = n + held;
    return true;
}

void HeldFrames::Reverse()
{
    ReverseFrames(Data(), static_cast<std::uint32_t>(Count()));
}

void HeldFrames::Release()
{
    // Swapping with an empty vector frees the capacity, which Clear keeps.
    std::vector<std::uint32_t>().swap(m_frames);
    m_read = m_end = 0;
}
