/*
 * Walks an MPEG audio stream held in memory through libmad, one header or frame at a time. Start
 * resets the libmad stream onto the caller's bytes. NextHeader and NextFrame share one loop that
 * steps past sync errors. When libmad asks for more bytes, that loop moves the unread rest once
 * into an owned tail buffer. FrameOffset maps libmad's frame pointer back to an offset in the
 * caller's data, whichever buffer is active, and the loop compares it with the data size to tell a
 * real frame from one found in the guard bytes.
 */
#include "audio/MadFrameSource.h"

#include <new>

namespace {

// Errors found while looking for a header: the frame was not consumed.
bool IsSyncError(mad_error error)
{
    // Any recoverable error not listed here means a header was found and its frame's data was
    // damaged, which Next reports as BadFrame.
    switch (error) {
    case MAD_ERROR_LOSTSYNC:
    case MAD_ERROR_BADLAYER:
    case MAD_ERROR_BADBITRATE:
    case MAD_ERROR_BADSAMPLERATE:
    case MAD_ERROR_BADEMPHASIS:
        return true;
    default:
        return false;
    }
}

}  // namespace

MadFrameSource::MadFrameSource()
{
    mad_stream_init(&m_stream);
}

MadFrameSource::~MadFrameSource()
{
    mad_stream_finish(&m_stream);
}

void MadFrameSource::Start(const std::uint8_t* data, std::size_t size, std::size_t offset, unsigned long freeRate)
{
    // Finishing and re-initialising drops all state of the previous stream, including the bit
    // reservoir, before the free-format rate is set on the fresh stream.
    mad_stream_finish(&m_stream);
    mad_stream_init(&m_stream);
    m_stream.freerate = freeRate;
    m_data = data;
    m_size = size;
    m_inTail = false;
    m_tailBase = 0;
    m_tail.clear();
    // An offset past the end is clamped, so libmad gets an empty buffer instead of a pointer
    // beyond the data.
    if (offset > size)
        offset = size;
    mad_stream_buffer(&m_stream, data + offset, size - offset);
}

bool MadFrameSource::SwitchToTail()
{
    // Only one switch per Start: once in the tail there are no further bytes to move, so the next
    // BUFLEN ends the stream.
    if (m_inTail || !m_stream.next_frame)
        return false;
    const std::uint8_t* from = m_stream.next_frame;
    const std::uint8_t* end = m_stream.bufend;
    if (from >= end)
        return false;
    std::size_t rest = static_cast<std::size_t>(end - from);
    try {
        m_tail.assign(from, end);
        m_tail.insert(m_tail.end(), {0xFF, 0xE0, 0, 0, 0, 0, 0, 0});
    } catch (const std::bad_alloc&) {
        return false;
    }
    // FrameOffset adds this base to positions inside m_tail. If the tail starts 9000 bytes into
    // the data, a frame 40 bytes into m_tail reports offset 9040.
    m_tailBase = static_cast<std::size_t>(from - m_data);
    m_inTail = true;
    mad_stream_buffer(&m_stream, m_tail.data(), m_tail.size());
    (void)rest;
    return true;
}

template <typename Decode>
MadFrameSource::Status MadFrameSource::Next(Decode decode)
{
    if (!m_data)
        return Status::End;
    int stalls = 0;
    for (;;) {
        const unsigned char* before = m_stream.next_frame;
        if (decode() == 0) {
            if (FrameOffset() >= m_size)  // a "frame" inside the guard bytes
                return Status::End;
            return Status::Ok;
        }
        if (m_stream.error == MAD_ERROR_BUFLEN) {
            if (!SwitchToTail())
                return Status::End;
            continue;
        }
        if (!MAD_RECOVERABLE(m_stream.error))
            return Status::Error;
        // A damaged frame whose offset lies at or past the data's end sits in the guard bytes, so
        // it ends the stream instead of counting as BadFrame.
        if (!IsSyncError(m_stream.error))
            return FrameOffset() >= m_size ? Status::End : Status::BadFrame;
        // libmad moves on by at least one byte per sync error; guard anyway
        if (m_stream.next_frame == before && ++stalls > 2)
            return Status::Error;
    }
}

MadFrameSource::Status MadFrameSource::NextHeader(mad_header& header)
{
    return Next([&] { return mad_header_decode(&header, &m_stream); });
}

MadFrameSource::Status MadFrameSource::NextFrame(mad_frame& frame)
{
    return Next([&] { return mad_frame_decode(&frame, &m_stream); });
}

std::size_t MadFrameSource::FrameOffset() const
{
    const std::uint8_t* frame = m_stream.this_frame;
    if (m_inTail)
        return m_tailBase + static_cast<std::size_t>(frame - m_tail.data());
    return static_cast<std::size_t>(frame - m_data);
}

std::size_t MadFrameSource::FrameSize() const
{
    return static_cast<std::size_t>(m_stream.next_frame - m_stream.this_frame);
}
