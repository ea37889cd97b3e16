#include "audio/decoders/Mp3FrameIndex.h"

#include "audio/decoders/MadFrameSource.h"

#include <algorithm>
#include <new>

namespace {

// No MPEG audio frame is shorter than this; it bounds the index.
constexpr std::size_t kMinFrameBytes = 16;
// Main data a layer III frame may take from the frames before it (MPEG-1;
// MPEG-2 and 2.5 take at most 255), and an upper bound of the header, CRC
// and side information of a frame, which hold no main data.
constexpr std::uint64_t kReservoirBytes = 511;
constexpr std::uint64_t kFrameOverhead = 38;

}  // namespace

void Mp3FrameIndex::Reset(const std::uint8_t* data, std::size_t size, std::uint32_t first, unsigned long freeRate)
{
    Clear();
    m_data = data;
    m_size = size;
    m_first = first;
    m_freeRate = freeRate;
}

void Mp3FrameIndex::Clear()
{
    std::vector<std::uint32_t>().swap(m_offsets);
    m_complete = false;
    m_data = nullptr;
    m_size = 0;
    m_first = 0;
    m_freeRate = 0;
}

std::size_t Mp3FrameIndex::Capacity() const
{
    return (m_size > m_first ? m_size - m_first : 0) / kMinFrameBytes + 2;
}

bool Mp3FrameIndex::StartWithFirst()
{
    if (!m_offsets.empty())
        return true;
    try {
        m_offsets.push_back(m_first);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool Mp3FrameIndex::Build(std::uint64_t& frames, bool& vbr, std::uint32_t& averageBitrate)
{
    m_offsets.clear();
    frames = 0;
    vbr = false;
    averageBitrate = 0;
    MadFrameSource walker;
    walker.Start(m_data, m_size, m_first, m_freeRate);
    mad_header h;
    mad_header_init(&h);
    std::uint64_t sum = 0;
    unsigned long firstRate = 0;
    try {
        // a 128 kbit/s guess at the count, within what the size allows
        m_offsets.reserve(std::min<std::size_t>((m_size - m_first) / 417 + 16, Capacity()));
        while (m_offsets.size() < Capacity() && walker.NextHeader(h) == MadFrameSource::Status::Ok) {
            m_offsets.push_back(static_cast<std::uint32_t>(walker.FrameOffset()));
            sum += h.bitrate / 1000;
            if (m_offsets.size() == 1)
                firstRate = h.bitrate;
            else if (h.bitrate != firstRate)
                vbr = true;
        }
    } catch (const std::bad_alloc&) {
        m_offsets.clear();
        return false;
    }
    m_complete = true;
    frames = m_offsets.size();
    if (frames) {
        std::uint64_t average = sum / frames * 1000;
        averageBitrate = average > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(average);
    }
    return true;
}

Mp3FrameIndex::Reach Mp3FrameIndex::Ensure(std::uint32_t frame)
{
    if (frame < m_offsets.size())
        return Reach::Yes;
    if (m_complete || !m_data)
        return Reach::Beyond;
    try {
        if (m_offsets.empty())
            m_offsets.push_back(m_first);
        MadFrameSource walker;
        walker.Start(m_data, m_size, m_offsets.back(), m_freeRate);
        mad_header h;
        mad_header_init(&h);
        if (walker.NextHeader(h) != MadFrameSource::Status::Ok || walker.FrameOffset() != m_offsets.back()) {
            m_complete = true;
            return Reach::Beyond;
        }
        while (frame >= m_offsets.size()) {
            if (m_offsets.size() >= Capacity() || walker.NextHeader(h) != MadFrameSource::Status::Ok) {
                m_complete = true;
                return Reach::Beyond;
            }
            m_offsets.push_back(static_cast<std::uint32_t>(walker.FrameOffset()));
        }
    } catch (const std::bad_alloc&) {
        return Reach::NoMemory;
    }
    return Reach::Yes;
}

// After a restart libmad's bit reservoir is empty: the first frames fail,
// and the first one that decodes again may still carry damaged main data.
// Frames are decoded and dropped until twice the largest reservoir has
// passed, and at least three of them, so that frame - 1 is whole and its
// overlap and the synthesis filter hold what `frame` needs. Starting at
// frame 0 is a plain start and always exact. `frame` must be indexed.
std::uint32_t Mp3FrameIndex::PrerollStart(std::uint32_t frame) const
{
    if (frame < 3 || frame >= m_offsets.size())
        return 0;
    std::uint32_t k = frame - 1;
    std::uint64_t available = 0;
    while (k > 0 && (available < 2 * kReservoirBytes || frame - k < 3)) {
        --k;
        std::uint64_t span = m_offsets[k + 1] - m_offsets[k];
        available += span > kFrameOverhead ? span - kFrameOverhead : 0;
    }
    return k;
}
