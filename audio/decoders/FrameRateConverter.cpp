/*
 * Wraps a libsoxr stream resampler for interleaved 16-bit stereo and queues its output in m_ready,
 * so each Convert call can hand back exactly the number of frames asked for. Open must come first;
 * it creates the resampler and seeds the queue with `lead` zero frames. Convert feeds the input,
 * drains the resampler through m_buffer into the queue, then gives from the queue's front.
 */
#include "audio/decoders/FrameRateConverter.h"

#include <soxr.h>

#include <algorithm>
#include <new>

bool FrameRateConverter::Open(unsigned fromRate, unsigned toRate, std::size_t lead)
{
    Close();
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;  // reproducible output
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    m_soxr = soxr_create(fromRate, toRate, 2, &error, &io, &quality, nullptr);
    if (error || !m_soxr) {
        Close();
        return false;
    }
    try {
        // These zero frames sit at the queue's front, so they are given before any converted
        // frame.
        m_ready.assign(lead, 0);
    } catch (const std::bad_alloc&) {
        Close();
        return false;
    }
    return true;
}

void FrameRateConverter::Close()
{
    if (m_soxr)
        soxr_delete(m_soxr);
    m_soxr = nullptr;
    m_ready.clear();
}

bool FrameRateConverter::Convert(const std::uint32_t* in, std::size_t frames, std::uint32_t* out, std::size_t count)
{
    if (!m_soxr)
        return false;
    // With two interleaved 16-bit channels, each 32-bit word is one frame, so this is the buffer's
    // room in frames.
    constexpr std::size_t kRoom = sizeof m_buffer / sizeof m_buffer[0];
    for (;;) {
        std::size_t used = 0;
        std::size_t made = 0;
        if (soxr_process(m_soxr, in, frames, &used, m_buffer, kRoom, &made))
            return false;
        try {
            m_ready.insert(m_ready.end(), m_buffer, m_buffer + made);
        } catch (const std::bad_alloc&) {
            return false;
        }
        in += used;
        frames -= used;
        // A full buffer may mean the resampler holds more output, so the loop ends only once all
        // input is taken and a call came back short.
        if (!frames && made < kRoom)
            break;
    }
    // the lead covers the resampler's latency; should it not, silence
    const std::size_t have = std::min(count, m_ready.size());
    if (out) {
        std::copy_n(m_ready.begin(), have, out);
        std::fill(out + have, out + count, 0u);
    }
    // Given frames are erased even when `out` is null, so dropping still advances the output.
    m_ready.erase(m_ready.begin(), m_ready.begin() + static_cast<std::ptrdiff_t>(have));
    return true;
}
