// Decoded 16-bit stereo frames that a decoder holds until the player asks for
// them, and the DecodeChunk loop that the block decoders (Ogg Vorbis, FLAC,
// AAC, AC-3) share: hand out what is held, refill when nothing is, and on a
// live stream that runs dry keep what was copied for the next call.
#pragma once
#include "audio/decoders/WAudioDecoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class HeldFrames {
public:
    // Room for `frames` frames in all; false when memory runs out.
    bool Reserve(std::size_t frames);
    // Room for `frames` more after the held ones; their start, or NULL when
    // memory runs out. Commit() makes the ones written part of the held run.
    std::uint32_t* Append(std::size_t frames);
    void Commit(std::size_t frames) { m_end += frames; }

    std::uint32_t* Data() { return m_frames.data() + m_read; }
    std::size_t Count() const { return m_end - m_read; }
    bool Empty() const { return m_end == m_read; }

    // Copies and consumes up to `max` frames; the number copied.
    std::size_t Take(void* out, std::size_t max);
    // Drops up to `n` held frames from the front; the number dropped.
    std::size_t Drop(std::size_t n);
    // Puts frames in front of the held ones (a live stream's partial chunk).
    bool PutBack(const void* frames, std::size_t n);
    // Keeps the first `n` held frames and drops the rest.
    void Keep(std::size_t n)
    {
        if (n < Count())
            m_end = m_read + n;
    }
    void Reverse();
    void Clear() { m_read = m_end = 0; }
    // Clears and returns the memory.
    void Release();

private:
    std::vector<std::uint32_t> m_frames;
    std::size_t m_read = 0;
    std::size_t m_end = 0;
};

enum class Refill { Ok, End, Failed, NeedData };

// One DecodeChunk over held frames. `refill` is called whenever nothing is
// held and frames are still wanted; it answers Ok after adding frames (or
// after changing state so that the next call may), End, Failed or NeedData.
// Data lacking on an open live input puts back what this call copied and
// answers DECODER_NEED_DATA; once the input has ended it counts as the end.
// Fills words 6 to 8 (positions fall in reverse mode) and clears 2 to 4;
// the caller reports its queue afterwards.
template <class RefillFn>
int PumpChunk(DecodeRequest& request, HeldFrames& held, std::uint32_t& position, bool reverse, RefillFn&& refill)
{
    const std::uint32_t wanted = request.nFrames;
    const bool inputEnded = request.fInputEnded != 0;
    request.nFrames = 0;
    request.nBlocksQueued = request.nBytesQueued = request.nBlocksConsumed = 0;
    auto* out = static_cast<std::uint32_t*>(request.pSamples);
    std::uint32_t written = 0;
    int result = DECODER_OK;
    while (written < wanted) {
        if (!held.Empty()) {
            written += static_cast<std::uint32_t>(held.Take(out + written, wanted - written));
            continue;
        }
        const Refill r = refill();
        if (r == Refill::Ok)
            continue;
        if (r == Refill::NeedData && !inputEnded) {
            if (written && !held.PutBack(out, written))
                return DECODER_FAILED;
            return DECODER_NEED_DATA;
        }
        result = r == Refill::Failed ? DECODER_FAILED : DECODER_END_OF_STREAM;
        break;
    }
    if (!written)
        return !wanted ? DECODER_OK : result;
    request.nFrames = written;
    request.nStartPos = position;
    position = reverse ? (position >= written ? position - written : 0) : position + written;
    request.nEndPos = position;
    return DECODER_OK;
}
