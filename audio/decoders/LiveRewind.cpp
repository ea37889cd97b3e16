/*
 * Keeps every byte read from the input in m_kept, with m_served marking how far they have been
 * handed out again. Read serves kept bytes first, KeepFrom trims the front, and Rewind or SeekTo
 * move m_served back.
 */
#include "audio/decoders/LiveRewind.h"

#include "audio/decoders/StreamInput.h"

#include <algorithm>
#include <cstring>
#include <new>

std::size_t LiveRewind::Read(StreamInput& input, std::uint8_t* out, std::size_t n)
{
    const std::size_t again = std::min(n, Unserved());
    if (again)
        std::memcpy(out, m_kept.data() + m_served, again);
    m_served += again;
    if (again == n)
        return n;
    const std::size_t fresh = input.Read(out + again, n - again);
    try {
        m_kept.insert(m_kept.end(), out + again, out + again + fresh);
        m_served += fresh;
    } catch (const std::bad_alloc&) {
        // The fresh bytes are still returned, but they were not kept and could not be served
        // again.
        m_failed = true;
    }
    return again + fresh;
}

void LiveRewind::KeepFrom(std::uint64_t offset)
{
    if (offset <= m_keptAt)
        return;
    // The drop is capped at m_served so unserved bytes stay. With m_keptAt 100, m_served 50 and
    // offset 200, 50 bytes go and m_keptAt becomes 150.
    const auto drop = static_cast<std::size_t>(std::min<std::uint64_t>(offset - m_keptAt, m_served));
    m_kept.erase(m_kept.begin(), m_kept.begin() + static_cast<std::ptrdiff_t>(drop));
    m_keptAt += drop;
    m_served -= drop;
}

bool LiveRewind::SeekTo(std::uint64_t offset)
{
    // An offset equal to the end of the kept bytes is accepted; reading then goes on into the
    // input.
    if (offset < m_keptAt || offset - m_keptAt > m_kept.size())
        return false;
    m_served = static_cast<std::size_t>(offset - m_keptAt);
    return true;
}

void LiveRewind::Clear()
{
    std::vector<std::uint8_t>().swap(m_kept);
    m_keptAt = 0;
    m_served = 0;
    m_failed = false;
}
