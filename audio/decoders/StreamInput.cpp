/*
 * Serves reads either from a memory block through a cursor or from a block queue. For a queue it
 * can also record what reads take and later replay those bytes ahead of the queue, so a caller can
 * look ahead and go back. Record, Replay and StopRecording share m_recorded and m_replayAt, while
 * m_cursor counts every byte handed out in either mode.
 */
#include "audio/decoders/StreamInput.h"

#include "audio/WBlockQueue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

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

// Resets every field, so recorded bytes are dropped and the object reads as an empty memory stream
// until opened again.
void StreamInput::Close()
{
    *this = StreamInput();
}

std::size_t StreamInput::Read(void* out, std::size_t n)
{
    if (m_queue) {
        // Replayed bytes come first, and only while not recording. A read that reaches their end
        // returns short rather than topping up from the queue.
        if (!m_recording && m_replayAt < m_recorded.size()) {
            const std::size_t got = std::min(n, m_recorded.size() - m_replayAt);
            std::memcpy(out, m_recorded.data() + m_replayAt, got);
            m_replayAt += got;
            m_cursor += got;
            return got;
        }
        // The queue takes a 32-bit count, so a larger request is capped and comes back short.
        const auto ask =
            static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
        std::uint32_t used = 0;
        const std::uint32_t got = m_queue->Read(out, ask, &used);
        m_blocksConsumed += used;
        m_cursor += got;
        if (got == 0 && n)
            m_ranDry = true;
        // A read that got nothing sets both flags; one that got some but not all sets only the
        // short flag.
        if (got < n)
            m_readShort = true;
        if (m_recording && got) {
            try {
                const auto* bytes = static_cast<const std::uint8_t*>(out);
                m_recorded.insert(m_recorded.end(), bytes, bytes + got);
            } catch (const std::bad_alloc&) {
                // The bytes are still delivered, but the recording is flagged as incomplete.
                m_recordFailed = true;
            }
        }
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
    // Guards base + offset against signed overflow. A negative offset cannot overflow here,
    // because base is never below 0.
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

std::uint64_t StreamInput::Pending() const
{
    // While recording, nothing counts as replayable, since reads then go straight to the queue.
    const std::uint64_t replay = m_recording ? 0 : m_recorded.size() - std::min(m_replayAt, m_recorded.size());
    return replay + (m_queue ? m_queue->GetSize() : 0);
}

void StreamInput::Record()
{
    m_recording = true;
    m_recordFailed = false;
    m_recorded.clear();
    m_replayAt = 0;
}

void StreamInput::StopRecording()
{
    m_recording = false;
    std::vector<std::uint8_t>().swap(m_recorded);
    m_replayAt = 0;
}

void StreamInput::Replay(std::size_t from)
{
    m_recording = false;
    m_replayAt = std::min(from, m_recorded.size());
    m_ranDry = false;
}
