#include "audio/decoders/StreamInput.h"

#include "audio/WBlockQueue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

void StreamInput::OpenMemory(const std::uint8_t* data, std::uint32_t size)
{
    Close();
    m_data = data;
    m_size = size;
}

void StreamInput::OpenQueue(WBlockQueue* queue)
{
    Close();
    m_queue = queue;
}

void StreamInput::Close()
{
    *this = StreamInput();
}

std::size_t StreamInput::Read(void* out, std::size_t n)
{
    if (m_queue) {
        const auto ask = static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
        std::uint32_t used = 0;
        const std::uint32_t got = m_queue->Read(out, ask, &used);
        m_blocksConsumed += used;
        m_cursor += got;
        return got;
    }
    if (m_cursor >= m_size)
        return 0;
    const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_size - m_cursor));
    std::memcpy(out, m_data + m_cursor, got);
    m_cursor += got;
    return got;
}

bool StreamInput::Seek(std::int64_t offset, int origin)
{
    if (m_queue)
        return false;
    std::int64_t base = 0;
    if (origin == SEEK_CUR)
        base = static_cast<std::int64_t>(m_cursor);
    else if (origin == SEEK_END)
        base = static_cast<std::int64_t>(m_size);
    else if (origin != SEEK_SET)
        return false;
    if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset))
        return false;
    const std::int64_t target = base + offset;
    if (target < 0 || static_cast<std::uint64_t>(target) > m_size)
        return false;
    m_cursor = static_cast<std::uint64_t>(target);
    return true;
}

std::uint32_t StreamInput::TakeBlocksConsumed()
{
    const std::uint32_t n = m_blocksConsumed;
    m_blocksConsumed = 0;
    return n;
}
