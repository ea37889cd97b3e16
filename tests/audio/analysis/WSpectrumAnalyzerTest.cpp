/*
 * Tests the spectrum analyzer. Init fixes the block length, rate, channel count and sample width.
 * Analyze accepts exactly one block of that many frames. GetAmplitudes and GetPhases return n/2+1
 * harmonics per channel. Levels are 20·log10(|X|/floor(√n)+1) truncated to an int. Sines placed
 * exactly on a bin make each window's peak predictable from that window's mean coefficient. The
 * tests also check that a refused Init keeps the earlier set-up, a refused Analyze keeps the last
 * spectra, and Reset clears them.
 */
#include "audio/analysis/WSpectrumAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Interleaved 16-bit frames; channel c carries a sine of `amplitude` at
// harmonic bins[c] (bin-centred, so a rectangular window has no leakage).
std::vector<std::int16_t> SineFrames(std::uint32_t n, std::uint32_t channels, const std::vector<int>& bins,
                                     double amplitude)
{
    // Channel c completes bins[c] whole cycles in the block of n frames.
    std::vector<std::int16_t> pcm(n * channels);
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t c = 0; c < channels; ++c)
            pcm[i * channels + c] =
                static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * kPi * bins[c] * i / n)));
    return pcm;
}

// The level a bin-centred sine should show: |X[k]| = A·N/2·(mean window),
// then 20·log10(|X|/floor(sqrt N) + 1).
double ExpectedDb(int window, std::uint32_t n, double amplitude)
{
    double sum = 0;
    for (std::uint32_t i = 0; i < n; ++i)
        sum += WSpectrumAnalyzer::WindowCoefficient(window, i, n);
    // Example: rectangular window, n = 512, amplitude 10000. |X| is 2,560,000, floor(√512) is 22,
    // and 20·log10(116364.6) ≈ 101.3, which truncates to 101.
    const double magnitude = amplitude * n / 2.0 * (sum / n);
    return 20.0 * std::log10(magnitude / std::floor(std::sqrt(static_cast<double>(n))) + 1.0);
}

TEST(WSpectrumAnalyzer, InitRefusesBadFormatsAndChangesNothing)
{
    struct Case {
        std::uint32_t points, rate, channels, bits;
    };
    // Refused inputs: block lengths 0, 1, 3, 1000 and 6144; rate 0; 0 or 3 channels; 24 or 0 bits.
    const Case bad[] = {{0, 44100, 2, 16},    {1, 44100, 2, 16}, {3, 44100, 2, 16},   {1000, 44100, 2, 16},
                        {6144, 44100, 2, 16}, {512, 0, 2, 16},   {512, 44100, 0, 16}, {512, 44100, 3, 16},
                        {512, 44100, 2, 24},  {512, 44100, 2, 0}};
    WSpectrumAnalyzer analyzer;
    ASSERT_EQ(analyzer.Init(256, 8000, 1, 8), 1);
    for (const Case& c : bad) {
        EXPECT_EQ(analyzer.Init(c.points, c.rate, c.channels, c.bits), 0) << c.points << " " << c.rate;
        // 129 = 256/2 + 1, left from the successful 8-bit mono set-up.
        EXPECT_EQ(analyzer.GetHarmonicCount(), 129u);  // the earlier set-up stays
    }
}

TEST(WSpectrumAnalyzer, FrequencyTableAndNormaliser)
{
    WSpectrumAnalyzer analyzer;
    ASSERT_EQ(analyzer.Init(512, 44100, 2, 16), 1);
    EXPECT_EQ(analyzer.GetHarmonicCount(), 257u);
    std::vector<int> f(257);
    EXPECT_EQ(analyzer.GetFrequencies(f.data()), 257u);
    EXPECT_EQ(analyzer.GetFrequencies(nullptr), 257u);
    EXPECT_EQ(f[0], 0);
    // Entry k is k·44100/512 truncated, so entry 1 is 86 and entry 256 is 22050.
    EXPECT_EQ(f[1], 86);  // 86.13 Hz truncated
    EXPECT_EQ(f[256], 22050);

    // A constant of 1000: all energy in harmonic 0, 20·log10(512·1000/22 + 1).
    std::vector<std::int16_t> mono(512, 1000);
    ASSERT_EQ(analyzer.Init(512, 44100, 1, 16), 1);
    ASSERT_EQ(analyzer.Analyze(mono.data(), 512), 1);
    std::vector<int> amp(257, -1);
    ASSERT_EQ(analyzer.GetAmplitudes(amp.data(), nullptr), 1);
    // 512·1000/22 ≈ 23272.7, and 20·log10(23273.7) ≈ 87.3, which truncates to 87.
    EXPECT_EQ(amp[0], 87);
    for (int k = 1; k < 257; ++k)
        EXPECT_EQ(amp[k], 0) << k;
}

TEST(WSpectrumAnalyzer, SilenceGivesZeroLevelsAndRightAnglesInside)
{
    WSpectrumAnalyzer analyzer;
    ASSERT_EQ(analyzer.Init(64, 44100, 2, 16), 1);
    std::vector<std::int16_t> silence(128, 0);
    ASSERT_EQ(analyzer.Analyze(silence.data(), 64), 1);
    std::vector<int> la(33), ra(33), lp(33), rp(33);
    ASSERT_EQ(analyzer.GetAmplitudes(la.data(), ra.data()), 1);
    ASSERT_EQ(analyzer.GetPhases(lp.data(), rp.data()), 1);
    for (int k = 0; k < 33; ++k) {
        EXPECT_EQ(la[k], 0);
        EXPECT_EQ(ra[k], 0);
        // Silence reports phase 0 at harmonic 0 and at the last harmonic, and 90 everywhere
        // between.
        const int phase = (k == 0 || k == 32) ? 0 : 90;
        EXPECT_EQ(lp[k], phase) << k;
        EXPECT_EQ(rp[k], phase) << k;
    }
}

TEST(WSpectrumAnalyzer, WindowIsRectangularUntilSetAndSetWindowNeedsSetUp)
{
    WSpectrumAnalyzer analyzer;
    // SetWindow fails before Init, and the window type stays 1 (rectangular).
    EXPECT_EQ(analyzer.SetWindow(3), 0);
    EXPECT_EQ(analyzer.GetWindowType(), 1);  // not stored
    ASSERT_EQ(analyzer.Init(512, 44100, 1, 16), 1);
    // A bin-centred sine at harmonic 40 with the rectangular window: no leakage.
    auto pcm = SineFrames(512, 1, {40}, 10000);
    ASSERT_EQ(analyzer.Analyze(pcm.data(), 512), 1);
    std::vector<int> amp(257);
    analyzer.GetAmplitudes(amp.data(), nullptr);
    EXPECT_EQ(amp[40], static_cast<int>(ExpectedDb(1, 512, 10000)));
    // Harmonic 45, five bins from the peak, must show at most 1.
    EXPECT_LE(amp[45], 1);
}

TEST(WSpectrumAnalyzer, AnalyzeRefusesOtherFrameCountsAndKeepsTheLastSpectra)
{
    WSpectrumAnalyzer analyzer;
    // Analyze is refused before any Init.
    EXPECT_EQ(analyzer.Analyze(nullptr, 0), 0);
    ASSERT_EQ(analyzer.Init(256, 48000, 1, 16), 1);
    auto pcm = SineFrames(256, 1, {10}, 8000);
    ASSERT_EQ(analyzer.Analyze(pcm.data(), 256), 1);
    std::vector<int> before(129), after(129);
    analyzer.GetAmplitudes(before.data(), nullptr);
    // A frame count other than 256, or a null buffer, is refused without touching the spectra.
    EXPECT_EQ(analyzer.Analyze(pcm.data(), 255), 0);
    EXPECT_EQ(analyzer.Analyze(nullptr, 256), 0);
    analyzer.GetAmplitudes(after.data(), nullptr);
    EXPECT_EQ(before, after);
    analyzer.Reset();
    // After Reset there is nothing to read, so GetAmplitudes returns 0.
    EXPECT_EQ(analyzer.GetAmplitudes(after.data(), nullptr), 0);
}

TEST(WSpectrumAnalyzer, WindowCoefficientsAtTheEdgesAndCentre)
{
    struct Case {
        int type;
        std::uint32_t i, n;
        double expected;
    };
    const Case cases[] = {
        {1, 0, 8, 1.0},
        {2, 0, 8, 0.53836 - 0.46164},
        {3, 0, 8, 0.0},
        {4, 0, 8, 0.0},
        {5, 0, 9, 0.0},  // sinc at x = −1
        {5, 4, 9, 1.0},  // sinc at x = 0
        {6, 0, 9, 0.0},
        {6, 4, 9, 1.0},
        {7, 0, 8, 2.0 / 8 * (4 - 3.5)},  // N, not M, in the first terms
        {8, 4, 9, 1.0},
        {9, 0, 8, 0.62 - 0.48 * 0.5 - 0.38},
        {10, 0, 8, 0.42 - 0.5 + 0.08},
        {11, 0, 8, 0.355768 - 0.487396 + 0.144232 - 0.012604},
        {12, 0, 8, 0.35875 - 0.48829 + 0.14128 - 0.01168},
        {13, 0, 8, 0.3635819 - 0.4891755 + 0.1365995 - 0.0106411},
        {14, 0, 8, 1 - 1.93 + 1.29 - 0.388 + 0.032},
        {15, 3, 8, 1.0},  // outside 2..14: rectangular
    };
    // Most types are checked at the first index. With n = 9, index 4 is the centre for types 5, 6
    // and 8. Type 15 falls back to 1.
    for (const Case& c : cases)
        EXPECT_NEAR(WSpectrumAnalyzer::WindowCoefficient(c.type, c.i, c.n), c.expected, 1e-9) << "type " << c.type;
}

// Every window and size: a stereo block with a sine at a different harmonic
// per channel shows each peak in its own channel at the expected level, and
// far from the peak the spectrum lies well below it.
class SpectrumPeaks : public ::testing::TestWithParam<std::tuple<int, std::uint32_t>> {};

TEST_P(SpectrumPeaks, SinesShowAtTheirHarmonicsWithTheirLevel)
{
    const int window = std::get<0>(GetParam());
    const std::uint32_t n = std::get<1>(GetParam());
    // For n = 512 the peaks sit at harmonics 32 and 102. Both are whole cycles per block, so they
    // lie exactly on a bin.
    const std::uint32_t h = n / 2 + 1;
    const std::vector<int> bins = {static_cast<int>(n / 16), static_cast<int>(n / 5)};
    const double amplitude = 12000;
    WSpectrumAnalyzer analyzer;
    ASSERT_EQ(analyzer.Init(n, 44100, 2, 16), 1);
    ASSERT_EQ(analyzer.SetWindow(window), 1);
    auto pcm = SineFrames(n, 2, bins, amplitude);
    ASSERT_EQ(analyzer.Analyze(pcm.data(), n), 1);
    std::vector<int> left(h), right(h);
    ASSERT_EQ(analyzer.GetAmplitudes(left.data(), right.data()), 1);
    // The expected level uses the window's mean coefficient. The peak must be within 1 of it, no
    // harmonic may exceed the peak, and harmonics more than 12 away must be at least 20 below it.
    const int expected = static_cast<int>(ExpectedDb(window, n, amplitude));
    for (int c = 0; c < 2; ++c) {
        const auto& amp = c == 0 ? left : right;
        const int peak = bins[c];
        EXPECT_NEAR(amp[peak], expected, 1) << "window " << window << " n " << n << " channel " << c;
        for (std::uint32_t k = 0; k < h; ++k) {
            EXPECT_LE(amp[k], amp[peak]) << k;
            if (std::abs(static_cast<int>(k) - peak) > 12) {
                EXPECT_LE(amp[k], amp[peak] - 20) << "window " << window << " k " << k;
            }
        }
    }
}

// Range(1, 15) covers window types 1 to 14; with three sizes that makes 42 cases.
INSTANTIATE_TEST_SUITE_P(WindowsAndSizes, SpectrumPeaks,
                         ::testing::Combine(::testing::Range(1, 15), ::testing::Values(512u, 1024u, 2048u)));

TEST(WSpectrumAnalyzer, MonoWritesTheLeftChannelAndZerosOnTheRight)
{
    WSpectrumAnalyzer analyzer;
    ASSERT_EQ(analyzer.Init(1024, 44100, 1, 16), 1);
    auto pcm = SineFrames(1024, 1, {100}, 9000);
    ASSERT_EQ(analyzer.Analyze(pcm.data(), 1024), 1);
    // The right-channel arrays start filled with 7 so that the zeros a mono analysis writes can be
    // seen. GetPhases accepts a null left array.
    std::vector<int> left(513), right(513, 7), rightPhase(513, 7);
    ASSERT_EQ(analyzer.GetAmplitudes(left.data(), right.data()), 1);
    ASSERT_EQ(analyzer.GetPhases(nullptr, rightPhase.data()), 1);
    EXPECT_EQ(left[100], static_cast<int>(ExpectedDb(1, 1024, 9000)));
    for (int k = 0; k < 513; ++k) {
        EXPECT_EQ(right[k], 0);
        EXPECT_EQ(rightPhase[k], 0);
    }
}

TEST(WSpectrumAnalyzer, SampleWidthsReadSignedLittleEndian)
{
    // The same constant level −64 (8-bit), −64·256 (16-bit) and −64·2^24
    // (32-bit) differs only by the scale: harmonic 0 follows 20·log10.
    struct Case {
        std::uint32_t bits;
        std::vector<std::uint8_t> sample;
        double value;
    };
    const Case cases[] = {{8, {0xC0}, -64.0}, {16, {0x00, 0xC0}, -16384.0}, {32, {0, 0, 0, 0xC0}, -1073741824.0}};
    for (const Case& c : cases) {
        WSpectrumAnalyzer analyzer;
        ASSERT_EQ(analyzer.Init(16, 8000, 1, c.bits), 1);
        std::vector<std::uint8_t> block;
        for (int i = 0; i < 16; ++i)
            block.insert(block.end(), c.sample.begin(), c.sample.end());
        ASSERT_EQ(analyzer.Analyze(block.data(), 16), 1);
        std::vector<int> amp(9);
        analyzer.GetAmplitudes(amp.data(), nullptr);
        // 16 frames, and floor(√16) = 4. For 8 bits, 64·16/4 = 256 and 20·log10(257) ≈ 48.2, which
        // truncates to 48.
        const float expected = 20.0f * std::log10(static_cast<float>(std::fabs(c.value) * 16 / 4) + 1.0f);
        EXPECT_EQ(amp[0], static_cast<int>(expected)) << c.bits;
    }
}

}  // namespace
