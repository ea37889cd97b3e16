// Rounds libmad's fixed-point samples (28 fractional bits) to 16 bits with
// noise-shaped triangular dither, one state per channel.
//
// The state is reset at the start of every MPEG frame from the frame's
// number in the stream, so a frame rounds to the same 16-bit samples however
// it was reached (played through, after a seek, or backwards).
#pragma once
#include <mad.h>

#include <cstdint>

class Mp3Rounding {
public:
    void Reset(std::uint32_t frameNumber);
    std::int16_t Round(mad_fixed_t sample, int channel);

private:
    struct Channel {
        std::int64_t error[3] = {0, 0, 0};
        std::uint32_t random = 0;
    };
    Channel m_channel[2];
};
