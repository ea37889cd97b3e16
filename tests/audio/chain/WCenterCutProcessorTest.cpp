/*
 * Checks the center-cut stage by pushing interleaved 16-bit PCM through it into a RecordingStage
 * tail and inspecting what the tail received. CutFixture attaches the tail, configures the format,
 * sets the mode and bass flag, and enables the stage. Run then splits the input into seeded random
 * chunk sizes and flushes, so results must not depend on where chunks are cut. Most checks compare
 * output with input by RMS or by largest sample difference over the middle of the stream, skipping
 * kFill frames at each end. Chunk counts and start and end positions read from the tail show what
 * is held back and when it comes out.
 */
#include "audio/chain/WCenterCutProcessor.h"

#include "tests/audio/chain/RecordingStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kDelay = 6144;  // frames between input and output
constexpr std::uint32_t kFill = 8192;   // frames in before anything comes out

enum class Mode { Sides, Vocal };

double Tone(double hz, std::uint32_t i)
{
    return std::sin(2 * M_PI * hz * i / kRate);
}

// Left and right from two generators.
template <typename L, typename R>
std::vector<std::int16_t> Stereo(std::uint32_t frames, L left, R right)
{
    // Interleaved left then right; generator values must fit int16, as Music does with a peak of
    // at most 6000 + 4000 + 2500 = 12500.
    std::vector<std::int16_t> v(2 * frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        v[2 * i] = static_cast<std::int16_t>(std::lround(left(i)));
        v[2 * i + 1] = static_cast<std::int16_t>(std::lround(right(i)));
    }
    return v;
}

struct CutFixture {
    explicit CutFixture(Mode mode, int bass = 0, std::uint32_t channels = 2)
    {
        cut.SetNext(&tail);
        EXPECT_EQ(cut.Configure(1, kRate, channels, 16), 1);
        EXPECT_EQ(cut.SetCenterCutParams(mode == Mode::Vocal, bass), 1);
        EXPECT_EQ(cut.Enable(0, 1), 1);
    }
    void Push(std::vector<std::int16_t>& in, std::uint32_t from, std::uint32_t frames, std::uint32_t pos,
              std::uint32_t channels = 2)
    {
        // from selects the first frame in the buffer and pos is the stream position stamped on the
        // chunk; bytes per frame are channels * 2 for 16-bit samples.
        ChunkRecord c{in.data() + static_cast<size_t>(from) * channels, frames, pos, pos + frames, channels * 2, 0, 0};
        ASSERT_EQ(cut.PushData(&c), 1);
    }
    // Random chunk sizes, then a flush.
    void Run(std::vector<std::int16_t>& in, unsigned seed, std::uint32_t channels = 2)
    {
        std::mt19937 gen(seed);
        // Sizes from 1 to 5000 frames fall both below and above the 2048-frame output step, so
        // output must not depend on chunk boundaries; the last chunk takes only what is left.
        std::uniform_int_distribution<std::uint32_t> size(1, 5000);
        const auto frames = static_cast<std::uint32_t>(in.size() / channels);
        for (std::uint32_t pos = 0; pos < frames;) {
            const std::uint32_t n = std::min(size(gen), frames - pos);
            Push(in, pos, n, pos, channels);
            pos += n;
        }
        // Flush(1) gives out the frames still held, so the tail ends with as many frames as went
        // in.
        ASSERT_EQ(cut.Flush(1), 1);
    }
    WCenterCutProcessor cut;
    RecordingStage tail;
};

// from and to are sample indices; step 2 with offset 1 would pick the right channel of stereo. n
// is floored at 1 so an empty range gives 0, not a division by zero.
double Rms(const std::vector<std::int16_t>& v, size_t from, size_t to, size_t step = 1, size_t offset = 0)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = from + offset; i < to; i += step, ++n)
        sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / std::max<size_t>(n, 1));
}

// Both vectors need at least to samples; int16 values promote to int, so the difference cannot
// overflow.
int MaxDiff(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, size_t from, size_t to)
{
    int worst = 0;
    for (size_t i = from; i < to; ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

auto Music = [](std::uint32_t i) { return 6000 * Tone(220, i) + 4000 * Tone(1330, i) + 2500 * Tone(5100, i); };
auto Silent = [](std::uint32_t) { return 0.0; };

struct SeparationCase {
    const char* name;
    Mode mode;
    bool leftOnly;       // else both channels equal
    bool expectSilence;  // else the input comes back
};

class CentreSeparation : public ::testing::TestWithParam<SeparationCase> {};

TEST_P(CentreSeparation, CommonSignalIsTheCentreAndOneSidedSignalTheSides)
{
    const SeparationCase& c = GetParam();
    CutFixture f(c.mode);
    const std::uint32_t frames = 40000;
    auto in = c.leftOnly ? Stereo(frames, Music, Silent) : Stereo(frames, Music, Music);
    f.Run(in, 17);
    const auto out = f.tail.Samples();
    // After the flush there is one output sample per input sample, and the chunk positions run
    // 0..frames without gaps.
    ASSERT_EQ(out.size(), in.size());
    ExpectContiguousPositions(f.tail, frames);
    // skip the first window, whose centre is built from fewer overlaps
    const size_t from = 2 * kFill, to = 2 * (frames - kFill);
    // Sides on equal channels and Vocal on a left-only signal must drop below 0.1% of the input
    // RMS; the other two cases must return each sample within 3 counts.
    if (c.expectSilence)
        EXPECT_LT(Rms(out, from, to), 0.001 * Rms(in, from, to));
    else
        EXPECT_LE(MaxDiff(out, in, from, to), 3);
}

INSTANTIATE_TEST_SUITE_P(Modes, CentreSeparation,
                         ::testing::Values(SeparationCase{"EqualChannelsSidesGiveSilence", Mode::Sides, false, true},
                                           SeparationCase{"EqualChannelsVocalGiveThemBack", Mode::Vocal, false, false},
                                           SeparationCase{"LeftOnlySidesPassIt", Mode::Sides, true, false},
                                           SeparationCase{"LeftOnlyVocalGiveSilence", Mode::Vocal, true, true}),
                         [](const ::testing::TestParamInfo<SeparationCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(WCenterCutProcessor, BassRuleKeepsACommonLowToneInTheSides)
{
    // With bass 0, Sides removes a common 100 Hz tone like any centre signal (ratio under 0.01);
    // with bass 1 it keeps it (ratio over 0.95), measured over frames 8192 to 30000.
    for (int bass : {0, 1}) {
        CutFixture f(Mode::Sides, bass);
        auto low = [](std::uint32_t i) { return 8000 * Tone(100, i); };
        auto in = Stereo(40000, low, low);
        f.Run(in, 3);
        const auto out = f.tail.Samples();
        const double ratio = Rms(out, 2 * kFill, 2 * 30000) / Rms(in, 2 * kFill, 2 * 30000);
        if (bass)
            EXPECT_GT(ratio, 0.95);
        else
            EXPECT_LT(ratio, 0.01);
    }
}

TEST(WCenterCutProcessor, NothingComesOutUntilTheWindowIsFull)
{
    CutFixture f(Mode::Vocal);
    auto in = Stereo(20000, Music, Music);
    f.Push(in, 0, kFill - 1, 0);
    EXPECT_TRUE(f.tail.m_chunks.empty());
    f.Push(in, kFill - 1, 2048, kFill - 1);
    // After 8191 + 2048 = 10239 frames in, exactly one 2048-frame chunk has come out, stamped with
    // the first input positions.
    ASSERT_EQ(f.tail.m_chunks.size(), 1u);
    // one hop's worth; a push never gives out more than it takes in, so the
    // held count stays at kFill - 1
    EXPECT_EQ(f.tail.m_chunks[0].header.nFrames, 2048u);
    EXPECT_EQ(f.tail.m_chunks[0].header.nStartPos, 0u);
    EXPECT_EQ(f.tail.m_chunks[0].header.nEndPos, 2048u);
}

TEST(WCenterCutProcessor, ShortStreamComesOutWholeAtTheFlush)
{
    CutFixture f(Mode::Vocal);
    auto in = Stereo(3000, Music, Music);
    // 3000 frames never fill the window, so the push emits nothing and Flush(0) hands all 3000
    // back in one chunk.
    f.Push(in, 0, 3000, 0);
    EXPECT_TRUE(f.tail.m_chunks.empty());
    ASSERT_EQ(f.cut.Flush(0), 1);
    ASSERT_EQ(f.tail.m_chunks.size(), 1u);
    EXPECT_EQ(f.tail.m_chunks[0].header.nFrames, 3000u);
    EXPECT_EQ(f.tail.m_chunks[0].header.nStartPos, 0u);
    EXPECT_EQ(f.tail.m_chunks[0].header.nEndPos, 3000u);
}

TEST(WCenterCutProcessor, AfterASeekTheNewAudioComesOutWithoutSilenceAndFlushesWhole)
{
    CutFixture f(Mode::Vocal);
    auto in = Stereo(60000, Music, Music);
    f.Push(in, 0, 25000, 0);
    // The tail record is emptied after Clear(1), so only output for the frames after the jump is
    // checked.
    ASSERT_EQ(f.cut.Clear(1), 1);
    f.tail.m_chunks.clear();
    // the stream jumps to frame 30000
    for (std::uint32_t pos = 30000; pos < 50000; pos += 2500)
        f.Push(in, pos, 2500, pos);
    ASSERT_EQ(f.cut.Flush(0), 1);
    const auto out = f.tail.Samples();
    ASSERT_EQ(out.size(), 2u * 20000);
    EXPECT_EQ(f.tail.m_chunks.front().header.nStartPos, 30000u);
    EXPECT_EQ(f.tail.m_chunks.back().header.nEndPos, 50000u);
    // a fresh window: the output fades in with the frames after the seek
    // (as at a stream's start) instead of a run of silence from the cleared ring
    const std::vector<std::int16_t> expected(in.begin() + 2 * 30000, in.begin() + 2 * 50000);
    // Frames 4096 to 6144 after the seek must carry at least half the input RMS, and frames 8192
    // to 12000 must match the input within 3 counts.
    EXPECT_GT(Rms(out, 2 * 4096, 2 * 6144), 0.5 * Rms(expected, 2 * 4096, 2 * 6144));
    EXPECT_LE(MaxDiff(out, expected, 2 * kFill, 2 * 12000), 3);
}

TEST(WCenterCutProcessor, SwitchingOnAgainGivesOutTheHeldFrames)
{
    CutFixture f(Mode::Vocal);
    auto in = Stereo(20000, Music, Music);
    f.Push(in, 0, 12000, 0);
    const auto before = f.tail.Frames();
    ASSERT_EQ(f.cut.SetCenterCutParams(0, 0), 1);
    // Enabling while already enabled gives out every held frame as one chunk that starts where
    // earlier output stopped and ends at frame 12000.
    ASSERT_EQ(f.cut.Enable(0, 1), 1);  // already on: a new mode
    EXPECT_EQ(f.tail.Frames(), 12000u);
    EXPECT_EQ(f.tail.m_chunks.back().header.nStartPos, before);
    EXPECT_EQ(f.tail.m_chunks.back().header.nEndPos, 12000u);
}

TEST(WCenterCutProcessor, FullScaleOvershootSaturatesInsteadOfWrapping)
{
    CutFixture f(Mode::Vocal);
    // Full-scale square with 40-frame half periods on both channels, so Vocal keeps it and any
    // overshoot goes past the int16 limits.
    auto square = [](std::uint32_t i) { return (i / 40) % 2 ? 32767.0 : -32768.0; };
    auto in = Stereo(40000, square, square);
    f.Run(in, 5);
    const auto out = f.tail.Samples();
    ASSERT_EQ(out.size(), in.size());
    int highs = 0, lows = 0;
    for (size_t i = 2 * kFill; i < 2 * (40000 - kFill); ++i) {
        highs += out[i] == 32767;
        lows += out[i] == -32768;
        // a wrapped sample jumps to the far end of the other sign
        if (in[i] > 0) {
            ASSERT_GT(out[i], 0) << i;
        } else {
            ASSERT_LT(out[i], 0) << i;
        }
    }
    // More than 100 samples each sit exactly at 32767 and -32768, so overshoot was clamped to the
    // limits while every checked sample kept its input's sign.
    EXPECT_GT(highs, 100);
    EXPECT_GT(lows, 100);
}

TEST(WCenterCutProcessor, MonoIsAllCentre)
{
    for (Mode mode : {Mode::Vocal, Mode::Sides}) {
        // One channel, so sample and frame indices are the same and kFill is not doubled in the
        // ranges below.
        CutFixture f(mode, 0, 1);
        const std::uint32_t frames = 30000;
        std::vector<std::int16_t> in(frames);
        for (std::uint32_t i = 0; i < frames; ++i)
            in[i] = static_cast<std::int16_t>(std::lround(Music(i)));
        f.Run(in, 9, 1);
        const auto out = f.tail.Samples();
        ASSERT_EQ(out.size(), in.size());
        ExpectContiguousPositions(f.tail, frames);
        if (mode == Mode::Vocal)
            EXPECT_LE(MaxDiff(out, in, kFill, frames - kFill), 3);
        else
            EXPECT_LT(Rms(out, kFill, frames - kFill), 0.001 * Rms(in, kFill, frames - kFill));
    }
}

TEST(WCenterCutProcessor, ConfigureRefusesBadFormats)
{
    WCenterCutProcessor cut;
    // A zero rate or five channels is refused with 0, and GetMessage returns the text verbatim.
    EXPECT_EQ(cut.Configure(0, 0, 2, 16), 0);
    EXPECT_STREQ(cut.GetMessage(), "WCenterCutProcessor::Configure->Sample rate can't be 0.");
    EXPECT_EQ(cut.Configure(0, 44100, 5, 16), 0);
    EXPECT_STREQ(cut.GetMessage(), "WCenterCutProcessor::Configure->Number of channels can't be 5.");
}

}  // namespace
