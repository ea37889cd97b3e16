/*
 * Rounds libmad samples to 16 bits per channel with error feedback, triangular dither and
 * clipping; Reset, at each frame's start, reseeds both channels' generators from the frame number.
 */
#include "audio/decoders/Mp3Rounding.h"

void Mp3Rounding::Reset(std::uint32_t frameNumber)
{
    for (auto& c : m_channel) {
        c = Channel();
        c.random = frameNumber * 0x9E3779B1u;
    }
}

std::int16_t Mp3Rounding::Round(mad_fixed_t sample, int channel)
{
    Channel& c = m_channel[channel & 1];
    // 64-bit throughout: error feedback on a full-scale sample must not wrap
    std::int64_t s = std::int64_t(sample) + c.error[0] - c.error[1] + c.error[2];
    c.error[2] = c.error[1];
    c.error[1] = c.error[0] / 2;

    std::int64_t out = s + 0x1000;
    std::uint32_t next = c.random * 0x0019660Du + 0x3C6EF35Fu;
    // Subtracting two successive 13-bit draws gives triangular dither.
    out += std::int64_t(next & 0x1FFF) - std::int64_t(c.random & 0x1FFF);
    c.random = next;

    const std::int64_t lo = -0x10000000LL, hi = 0x0FFFFFFFLL;
    if (out < lo)
        out = lo;
    else if (out > hi)
        out = hi;
    c.error[0] = s - (out & ~std::int64_t(0x1FFF));
    // Dropping 13 bits maps 0x0FFFFFFF to 32767 and -0x10000000 to -32768.
    return static_cast<std::int16_t>(out >> 13);
}
