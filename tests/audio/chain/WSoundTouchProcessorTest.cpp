/*
 * Tests a stage that changes the rate, pitch and tempo of interleaved 16-bit stereo audio. The
 * stage feeds a RecordingStage that keeps every chunk it outputs. Each test pushes a synthetic
 * tone in chunks and flushes the stage. It then checks the recorded length, the frequency measured
 * from zero crossings, and the source-frame positions in each chunk header. Separate tests cover
 * bypass while disabled, held frames, switching off mid-stream, refused zero settings and a
 * refused channel count.
 */
#include "audio/chain/WSoundTouchProcessor.h"

#include "tests/audio/chain/RecordingStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kFrames = 2 * kRate;  // two seconds
// Frames per push, so a two-second signal goes in as 86 full chunks and a last chunk of 136
// frames.
constexpr std::uint32_t kChunk = 1024;

std::vector<std::int16_t> StereoTone(double hz, std::uint32_t frames)
{
    std::vector<std::int16_t> v(2 * frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Both channels carry the same sample, and an amplitude of 12000 stays well inside int16.
        // At 1000 Hz one cycle lasts about 44.1 frames.
        const auto s = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2 * M_PI * hz * i / kRate)));
        v[2 * i] = s;
        v[2 * i + 1] = s;
    }
    return v;
}

// Frequency of the left channel from upward zero crossings over the middle
// half of the signal (away from the start-up and the flush).
double MeasureHz(const std::vector<std::int16_t>& stereo)
{
    const size_t frames = stereo.size() / 2;
    // For 88200 frames this counts from frame 22050 up to 66150.
    const size_t from = frames / 4, to = 3 * frames / 4;
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        // Only even indices are read, so only the left channel counts; an upward crossing goes
        // from negative to zero or above.
        if (stereo[2 * (i - 1)] < 0 && stereo[2 * i] >= 0) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    // With fewer than two crossings there is no whole cycle to time, so 0 is returned.
    if (crossings < 2)
        return 0;
    // The crossings enclose crossings - 1 whole cycles over last - first frames. For example, 1000
    // cycles over 44100 frames gives 1000 Hz.
    return static_cast<double>(crossings - 1) * kRate / static_cast<double>(last - first);
}

struct Stage {
    Stage()
    {
        // The next stage is attached before Configure, so output produced from then on has
        // somewhere to go.
        st.SetNext(&tail);
        EXPECT_EQ(st.Configure(1, kRate, 2, 16), 1);
    }
    // Pushes the whole signal in chunks, then flushes.
    void Run(std::vector<std::int16_t> in)
    {
        const std::uint32_t frames = static_cast<std::uint32_t>(in.size() / 2);
        for (std::uint32_t pos = 0; pos < frames; pos += kChunk) {
            // The last argument is the chunk's start in source frames; the end position is the
            // start plus the frame count.
            ChunkRecord c = MakeChunk(in.data() + 2 * pos, std::min(kChunk, frames - pos), pos);
            ASSERT_EQ(st.PushData(&c), 1);
        }
        ASSERT_EQ(st.Flush(1), 1);
    }
    WSoundTouchProcessor st;
    RecordingStage tail;
};

struct ToneCase {
    const char* name;
    std::uint32_t rate, pitch, tempo;
    double expectHz;
    double expectLength;  // output frames over input frames
};

class ToneChange : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneChange, FrequencyAndLengthFollowTheSettings)
{
    const ToneCase& c = GetParam();
    Stage s;
    // Without this call the stage passes chunks through unchanged, as OffPassesChunksUnchanged
    // shows.
    ASSERT_EQ(s.st.Enable(0, 1), 1);
    ASSERT_EQ(s.st.SetRate(c.rate), 1);
    ASSERT_EQ(s.st.SetPitch(c.pitch), 1);
    ASSERT_EQ(s.st.Tempo(c.tempo), 1);
    s.Run(StereoTone(1000.0, kFrames));
    const auto out = s.tail.Samples();
    const double length = static_cast<double>(out.size() / 2) / kFrames;
    // Length may be off by 3 % and frequency by 1 %, leaving room for the stage's start-up and its
    // flushed tail.
    EXPECT_NEAR(length, c.expectLength, 0.03 * c.expectLength);
    EXPECT_NEAR(MeasureHz(out), c.expectHz, c.expectHz * 0.01);
    // positions keep counting source frames and only move forward
    std::uint32_t lastEnd = 0;
    for (const auto& chunk : s.tail.m_chunks) {
        EXPECT_LE(chunk.header.nStartPos, chunk.header.nEndPos);
        EXPECT_GE(chunk.header.nEndPos, lastEnd);
        lastEnd = chunk.header.nEndPos;
    }
    // The chunk before the flushed tail must already reach within 15 % of the input's end, so the
    // stage holds back only a bounded part of the stream.
    EXPECT_NEAR(static_cast<double>(s.tail.m_chunks[s.tail.m_chunks.size() - 2].header.nEndPos), kFrames,
                0.15 * kFrames);
}

// Pitch 200 doubles the frequency at the same length, and tempo 200 halves the length at the same
// frequency. Rate 200 does both, and tempo 80 stretches the length by 100 / 80 = 1.25.
INSTANTIATE_TEST_SUITE_P(Settings, ToneChange,
                         ::testing::Values(ToneCase{"PitchOctaveUp", 100, 200, 100, 2000.0, 1.0},
                                           ToneCase{"TempoDouble", 100, 100, 200, 1000.0, 0.5},
                                           ToneCase{"RateDouble", 200, 100, 100, 2000.0, 0.5},
                                           ToneCase{"TempoSlower", 100, 100, 80, 1000.0, 1.25}),
                         [](const ::testing::TestParamInfo<ToneCase>& info) { return std::string(info.param.name); });

// The end of a stream: every frame that went in comes out (the output is the
// input's length scaled by the tempo, within one chunk), and the last chunk,
// the flushed tail, ends at the stream's end.
class TempoTail : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(TempoTail, EveryFrameComesOutAndTheLastChunkEndsAtTheStreamEnd)
{
    const std::uint32_t tempo = GetParam();
    constexpr std::uint32_t kStream = 4 * kRate;
    // 176400 frames divide into exactly 80 pushes of 2205.
    constexpr std::uint32_t kPush = 2205;  // the player's chunk of 50 ms
    Stage s;
    ASSERT_EQ(s.st.Enable(0, 1), 1);
    ASSERT_EQ(s.st.Tempo(tempo), 1);
    auto in = StereoTone(440.0, kStream);
    for (std::uint32_t pos = 0; pos < kStream; pos += kPush) {
        ChunkRecord c = MakeChunk(in.data() + 2 * pos, std::min(kPush, kStream - pos), pos);
        ASSERT_EQ(s.st.PushData(&c), 1);
    }
    ASSERT_EQ(s.st.Flush(1), 1);
    ASSERT_FALSE(s.tail.m_chunks.empty());
    // For tempo 50, 176400 * 100 / 50 = 352800 output frames are expected, within one push.
    const double expected = static_cast<double>(kStream) * 100.0 / tempo;
    EXPECT_NEAR(static_cast<double>(s.tail.Frames()), expected, kPush);
    const ChunkRecord& last = s.tail.m_chunks.back().header;
    EXPECT_EQ(last.nEndPos, kStream);
    EXPECT_LT(last.nStartPos, last.nEndPos);
    // The flushed tail starts where the chunk before it ended, so the positions leave no gap.
    EXPECT_EQ(last.nStartPos, s.tail.m_chunks[s.tail.m_chunks.size() - 2].header.nEndPos);
}

INSTANTIATE_TEST_SUITE_P(Tempos, TempoTail, ::testing::Values(50u, 75u, 150u, 200u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                             return "Tempo" + std::to_string(info.param);
                         });

TEST(WSoundTouchProcessor, OffPassesChunksUnchanged)
{
    Stage s;
    auto in = StereoTone(440.0, 3000);
    ChunkRecord c = MakeChunk(in.data(), 3000, 500);
    ASSERT_EQ(s.st.PushData(&c), 1);
    ASSERT_EQ(s.tail.m_chunks.size(), 1u);
    EXPECT_EQ(s.tail.m_chunks[0].samples, in);
    EXPECT_EQ(s.tail.m_chunks[0].header.nStartPos, 500u);
    // Disabled, the chunk keeps its span: 3000 frames from 500 end at 3500.
    EXPECT_EQ(s.tail.m_chunks[0].header.nEndPos, 3500u);
}

TEST(WSoundTouchProcessor, FirstPushesAreSwallowedAndFlushGivesTheHeldFramesAtTheTempo)
{
    Stage s;
    s.st.Enable(0, 1);
    s.st.Tempo(150);
    auto in = StereoTone(1000.0, 256);
    ChunkRecord c = MakeChunk(in.data(), 256, 0);
    ASSERT_EQ(s.st.PushData(&c), 1);
    // All 256 frames are held inside the stage, so nothing reaches the recorder before the flush.
    EXPECT_TRUE(s.tail.m_chunks.empty());
    ASSERT_EQ(s.st.Flush(0), 1);
    ASSERT_EQ(s.tail.m_chunks.size(), 1u);
    // the tail stands for the held source frames: 256 of them at 150 %
    const auto& tail = s.tail.m_chunks[0].header;
    // 256 source frames at 150 % come out as about 170.7 frames.
    EXPECT_NEAR(static_cast<double>(tail.nFrames), 256.0 * 100 / 150, 1.0);
    EXPECT_LT(tail.nStartPos, tail.nEndPos);
    EXPECT_EQ(tail.nEndPos, 256u);
    // nothing is left behind for the next stream
    ASSERT_EQ(s.st.Flush(0), 1);
    EXPECT_EQ(s.tail.m_chunks.size(), 1u);
}

TEST(WSoundTouchProcessor, SwitchingOffMidStreamPassesTheHeldFramesThenContinuesUnprocessed)
{
    Stage s;
    s.st.Enable(0, 1);
    s.st.SetPitch(150);
    auto in = StereoTone(1000.0, 20000);
    for (std::uint32_t pos = 0; pos < 10000; pos += 1000) {
        ChunkRecord c = MakeChunk(in.data() + 2 * pos, 1000, pos);
        ASSERT_EQ(s.st.PushData(&c), 1);
    }
    const size_t before = s.tail.m_chunks.size();
    // Switching off emits the held frames at once, before any further push.
    ASSERT_EQ(s.st.Enable(0, 0), 1);
    ASSERT_EQ(s.tail.m_chunks.size(), before + 1);  // the held frames as one chunk
    ChunkRecord c = MakeChunk(in.data() + 2 * 10000, 1000, 10000);
    ASSERT_EQ(s.st.PushData(&c), 1);
    const auto& last = s.tail.m_chunks.back();
    EXPECT_EQ(last.header.nStartPos, 10000u);
    // Frames 10000 to 10999 are interleaved samples 20000 to 21999, so the chunk is compared with
    // the raw input.
    EXPECT_EQ(std::vector<std::int16_t>(in.begin() + 20000, in.begin() + 22000), last.samples);
}

TEST(WSoundTouchProcessor, ZeroPercentIsRefusedAndKeepsTheValue)
{
    WSoundTouchProcessor st;
    // A nonzero rate other than the default makes a kept value visible after the refused call.
    st.SetRate(120);
    struct Case {
        int (WSoundTouchProcessor::*set)(std::uint32_t);
        std::uint32_t (WSoundTouchProcessor::*get)() const;
        const char* message;
    } cases[] = {
        {&WSoundTouchProcessor::SetRate, &WSoundTouchProcessor::GetRate,
         "WSoundTouchProcessor::SetPitch->Rate parameter can't be 0."},
        {&WSoundTouchProcessor::SetPitch, &WSoundTouchProcessor::GetPitch,
         "WSoundTouchProcessor::SetPitch->Pitch parameter can't be 0."},
        {&WSoundTouchProcessor::Tempo, &WSoundTouchProcessor::GetTempo,
         "WSoundTouchProcessor::Tempo->Rate parameter can't be 0."},
    };
    for (const auto& c : cases) {
        const auto before = (st.*c.get)();
        // A return of 0 means refused. The message is read back, and the getter must still report
        // the earlier value.
        EXPECT_EQ((st.*c.set)(0), 0);
        EXPECT_STREQ(st.GetMessage(), c.message);
        EXPECT_EQ((st.*c.get)(), before);
    }
    EXPECT_EQ(st.GetRate(), 120u);
}

TEST(WSoundTouchProcessor, ConfigureRefusesBadChannelCountsBeforeTheLibrarySeesThem)
{
    WSoundTouchProcessor st;
    char report[128] = {};
    st.SetReportBuffer(report);
    st.Enable(0, 1);
    // Three channels make Configure return 0, and the message text lands in the buffer given to
    // SetReportBuffer.
    EXPECT_EQ(st.Configure(0, 44100, 3, 16), 0);
    EXPECT_STREQ(report, "WSoundTouchProcessor::Configure->Nuber of channels can't be 3.");
}

}  // namespace
