/*
 * Serves 4-byte 16-bit stereo frames from PCM bytes, either from a fixed buffer read forwards,
 * backwards or from a seek point, or from a block queue filled as a live stream arrives. Open sets
 * the layout and resets cursor and positions; Decode picks one of the three reads, converts
 * through the PcmConvert functions and reports start and end sample positions.
 */
#include "audio/decoders/PcmFrameReader.h"

#include "audio/decoders/PcmConvert.h"
#include "audio/WBlockQueue.h"

#include <algorithm>
#include <cstring>
#include <new>

void PcmFrameReader::Open(WBlockQueue* queue, bool dynamic, const std::uint8_t* data, std::uint32_t size,
                          const Layout& layout)
{
    m_queue = queue;
    m_dynamic = dynamic;
    m_data = data;
    m_size = size;
    m_cursor = 0;
    m_layout = layout;
    // Bytes per input frame, e.g. 2 channels of 16 bits give 4; 0 makes every Decode fail.
    m_frameSize = layout.channels * layout.bits / 8;
    m_position = 0;
    m_seekOrigin = 0;
    // All ones stands for no declared end; ReadQueued counts it down by each read's bytes.
    m_liveLeft = ~std::uint64_t(0);
}

void PcmFrameReader::Close()
{
    bool reverse = m_reverse;  // the setting outlives the stream
    *this = PcmFrameReader();
    m_reverse = reverse;
}

void PcmFrameReader::Convert(const std::uint8_t* src, std::uint32_t frames, void* dst) const
{
    bool mono = m_layout.channels == 1;
    switch (m_layout.bits) {
    case 8:
        mono ? ConvertU8Mono(src, frames, dst) : ConvertU8Stereo(src, frames, dst);
        break;
    case 32:
        mono ? ConvertS32Mono(src, frames, dst) : ConvertS32Stereo(src, frames, dst);
        break;
    default:
        // Any other width is taken as 16-bit: stereo is already in output form, so it is only
        // moved, with memmove since the buffers may overlap.
        if (mono)
            ExpandMono16(src, frames, dst);
        else if (src != dst)
            std::memmove(dst, src, static_cast<std::size_t>(frames) * 4);
        break;
    }
    // Runs on the converted output, whatever the input width.
    if (m_layout.swapBytes)
        SwapBytes16(dst, frames);
}

// Reads whole frames from a live stream. Frames wider than an output frame
// (32-bit stereo) go through a buffer of our own so that the read never
// writes more than the output buffer holds.
int PcmFrameReader::ReadQueued(DecodeRequest& request, std::uint32_t& frames)
{
    const std::uint64_t bytesQueued = m_queue ? m_queue->GetSize() : 0;
    // The data's declared end already queued ends the stream as the end of
    // the input does.
    const bool dataEndQueued = bytesQueued >= m_liveLeft;
    // Whole frames only: 10 bytes queued with 4-byte frames give 2, and the other 2 bytes wait.
    std::uint32_t queued = static_cast<std::uint32_t>(std::min(bytesQueued, m_liveLeft) / m_frameSize);
    bool ended = request.fInputEnded != 0 || dataEndQueued;
    if (queued == 0)
        return ended ? DECODER_END_OF_STREAM : DECODER_NEED_DATA;
    // Short reads happen only at the stream's end; otherwise the caller waits for the full
    // request.
    if (queued < frames && !ended)
        return DECODER_NEED_DATA;
    frames = std::min(frames, queued);
    std::size_t bytes = static_cast<std::size_t>(frames) * m_frameSize;
    std::uint8_t* target = static_cast<std::uint8_t*>(request.pSamples);
    if (m_frameSize > 4) {
        try {
            // The staging buffer only grows and is kept for later reads.
            if (m_staging.size() < bytes)
                m_staging.resize(bytes);
        } catch (const std::bad_alloc&) {
            return DECODER_FAILED;
        }
        target = m_staging.data();
    }
    std::uint32_t used = 0;
    std::uint32_t got = m_queue->Read(target, static_cast<std::uint32_t>(bytes), &used);
    request.nBlocksConsumed = used;
    request.nBlocksQueued = m_queue->GetCount();
    request.nBytesQueued = m_queue->GetSize();
    m_liveLeft -= std::min<std::uint64_t>(m_liveLeft, got);
    frames = got / m_frameSize;
    if (frames == 0)
        return DECODER_END_OF_STREAM;
    Convert(target, frames, request.pSamples);
    return DECODER_OK;
}

int PcmFrameReader::Decode(DecodeRequest& request)
{
    std::uint32_t frames = request.nFrames;
    // Outputs are cleared first, so every failing or ending return reports zero frames.
    request.nBlocksQueued = request.nBytesQueued = request.nBlocksConsumed = 0;
    request.nFrames = request.nStartPos = request.nEndPos = 0;
    if (frames == 0 || !request.pSamples || m_frameSize == 0)
        return DECODER_FAILED;

    if (m_reverse) {
        if (m_dynamic)
            return DECODER_FAILED;
        // Takes the block ending at the cursor and reverses it: with cursor 400, 4-byte frames and
        // 64 asked, frames 36 to 99 come out 99 first and the cursor drops to 144.
        std::uint32_t before = m_cursor / m_frameSize;
        if (before == 0)
            return DECODER_END_OF_STREAM;
        frames = std::min(frames, before);
        m_cursor -= frames * m_frameSize;
        Convert(m_data + m_cursor, frames, request.pSamples);
        ReverseFrames(request.pSamples, frames);
    } else if (!m_dynamic) {
        // Bytes short of a whole frame at the end are never read.
        std::uint32_t left = m_cursor < m_size ? (m_size - m_cursor) / m_frameSize : 0;
        if (left == 0)
            return DECODER_END_OF_STREAM;
        frames = std::min(frames, left);
        Convert(m_data + m_cursor, frames, request.pSamples);
        m_cursor += frames * m_frameSize;
    } else {
        int result = ReadQueued(request, frames);
        if (result != DECODER_OK)
            return result;
    }

    request.nFrames = frames;
    request.nStartPos = m_position;
    // Counts down in reverse, stopping at 0, so nStartPos exceeds nEndPos.
    m_position = m_reverse ? m_position - std::min(m_position, frames) : m_position + frames;
    request.nEndPos = m_position;
    return DECODER_OK;
}

PcmFrameReader::Refusal PcmFrameReader::Seek(std::uint32_t sample)
{
    if (m_dynamic)
        return Refusal::DynamicStream;
    // 64-bit so sample times frame size cannot wrap; a target at or past the data's end is
    // refused.
    std::uint64_t target = std::uint64_t(sample) * m_frameSize;
    if (target >= m_size)
        return Refusal::OutOfBounds;
    m_cursor = static_cast<std::uint32_t>(target);
    m_position = sample;
    m_seekOrigin = sample;
    return Refusal::None;
}

PcmFrameReader::Refusal PcmFrameReader::SetReverse(bool reverse)
{
    // Turning reverse off is allowed on any stream.
    if (reverse && m_dynamic)
        return Refusal::DynamicStream;
    m_reverse = reverse;
    return Refusal::None;
}
