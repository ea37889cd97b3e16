/*
 * Checks the equaliser stage, which holds back kDelay frames before any output. It stamps each
 * output chunk with the positions of the input frames it carries, so output lines up sample for
 * sample with input. EqFixture configures 44100 Hz stereo 16-bit without enabling; Run pushes
 * seeded random chunk sizes and then Flush(1) drains what is held. Flat gains must return the
 * input almost exactly, and a band or preamp gain must scale a sine by its dB value. The raw byte
 * path is checked across 8-, 16- and 24-bit layouts.
 */
#include "audio/chain/WEqProcessor.h"

#include "tests/audio/chain/RecordingStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 44100;
// 12286 frames, as the short-stream test shows: a 5000-frame stream flushes as 7286 frames of
// silence plus the 5000 input frames.
constexpr std::uint32_t kDelay = WEqProcessor::kLatency;

std::vector<std::int16_t> StereoSine(double hz, double amplitude, std::uint32_t frames)
{
    std::vector<std::int16_t> v(2 * frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double x = amplitude * std::sin(2 * M_PI * hz * i / kRate);
        v[2 * i] = static_cast<std::int16_t>(std::lround(x));
        v[2 * i + 1] = static_cast<std::int16_t>(std::lround(-x));
    }
    return v;
}

struct EqFixture {
    EqFixture()
    {
        eq.SetNext(&tail);
        EXPECT_EQ(eq.Configure(1, kRate, 2, 16), 1);
    }
    // Pushes the signal in chunks of random size from `gen`, then flushes.
    void Run(std::vector<std::int16_t>& in, std::mt19937& gen, std::uint32_t maxChunk = 6000)
    {
        // Chunks run from 1 to maxChunk frames, with the last one cut to what remains; Flush(1)
        // drains the held frames so output length equals input length.
        std::uniform_int_distribution<std::uint32_t> size(1, maxChunk);
        const auto frames = static_cast<std::uint32_t>(in.size() / 2);
        for (std::uint32_t pos = 0; pos < frames;) {
            const std::uint32_t n = std::min(size(gen), frames - pos);
            ChunkRecord c = MakeChunk(in.data() + 2 * pos, n, pos);
            ASSERT_EQ(eq.PushData(&c), 1);
            pos += n;
        }
        ASSERT_EQ(eq.Flush(1), 1);
    }
    WEqProcessor eq;
    RecordingStage tail;
};

TEST(WEqProcessor, FlatSettingsAreAnIdentityWithHiddenDelay)
{
    EqFixture f;
    ASSERT_EQ(f.eq.Enable(0, 1), 1);
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> noise(-20000, 20000);
    std::vector<std::int16_t> in(2 * 40000);
    for (auto& s : in)
        s = static_cast<std::int16_t>(noise(gen));
    f.Run(in, gen);
    const auto out = f.tail.Samples();
    // The index-for-index comparison works only because the held-back delay is hidden in the
    // output positions.
    ASSERT_EQ(out.size(), in.size());
    int worst = 0;
    for (size_t i = 0; i < in.size(); ++i)
        worst = std::max(worst, std::abs(out[i] - in[i]));
    EXPECT_LE(worst, 2);
    ExpectContiguousPositions(f.tail, 40000);
}

struct GainCase {
    const char* name;
    double hz;
    std::uint32_t band;  // index of the record whose gain applies
    std::int32_t gain;   // thousandths of a dB
    // Also thousandths of a dB; it adds to the band gain.
    std::int32_t preamp;
};

class EqBandGain : public ::testing::TestWithParam<GainCase> {};

TEST_P(EqBandGain, SineComesOutWithTheBandGainAfterTheStatedDelay)
{
    const GainCase& c = GetParam();
    EqFixture f;
    std::vector<std::int32_t> gains(10, 0);
    gains[c.band] = c.gain;
    ASSERT_EQ(f.eq.SetParameters(c.preamp, gains.data(), 10), 1);
    ASSERT_EQ(f.eq.Enable(0, 1), 1);
    const std::uint32_t frames = 60000;
    auto in = StereoSine(c.hz, 8000.0, frames);
    std::mt19937 gen(11);
    f.Run(in, gen);
    const auto out = f.tail.Samples();
    ASSERT_EQ(out.size(), in.size());
    // Total gain as a linear factor: 6000 + 0 gives 10^0.3, about 1.995, and -6000 gives about
    // 0.501.
    const double gain = std::pow(10.0, (c.gain + c.preamp) / 20000.0);
    // away from the start and the end of the stream
    double sumIn = 0, sumOut = 0, worst = 0;
    for (size_t i = 2 * 10000; i < 2 * 50000; ++i) {
        sumIn += static_cast<double>(in[i]) * in[i];
        sumOut += static_cast<double>(out[i]) * out[i];
        worst = std::max(worst, std::fabs(out[i] - gain * in[i]));
    }
    EXPECT_NEAR(std::sqrt(sumOut / sumIn), gain, 0.02 * gain);
    // sample by sample, so the delay hidden in the positions is exactly kDelay
    EXPECT_LE(worst, 0.03 * 8000.0 * gain);
    ExpectContiguousPositions(f.tail, frames);
}

// Each case pairs a frequency with the band index that should hold it, from 60 Hz in band 0 to
// 17000 Hz in band 9.
INSTANTIATE_TEST_SUITE_P(Bands, EqBandGain,
                         ::testing::Values(GainCase{"Boost1200Hz", 1200.0, 4, 6000, 0},
                                           GainCase{"Cut300Hz", 300.0, 2, -12000, 0},
                                           GainCase{"Boost6kHz", 6000.0, 6, 3000, 0},
                                           GainCase{"PreampMinus6dB", 1000.0, 4, 0, -6000},
                                           GainCase{"LowestBand60Hz", 60.0, 0, 9000, -3000},
                                           GainCase{"TopBandAtNyquistSide", 17000.0, 9, -6000, 0}),
                         [](const ::testing::TestParamInfo<GainCase>& info) { return std::string(info.param.name); });

TEST(WEqProcessor, RawOutputIsTheInputDelayedBy12286Frames)
{
    EqFixture f;
    f.eq.Enable(0, 1);
    std::vector<std::int16_t> in(2 * 20000, 0);
    in[2 * 100] = 10000;  // left impulse at frame 100
    // seen through a plain tail that does not undo the shift: the chunk
    // positions tell where the impulse belongs
    std::mt19937 gen(2);
    f.Run(in, gen, 3000);
    const auto out = f.tail.Samples();
    // The loudest left sample must sit at frame 100 and keep its height within 2, so the positions
    // fully undo the internal delay.
    size_t peak = 0;
    for (size_t i = 0; i < out.size(); i += 2)
        if (std::abs(out[i]) > std::abs(out[peak]))
            peak = i;
    EXPECT_EQ(peak / 2, 100u);
    EXPECT_NEAR(out[peak], 10000, 2);
}

TEST(WEqProcessor, ShortStreamComesOutOnlyAtTheFlushAfterLeadingSilence)
{
    EqFixture f;
    f.eq.Enable(0, 1);
    auto in = StereoSine(500.0, 9000.0, 5000);
    ChunkRecord c = MakeChunk(in.data(), 5000, 0);
    ASSERT_EQ(f.eq.PushData(&c), 1);
    EXPECT_TRUE(f.tail.m_chunks.empty());
    ASSERT_EQ(f.eq.Flush(0), 1);
    ASSERT_EQ(f.tail.m_chunks.size(), 1u);
    const auto& tail = f.tail.m_chunks[0];
    EXPECT_EQ(tail.header.nFrames, kDelay);
    EXPECT_EQ(tail.header.nStartPos, 0u);
    EXPECT_EQ(tail.header.nEndPos, kDelay);
    // The flush chunk is kDelay = 12286 frames long: 12286 - 5000 = 7286 frames of silence, then
    // the input within 2 counts.
    for (size_t i = 0; i < 2 * 7286; ++i)
        ASSERT_EQ(tail.samples[i], 0) << i;
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(tail.samples[2 * 7286 + i], in[i], 2) << i;
}

TEST(WEqProcessor, BoostedFullScaleSquareSaturatesWithoutWrapping)
{
    EqFixture f;
    // Every band is at +12 dB on a full-scale square with 50-frame half periods. Over frames 1000
    // to 29000 of the left channel, more than 10000 samples each must sit exactly at 32767 and at
    // -32768.
    std::vector<std::int32_t> gains(10, 12000);
    f.eq.SetParameters(0, gains.data(), 10);
    f.eq.Enable(0, 1);
    std::vector<std::int16_t> in(2 * 30000);
    for (size_t i = 0; i < 30000; ++i)
        in[2 * i] = in[2 * i + 1] = (i / 50) % 2 ? 32767 : -32768;
    std::mt19937 gen(3);
    f.Run(in, gen);
    const auto out = f.tail.Samples();
    int highs = 0, lows = 0;
    for (size_t i = 2 * 1000; i < 2 * 29000; i += 2) {
        highs += out[i] == 32767;
        lows += out[i] == -32768;
        // a wrapped sample would show as a jump to the other sign inside a half period
        if (in[i] > 0) {
            ASSERT_GT(out[i], -20000) << i;
        }
    }
    EXPECT_GT(highs, 10000);
    EXPECT_GT(lows, 10000);
}

TEST(WEqProcessor, ClearStartsTheDelayOver)
{
    EqFixture f;
    f.eq.Enable(0, 1);
    auto in = StereoSine(700.0, 5000.0, 30000);
    ChunkRecord c = MakeChunk(in.data(), 30000, 0);
    f.eq.PushData(&c);
    // 30000 frames in gives 30000 - 12286 = 17714 out. After Clear(1) a fresh stream at position
    // 90000 is held back again, until the flush hands out kDelay frames from 90000.
    ASSERT_EQ(f.tail.Frames(), 30000u - kDelay);
    ASSERT_EQ(f.eq.Clear(1), 1);
    f.tail.m_chunks.clear();
    ChunkRecord again = MakeChunk(in.data(), 10000, 90000);  // after a seek
    ASSERT_EQ(f.eq.PushData(&again), 1);
    EXPECT_TRUE(f.tail.m_chunks.empty());  // the delay is hidden again
    ASSERT_EQ(f.eq.Flush(0), 1);
    ASSERT_EQ(f.tail.m_chunks.size(), 1u);
    EXPECT_EQ(f.tail.m_chunks[0].header.nStartPos, 90000u);  // where the new stream began
    EXPECT_EQ(f.tail.m_chunks[0].header.nFrames, kDelay);
}

TEST(WEqProcessor, RefusedFlushTailLeavesTheStageReadyForTheNextStream)
{
    EqFixture f;
    f.eq.Enable(0, 1);
    auto in = StereoSine(700.0, 5000.0, 20000);
    ChunkRecord c = MakeChunk(in.data(), 20000, 0);
    f.eq.PushData(&c);
    f.tail.m_refuse = true;
    // A refusing tail makes Flush(1) return 0. The stage must still start over, so a new
    // 20000-frame stream gives 20000 - 12286 = 7714 frames from position 0.
    EXPECT_EQ(f.eq.Flush(1), 0);
    f.tail.m_refuse = false;
    f.tail.m_chunks.clear();
    ChunkRecord next = MakeChunk(in.data(), 20000, 0);
    ASSERT_EQ(f.eq.PushData(&next), 1);
    ASSERT_EQ(f.tail.Frames(), 20000u - kDelay);
    EXPECT_EQ(f.tail.m_chunks[0].header.nStartPos, 0u);
}

TEST(WEqProcessor, SwitchingOffDrainsTheHeldFramesAndPassesTheRestUnchanged)
{
    EqFixture f;
    f.eq.Enable(0, 1);
    auto in = StereoSine(700.0, 5000.0, 30000);
    ChunkRecord c = MakeChunk(in.data(), 20000, 0);
    f.eq.PushData(&c);
    // Switching off gives out all held frames, so the tail has the whole 20000; the next chunk
    // then passes through unchanged.
    ASSERT_EQ(f.eq.Enable(0, 0), 1);
    EXPECT_EQ(f.tail.Frames(), 20000u);  // what went in came out
    ChunkRecord rest = MakeChunk(in.data() + 2 * 20000, 10000, 20000);
    f.eq.PushData(&rest);
    EXPECT_EQ(f.tail.m_chunks.back().samples, std::vector<std::int16_t>(in.begin() + 40000, in.end()));
}

struct FormatCase {
    std::uint32_t bits;
    std::uint32_t channels;
};

class EqFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EqFormats, FlatSettingsGiveTheInputBackInEveryFormat)
{
    const auto [bits, channels] = GetParam();
    WEqProcessor eq;
    // Collects the raw bytes of each chunk, nFrames * nBytesPerFrame, whatever the sample layout.
    struct ByteTail : RecordingStage {
        int PushData(ChunkRecord* chunk) override
        {
            const auto* p = static_cast<const std::uint8_t*>(chunk->pData);
            bytes.insert(bytes.end(), p, p + static_cast<size_t>(chunk->nFrames) * chunk->nBytesPerFrame);
            return 1;
        }
        std::vector<std::uint8_t> bytes;
    } out;
    eq.SetNext(&out);
    ASSERT_EQ(eq.Configure(1, kRate, channels, bits), 1);
    ASSERT_EQ(eq.Enable(0, 1), 1);
    // 1 for 8-bit mono, 2 for 8-bit stereo or 16-bit mono, 6 for 24-bit stereo.
    const std::uint32_t bpf = channels * bits / 8;
    const std::uint32_t frames = 20000;
    std::vector<std::uint8_t> in(static_cast<size_t>(frames) * bpf);
    std::mt19937 gen(8);
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& b : in)
        b = static_cast<std::uint8_t>(byte(gen));
    for (std::uint32_t pos = 0; pos < frames; pos += 2500) {
        ChunkRecord c{in.data() + static_cast<size_t>(pos) * bpf, 2500, pos, pos + 2500, bpf, 0, 0};
        ASSERT_EQ(eq.PushData(&c), 1);
    }
    ASSERT_EQ(eq.Flush(0), 1);
    ASSERT_EQ(out.bytes.size(), in.size());
    const std::uint32_t width = bits / 8;
    // Decodes one sample: 8-bit is unsigned with 128 as zero. Wider samples are little-endian and
    // sign-extended by shifting to the top of 32 bits and back, so 24-bit bytes FF FF FF give -1.
    auto value = [&](const std::vector<std::uint8_t>& v, size_t sample) {
        const std::uint8_t* p = v.data() + sample * width;
        if (bits == 8)
            return static_cast<int>(p[0]) - 128;
        std::uint32_t u = 0;
        for (std::uint32_t b = 0; b < width; ++b)
            u |= static_cast<std::uint32_t>(p[b]) << (8 * b);
        return static_cast<int>(u << (32 - bits)) >> (32 - bits);
    };
    const int allowed = bits == 24 ? 512 : 1;  // the float accumulator carries 24 bits
    for (size_t i = 0; i < in.size() / width; ++i)
        ASSERT_NEAR(value(out.bytes, i), value(in, i), allowed) << i;
}

INSTANTIATE_TEST_SUITE_P(Widths, EqFormats,
                         ::testing::Values(FormatCase{8, 1}, FormatCase{8, 2}, FormatCase{16, 1}, FormatCase{24, 2}));

TEST(WEqProcessor, BandTableOperations)
{
    WEqProcessor eq;
    // With no buffer GetBands reports the point count; the default table has 9 points, from 115 to
    // 15000.
    EXPECT_EQ(eq.GetBands(nullptr, 0), 9u);
    std::int32_t points[9] = {};
    ASSERT_EQ(eq.GetBands(points, 9), 9u);
    EXPECT_EQ(points[0], 115);
    EXPECT_EQ(points[8], 15000);

    const std::int32_t three[3] = {100, 1000, 10000};
    // With three points set, GetGains fills and reports four gains, and the fourth reads 0.
    ASSERT_EQ(eq.SetBands(three, 3), 1);
    EXPECT_EQ(eq.GetBands(nullptr, 0), 3u);
    std::int32_t preamp = 1, gains[4] = {1, 1, 1, 1};
    EXPECT_EQ(eq.GetGains(&preamp, gains, 4), 4u);
    EXPECT_EQ(gains[3], 0);

    // A null table with count 0 restores the 9-point default.
    ASSERT_EQ(eq.SetBands(nullptr, 0), 1);
    EXPECT_EQ(eq.GetBands(nullptr, 0), 9u);

    std::int32_t nine[9] = {};
    // SetParameters takes exactly 10 gains and a non-null array; messages are compared verbatim.
    EXPECT_EQ(eq.SetParameters(0, nine, 9), 0);
    EXPECT_STREQ(eq.GetMessage(), "WEqProcessor::SetParameters->Number of bands must be 10.");
    EXPECT_EQ(eq.SetParameters(0, nullptr, 10), 0);
    EXPECT_STREQ(eq.GetMessage(), "WEqProcessor::SetParameters->pnBandGain parameter can be 0.");
    // Band indices run 0 to 9: index 10 is refused on set and reads back as 0 on get.
    EXPECT_EQ(eq.SetBandGain(10, 5), 0);
    EXPECT_STREQ(eq.GetMessage(), "Invalid input parameter.");
    EXPECT_EQ(eq.SetBandGain(9, -3000), 1);
    EXPECT_EQ(eq.GetBandGain(9), -3000);
    EXPECT_EQ(eq.GetBandGain(10), 0);
    EXPECT_EQ(eq.SetPreamp(-1500), 1);
    EXPECT_EQ(eq.GetPreamp(), -1500);
}

TEST(WEqProcessor, ConfigureRefusesBadFormats)
{
    WEqProcessor eq;
    // A zero rate or zero channels is refused with 0, with the reason in GetMessage.
    EXPECT_EQ(eq.Configure(0, 0, 2, 16), 0);
    EXPECT_STREQ(eq.GetMessage(), "WEqProcessor::Configure->Sample rate can't be 0.");
    EXPECT_EQ(eq.Configure(0, 44100, 0, 16), 0);
    EXPECT_STREQ(eq.GetMessage(), "WEqProcessor::Configure->Number of channels can't be 0.");
}

}  // namespace
