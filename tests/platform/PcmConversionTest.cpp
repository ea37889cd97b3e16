/*
 * Checks that PcmConversionStream turns PCM of several channel counts, rates and sample widths
 * into 16-bit mono at 48000 Hz. Sine builds interleaved little-endian input. Convert runs that
 * input through Open, Size and Convert on one stream and decodes the 16-bit result. Measure
 * recovers peak and frequency from the decoded samples. The tests compare those measurements with
 * what the input should give, check that opposite channels cancel, and check which formats and
 * buffer sizes the stream refuses.
 */
#include "platform/PcmConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using platform::PcmConversionStream;
using platform::PcmFormat;

namespace {

// A sine of `frequency` at half scale in every channel (the right channel
// inverted when invertRight), as interleaved samples of the format.
std::vector<std::uint8_t> Sine(const PcmFormat& f, double seconds, double frequency, bool invertRight = false)
{
    // Frame count is truncated toward zero: 2 s at 22050 Hz gives 44100 frames, and each frame
    // takes BlockAlign bytes.
    const std::size_t frames = static_cast<std::size_t>(seconds * f.sampleRate);
    std::vector<std::uint8_t> out;
    out.reserve(frames * f.BlockAlign());
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = 0.5 * std::sin(2 * M_PI * frequency * static_cast<double>(i) / f.sampleRate);
        for (unsigned c = 0; c < f.channels; ++c) {
            const double s = (invertRight && c == 1) ? -v : v;
            if (f.bitsPerSample == 8) {
                // 8-bit samples are unsigned and centred on 128, so the half-scale peaks land near
                // 192 and 64.
                out.push_back(static_cast<std::uint8_t>(std::lrint(128 + s * 127)));
            } else if (f.bitsPerSample == 16) {
                // 16-bit samples are signed and written low byte first; a half-scale peak is 0.5 *
                // 32767, which rounds to about 16384.
                const auto x = static_cast<std::int16_t>(std::lrint(s * 32767));
                out.push_back(static_cast<std::uint8_t>(x & 0xFF));
                out.push_back(static_cast<std::uint8_t>((x >> 8) & 0xFF));
            } else {
                // Any other width is written as 32-bit signed. The shift is done on the unsigned
                // value so that each of the four bytes, low first, is taken without sign
                // extension.
                const auto x = static_cast<std::int32_t>(std::llrint(s * 2147483647.0));
                for (int b = 0; b < 4; ++b)
                    out.push_back(static_cast<std::uint8_t>((static_cast<std::uint32_t>(x) >> (8 * b)) & 0xFF));
            }
        }
    }
    return out;
}

struct Measured {
    double frequency = 0;
    int peak = 0;
};

// Peak is the largest absolute sample. A rise is counted when the signal climbs from below -peak/4
// to above +peak/4, and the band between them keeps small wobbles near zero from counting twice.
// Frequency is the number of cycles between the first and last rise over the samples they span: a
// 1000 Hz tone at 48000 Hz rises every 48 samples, so 1999 cycles over 1999 * 48 samples gives
// 1000. With fewer than two rises the frequency stays 0.
Measured Measure(const std::vector<std::int16_t>& s, unsigned rate)
{
    Measured m;
    for (std::int16_t v : s)
        m.peak = std::max(m.peak, std::abs(static_cast<int>(v)));
    int rises = 0;
    std::size_t first = 0, last = 0;
    bool low = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // On all-zero input the peak is 0 and no sample is below -0, so no rise is ever counted.
        if (s[i] < -m.peak / 4)
            low = true;
        else if (low && s[i] > m.peak / 4) {
            low = false;
            first = rises == 0 ? i : first;
            last = i;
            ++rises;
        }
    }
    if (rises > 1)
        m.frequency = (rises - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
    return m;
}

// The target is always 16-bit mono at 48000 Hz. The output buffer is sized by Size for the whole
// input, and used / 2 drops a trailing odd byte before the little-endian pairs are decoded.
std::vector<std::int16_t> Convert(const PcmFormat& source, const std::vector<std::uint8_t>& bytes)
{
    PcmConversionStream stream;
    EXPECT_TRUE(stream.Open(source, {1, 48000, 16}));
    std::vector<std::uint8_t> target(stream.Size(bytes.size()));
    std::size_t used = 0;
    EXPECT_TRUE(stream.Convert(bytes.data(), bytes.size(), target.data(), target.size(), &used));
    EXPECT_LE(used, target.size());
    std::vector<std::int16_t> out(used / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(target[2 * i] | (target[2 * i + 1] << 8));
    return out;
}

}  // namespace

TEST(PcmConversion, SourcesOfEveryWidthAndRateBecomeTheCardsFormat)
{
    const PcmFormat sources[] = {
        {2, 44100, 16}, {1, 44100, 16}, {2, 22050, 8}, {1, 32000, 32}, {2, 48000, 16}, {2, 8000, 16}, {1, 96000, 16},
    };
    for (const PcmFormat& f : sources) {
        SCOPED_TRACE(testing::Message() << f.channels << " ch " << f.sampleRate << " Hz " << f.bitsPerSample << " bit");
        const double seconds = 2.0;
        const auto out = Convert(f, Sine(f, seconds, 1000));
        // Two seconds should give 96000 output samples, give or take two at the edges of the
        // resampling.
        EXPECT_NEAR(static_cast<double>(out.size()), seconds * 48000, 2.0);
        const Measured m = Measure(out, 48000);
        EXPECT_NEAR(m.frequency, 1000.0, 2.0);
        // Equal channels average to the same level, so the half-scale input should keep a peak
        // within 5% of 16384 after conversion.
        EXPECT_NEAR(m.peak, 16384, 16384 * 0.05);
    }
}

TEST(PcmConversion, ChannelsAreAveragedBeforeResampling)
{
    // Opposite channels cancel: the mono result is silent, not clipped.
    const PcmFormat f{2, 44100, 16};
    const auto out = Convert(f, Sine(f, 1.0, 1000, true));
    ASSERT_FALSE(out.empty());
    // The inverted right channel cancels the left, so a peak of at most 2 leaves room for rounding
    // only.
    EXPECT_LE(Measure(out, 48000).peak, 2);
}

TEST(PcmConversion, RefusesWhatItCannotConvert)
{
    PcmConversionStream stream;
    // The refused cases are a 24-bit source, zero channels, a zero rate, an 8-bit target and a
    // three-channel target.
    EXPECT_FALSE(stream.Open({2, 44100, 24}, {1, 48000, 16}));
    EXPECT_FALSE(stream.Open({0, 44100, 16}, {1, 48000, 16}));
    EXPECT_FALSE(stream.Open({2, 0, 16}, {1, 48000, 16}));
    EXPECT_FALSE(stream.Open({2, 44100, 16}, {1, 48000, 8}));
    EXPECT_FALSE(stream.Open({2, 44100, 16}, {3, 48000, 16}));
    // After only failed opens the stream reports no output size.
    EXPECT_EQ(stream.Size(1000), 0u);

    ASSERT_TRUE(stream.Open({2, 44100, 16}, {1, 48000, 16}));
    const auto source = Sine({2, 44100, 16}, 0.5, 500);
    // The buffer is two bytes short of the size the stream asks for, so Convert must fail rather
    // than write past it.
    std::vector<std::uint8_t> small(stream.Size(source.size()) - 2);
    // Preset to a nonzero value so the test can see Convert reset it to 0 on failure.
    std::size_t used = 7;
    EXPECT_FALSE(stream.Convert(source.data(), source.size(), small.data(), small.size(), &used));
    EXPECT_EQ(used, 0u);
    // Reopening for another format replaces the first.
    ASSERT_TRUE(stream.Open({1, 48000, 16}, {1, 48000, 16}));
    // Identical formats make Size a one-to-one byte count: 960 bytes in, 960 out.
    EXPECT_EQ(stream.Size(960), 960u);
}
