/*
 * Runs DecodeChunk, seeking and reverse play over HeldFrames, mapping output samples onto the
 * frame table of a complete stream. StartAt positions the codec and sets how many samples to drop;
 * Forward decodes up to kFramesPerRefill source frames from there; Backward reuses both on a
 * window that ends at the reverse cursor, then flips it. Live streams skip all of this and go to
 * DecodeLive.
 */
#include "audio/decoders/FramedDecoder.h"

#include "audio/WBlockQueue.h"

#include <algorithm>
#include <cstring>

void FramedDecoder::ResetPlayState()
{
    m_pcm.Clear();
    m_nextSource = 0;
    m_skip = 0;
    m_reverseCursor = 0;
    m_position = 0;
}

void FramedDecoder::StartAt(std::uint64_t sample)
{
    m_pcm.Clear();
    // With spf 1024 and lag 1, sample 2500 gives frame 2, source 3 and skip 452: the codec is
    // reset at source 2, frame 2 is decoded and dropped, and decoding goes on from 3.
    const std::uint64_t frame = sample / m_samplesPerFrame;
    const std::uint64_t source = frame + m_lag;
    m_skip = sample - frame * m_samplesPerFrame;
    // Source 0 has no frame before it to fill the overlap. Past the table, the next source is
    // clamped to its size, so Forward finds nothing to decode.
    if (source == 0 || source > m_frames.size()) {
        ResetCodec(0);
        m_nextSource = static_cast<std::uint32_t>(std::min<std::uint64_t>(source, m_frames.size()));
        return;
    }
    // one frame before fills the codec's overlap
    ResetCodec(static_cast<std::uint32_t>(source - 1));
    DecodeFrame(static_cast<std::uint32_t>(source - 1), nullptr);
    m_nextSource = static_cast<std::uint32_t>(source);
}

Refill FramedDecoder::Forward()
{
    for (std::uint32_t n = 0; n < kFramesPerRefill && m_nextSource < m_frames.size(); ++n) {
        std::uint32_t* out = m_pcm.Append(m_samplesPerFrame);
        if (!out)
            return Refill::Failed;
        const FrameResult result = DecodeFrame(m_nextSource, out);
        // The appended room was never committed, so it is discarded; frames committed earlier in
        // this refill are still given.
        if (result == FrameResult::kUnplayable)
            return m_pcm.Empty() ? Refill::Failed : Refill::Ok;
        if (result == FrameResult::kDamaged)
            std::memset(out, 0, m_samplesPerFrame * 4u);
        m_pcm.Commit(m_samplesPerFrame);
        ++m_nextSource;
        // The skip can span more than one frame, so it is paid off across frames as they arrive.
        if (m_skip)
            m_skip -= m_pcm.Drop(static_cast<std::size_t>(std::min<std::uint64_t>(m_skip, m_pcm.Count())));
    }
    return m_pcm.Empty() ? Refill::End : Refill::Ok;
}

Refill FramedDecoder::Backward()
{
    if (m_reverseCursor == 0)
        return Refill::End;
    // Cursor 2500 with spf 1024 gives high 3, low 0 and start 0. Cursor 20480 gives high 20, low
    // 10 and start 10240, a window of at most kFramesPerRefill frames.
    const std::uint64_t high = (m_reverseCursor + m_samplesPerFrame - 1) / m_samplesPerFrame;
    const std::uint64_t low = high > kFramesPerRefill ? high - kFramesPerRefill : 0;
    const std::uint64_t start = low * m_samplesPerFrame;
    StartAt(start);
    // The loop stops once the window is filled, or when a refill adds nothing or does not answer
    // Ok.
    while (m_pcm.Count() < m_reverseCursor - start) {
        const std::size_t before = m_pcm.Count();
        if (Forward() != Refill::Ok || m_pcm.Count() == before)
            break;
    }
    if (m_pcm.Empty())
        return Refill::Failed;
    // This trims what was decoded past the cursor, so the reversed run starts exactly at the
    // sample before it.
    m_pcm.Keep(static_cast<std::size_t>(m_reverseCursor - start));
    m_pcm.Reverse();
    m_reverseCursor = start;
    return Refill::Ok;
}

int FramedDecoder::DecodeChunk(DecodeRequest* request)
{
    m_error.Clear();
    if (!request || !request->pSamples || !m_open)
        return DECODER_FAILED;
    const bool inputEnded = request->fInputEnded != 0;
    // The queue count is taken before decoding so the blocks consumed can be worked out
    // afterwards.
    const std::uint32_t blocksBefore = m_dynamic && m_queue ? m_queue->GetCount() : 0;
    const int result = PumpChunk(*request, m_pcm, m_position, m_reverse, [this, inputEnded] {
        if (m_dynamic)
            return DecodeLive(inputEnded);
        return m_reverse ? Backward() : Forward();
    });
    if (m_dynamic && m_queue) {
        request->nBlocksQueued = m_queue->GetCount();
        request->nBytesQueued = m_queue->GetSize();
        // The result is clamped to 0 when the count did not fall.
        request->nBlocksConsumed = blocksBefore > request->nBlocksQueued ? blocksBefore - request->nBlocksQueued : 0;
    }
    return result;
}

int FramedDecoder::SeekSample(std::uint32_t sample)
{
    m_error.Clear();
    m_pcm.Clear();
    if (m_dynamic)
        return Fail(m_codes.seekLive);
    if (!m_open || sample >= m_format.nLength)
        return Fail(m_codes.seekRange);
    // In reverse only the cursor moves; the next Backward decodes the window ending there.
    if (m_reverse)
        m_reverseCursor = sample;
    else
        StartAt(sample);
    m_position = sample;
    return 1;
}

int FramedDecoder::SetReverse(int reverse)
{
    m_error.Clear();
    if (reverse && m_dynamic)
        return Fail(m_codes.reverseLive);
    // The held frames are dropped and the current position is kept as the point to go on from in
    // the new direction.
    if (m_open && m_reverse != (reverse != 0)) {
        // what is held was decoded for the other direction
        m_pcm.Clear();
        if (reverse)
            m_reverseCursor = m_position;
        else
            StartAt(m_position);
    }
    m_reverse = reverse != 0;
    return 1;
}
