/*
 * Checks the echo stage sample for sample against ReferenceEcho, a plain model that keeps the
 * whole input history and computes each output from its definition. EchoFixture feeds the same
 * random noise chunk to both. It expects the stage to emit that chunk within the same push with
 * unchanged positions, and compares the samples exactly. The reference must be told of every
 * SetParameters, Clear and Enable change the stage sees, in the same order. At kRate 1000 each
 * delay in milliseconds is a frame count, so delays map directly onto history indices.
 */
#include "audio/chain/WEchoProcessor.h"

#include "tests/audio/chain/RecordingStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// At 1000 Hz one millisecond is one frame, so delays read as frame counts.
constexpr std::uint32_t kRate = 1000;

// The echo written the plain way: the whole history kept, each sample
// computed from its definition. History the stage cannot have (before a
// Clear, before the line was sized, while off) counts as silence.
class ReferenceEcho {
public:
    explicit ReferenceEcho(int channels) : m_channels(channels) {}

    void SetTaps(std::vector<EchoEffect> taps) { m_taps = std::move(taps); }
    // Makes all history so far unreachable and sizes the line to zero, so the next Process treats
    // the line as newly sized.
    void Forget()
    {
        m_validFrom = m_history.size();
        m_lineDelay = 0;
    }
    void Disable() { Forget(); }
    // Unlike Forget, keeps the line length, so a later longer delay still loses history older than
    // the old line.
    void Clear() { m_validFrom = m_history.size(); }

    // Returns the echoed block and appends the input to the history; delays are turned from frames
    // into interleaved sample offsets by multiplying by the channel count.
    std::vector<std::int16_t> Process(const std::vector<std::int16_t>& in)
    {
        size_t longest = 0;
        for (const auto& t : m_taps)
            longest = std::max({longest, static_cast<size_t>(t.nDelayLeft), static_cast<size_t>(t.nDelayRight)});
        longest *= m_channels;
        // Only a longer line changes anything: history older than the old line length is marked
        // lost. For example, with a 500-sample line and 3000 samples of history, a new 800-sample
        // line moves m_validFrom to at least 2500.
        if (longest > m_lineDelay) {
            // the line grows keeping only the history it had
            m_validFrom = std::max(m_validFrom, m_history.size() - std::min(m_history.size(), m_lineDelay));
            m_lineDelay = longest;
        }
        const size_t base = m_history.size();
        m_history.insert(m_history.end(), in.begin(), in.end());
        std::vector<std::int16_t> out(in.size());
        for (size_t j = 0; j < in.size(); ++j) {
            const bool right = m_channels == 2 && (j & 1);
            const size_t g = base + j;
            long long y = 0;
            for (const auto& t : m_taps) {
                const size_t d = static_cast<size_t>(right ? t.nDelayRight : t.nDelayLeft) * m_channels;
                // A delay reaching before the stream start or before m_validFrom reads as silence.
                const long long delayed = (g >= d && g - d >= m_validFrom) ? m_history[g - d] : 0;
                const long long src = right ? t.nSourceRight : t.nSourceLeft;
                const long long echo = right ? t.nEchoRight : t.nEchoLeft;
                // Each term is divided by 100 separately, truncating toward zero: 1001 * 70 / 100
                // = 700 and -1001 * 30 / 100 = -300. Terms from all taps are summed before
                // clamping.
                y += (in[j] * src) / 100 + (delayed * echo) / 100;
            }
            out[j] = static_cast<std::int16_t>(std::clamp(y, -32768LL, 32767LL));
        }
        return out;
    }

private:
    int m_channels;
    // Fields are left delay, source and echo, then the same for right: a 1000 ms delay, 70% source
    // and 30% echo, the stage's default tap.
    std::vector<EchoEffect> m_taps{{1000, 70, 30, 1000, 70, 30}};
    std::vector<std::int16_t> m_history;
    size_t m_validFrom = 0;
    size_t m_lineDelay = 0;
};

std::vector<std::int16_t> Noise(size_t samples, std::mt19937& gen)
{
    std::uniform_int_distribution<int> dist(-32768, 32767);
    std::vector<std::int16_t> v(samples);
    for (auto& s : v)
        s = static_cast<std::int16_t>(dist(gen));
    return v;
}

struct EchoFixture {
    explicit EchoFixture(int channels) : channels(channels), reference(channels)
    {
        echo.SetNext(&tail);
        EXPECT_EQ(echo.Configure(1, kRate, channels, 16), 1);
        EXPECT_EQ(echo.Enable(0, 1), 1);
    }

    // Pushes one chunk of random frames and checks it against the reference.
    void PushAndCheck(std::uint32_t frames, std::mt19937& gen, bool on = true)
    {
        auto in = Noise(static_cast<size_t>(frames) * channels, gen);
        // When off, the stage must pass the chunk unchanged and the reference is not fed, matching
        // a stage that keeps no history while off.
        const auto expected = on ? reference.Process(in) : in;
        ChunkRecord chunk = MakeChunk(in.data(), frames, position, channels);
        ASSERT_EQ(echo.PushData(&chunk), 1);
        // The stage has no latency: each push must produce a chunk with the same frame count and
        // positions as its input.
        ASSERT_FALSE(tail.m_chunks.empty());
        const auto& got = tail.m_chunks.back();
        EXPECT_EQ(got.header.nFrames, frames);
        EXPECT_EQ(got.header.nStartPos, position);
        EXPECT_EQ(got.header.nEndPos, position + frames);
        ASSERT_EQ(got.samples, expected) << "chunk at " << position;
        position += frames;
    }

    int channels;
    WEchoProcessor echo;
    RecordingStage tail;
    ReferenceEcho reference;
    std::uint32_t position = 0;
};

struct EchoCase {
    const char* name;
    int channels;
    std::vector<EchoEffect> taps;  // empty: the default tap
};

class EchoBitExact : public ::testing::TestWithParam<EchoCase> {};

TEST_P(EchoBitExact, MatchesTheReferenceWithRandomChunkSizes)
{
    const EchoCase& c = GetParam();
    std::mt19937 gen(42);
    std::uniform_int_distribution<std::uint32_t> size(1, 1700);
    EchoFixture f(c.channels);
    if (!c.taps.empty()) {
        ASSERT_EQ(f.echo.SetParameters(c.taps.data(), static_cast<std::uint32_t>(c.taps.size())), 1);
        f.reference.SetTaps(c.taps);
    }
    // 40 chunks of 1 to 1700 frames, about 34000 frames on average, so chunks straddle the
    // 1000-frame default delay many times.
    for (int i = 0; i < 40; ++i)
        f.PushAndCheck(size(gen), gen);
}

// LoudTapsClamp drives sums past the int16 range so the clamp is compared exactly, and
// MonoThreeTaps leaves the right-channel fields zero because mono reads only the left ones.
INSTANTIATE_TEST_SUITE_P(
    Taps, EchoBitExact,
    ::testing::Values(EchoCase{"DefaultStereo", 2, {}}, EchoCase{"DefaultMono", 1, {}},
                      EchoCase{"TwoTapsHalfEach", 2, {{100, 50, 50, 100, 50, 50}, {200, 50, 50, 200, 50, 50}}},
                      EchoCase{"DifferentChannelDelays", 2, {{7, 100, 80, 1300, 60, -40}}},
                      EchoCase{"LoudTapsClamp", 2, {{3, 150, 120, 5, 90, 200}, {0, 60, 60, 2000, 0, 100}}},
                      EchoCase{
                          "MonoThreeTaps", 1, {{1, 30, 30, 0, 0, 0}, {50, 30, 30, 0, 0, 0}, {999, 30, 30, 0, 0, 0}}}),
    [](const ::testing::TestParamInfo<EchoCase>& info) { return std::string(info.param.name); });

TEST(WEchoProcessor, ChangingTheDelayKeepsTheNewestHistory)
{
    std::mt19937 gen(7);
    std::uniform_int_distribution<std::uint32_t> size(1, 900);
    EchoFixture f(2);
    // Delays shrink, grow past every earlier length, then diverge per channel, so the line must
    // keep exactly its newest history, which the reference tracks through m_validFrom.
    const std::vector<std::vector<EchoEffect>> settings = {
        {{800, 70, 30, 500, 70, 30}},
        {{120, 70, 30, 60, 70, 30}},     // shorter: the line keeps its size
        {{1500, 70, 30, 1400, 70, 30}},  // longer than ever: grows, newest history kept
        {{300, 50, 50, 2500, 50, 50}},
    };
    for (const auto& taps : settings) {
        ASSERT_EQ(f.echo.SetParameters(taps.data(), 1), 1);
        f.reference.SetTaps(taps);
        for (int i = 0; i < 12; ++i)
            f.PushAndCheck(size(gen), gen);
    }
}

TEST(WEchoProcessor, ClearAndSwitchingSilenceTheHistory)
{
    std::mt19937 gen(9);
    EchoFixture f(2);
    const std::vector<EchoEffect> taps = {{200, 60, 40, 300, 60, 40}};
    f.echo.SetParameters(taps.data(), 1);
    f.reference.SetTaps(taps);
    for (std::uint32_t frames : {500u, 333u, 640u})
        f.PushAndCheck(frames, gen);
    // After Clear, echoes may only reach samples pushed since then; switching off and on again
    // likewise forgets everything before the switch.
    ASSERT_EQ(f.echo.Clear(0), 1);
    f.reference.Clear();
    for (std::uint32_t frames : {50u, 700u, 1200u})  // a bigger block after Clear freed the output buffer
        f.PushAndCheck(frames, gen);
    ASSERT_EQ(f.echo.Enable(0, 0), 1);
    f.reference.Disable();
    f.PushAndCheck(400, gen, false);  // off: unchanged
    ASSERT_EQ(f.echo.Enable(0, 1), 1);
    for (std::uint32_t frames : {10u, 900u, 256u})
        f.PushAndCheck(frames, gen);
}

TEST(WEchoProcessor, DefaultTapAt44100IsSeventyPercentPlusThirtyPercentOneSecondEarlier)
{
    WEchoProcessor echo;
    RecordingStage tail;
    echo.SetNext(&tail);
    echo.Configure(1, 44100, 2, 16);
    echo.Enable(0, 1);
    std::vector<std::int16_t> in(2 * 50000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<std::int16_t>((i * 7919) % 20000 - 10000);
    ChunkRecord chunk = MakeChunk(in.data(), 50000, 0);
    ASSERT_EQ(echo.PushData(&chunk), 1);
    const auto out = tail.Samples();
    // One second at 44100 Hz is 44100 frames, or 88200 interleaved samples: 88199 is the last
    // sample without echo and 88200 the first with one.
    for (size_t i : {size_t{0}, size_t{1}, size_t{88199}, size_t{88200}, size_t{88201}, size_t{99999}}) {
        const int delayed = i >= 88200 ? in[i - 88200] : 0;
        EXPECT_EQ(out[i], in[i] * 70 / 100 + delayed * 30 / 100) << i;
    }
}

TEST(WEchoProcessor, ZeroDelaysPassTheAudioUnchanged)
{
    EchoFixture f(2);
    const EchoEffect tap{0, 10, 10, 0, 10, 10};
    f.echo.SetParameters(&tap, 1);
    std::mt19937 gen(3);
    // Taps whose delays are all zero leave the audio untouched even though the stage is enabled,
    // instead of scaling it by 10% + 10%.
    f.PushAndCheck(500, gen, false);
}

TEST(WEchoProcessor, TapsSetBeforeTheFormatKeepMillisecondsUntilConverted)
{
    WEchoProcessor echo;
    RecordingStage tail;
    echo.SetNext(&tail);
    const EchoEffect tap{10, 100, 100, 20, 100, 100};
    ASSERT_EQ(echo.SetParameters(&tap, 1), 1);
    EchoEffect back{};
    ASSERT_EQ(echo.GetParameters(&back, 1), 1u);
    EXPECT_EQ(back.nDelayLeft, 10);
    EXPECT_EQ(back.nDelayRight, 20);
    echo.Enable(0, 1);                // no format yet
    // At rate 1000, 10 and 20 ms become 10 and 20 frames, so the left impulse echoes at frame 10
    // and the right at frame 20, each at full strength because echo is 100%.
    echo.Configure(0, kRate, 2, 16);  // converts now: 10 and 20 frames
    std::vector<std::int16_t> in(2 * 30, 0);
    in[0] = 1000;  // left impulse
    in[1] = 2000;  // right impulse
    ChunkRecord chunk = MakeChunk(in.data(), 30, 0);
    ASSERT_EQ(echo.PushData(&chunk), 1);
    const auto out = tail.Samples();
    EXPECT_EQ(out[2 * 10], 1000);
    EXPECT_EQ(out[2 * 20 + 1], 2000);
    ASSERT_EQ(echo.GetParameters(&back, 1), 1u);
    EXPECT_EQ(back.nDelayLeft, 10);  // still in ms
}

TEST(WEchoProcessor, SetParametersRefusesBadInputAndKeepsTheTaps)
{
    WEchoProcessor echo;
    const EchoEffect bad{-1, 50, 50, 100, 50, 50};
    struct Case {
        const EchoEffect* taps;
        std::uint32_t count;
        const char* message;
    } cases[] = {
        {nullptr, 0, "WEchoProcessor::SetParameters->Number of effects can't be 0."},
        {&bad, 0, "WEchoProcessor::SetParameters->Number of effects can't be 0."},
        {nullptr, 1, "WEchoProcessor::SetParameters->pEchoEffect parameter san't be 0."},
        {&bad, 1, "WEchoProcessor::SetParameters->Delay can't be negative."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(echo.SetParameters(c.taps, c.count), 0);
        EXPECT_STREQ(echo.GetMessage(), c.message);
        EchoEffect back{};
        // A refused call keeps the default single tap: GetParameters reports the tap count 1
        // whether it gets no buffer or room for five.
        EXPECT_EQ(echo.GetParameters(nullptr, 0), 1u);
        EXPECT_EQ(echo.GetParameters(&back, 5), 1u);
        EXPECT_EQ(back.nDelayLeft, 1000);
        EXPECT_EQ(back.nSourceLeft, 70);
        EXPECT_EQ(back.nEchoRight, 30);
    }
}

TEST(WEchoProcessor, ConfigureRefusesBadFormatsWithItsSpelling)
{
    WEchoProcessor echo;
    EXPECT_EQ(echo.Configure(0, 0, 2, 16), 0);
    EXPECT_STREQ(echo.GetMessage(), "WEchoProcessor::Configure->Sample rate can't be 0.");
    EXPECT_EQ(echo.Configure(0, 44100, 3, 16), 0);
    EXPECT_STREQ(echo.GetMessage(), "WEchoProcessor::Configure->Nuber of channels can't be 3.");
}

TEST(WEchoProcessor, FlushAddsNothing)
{
    EchoFixture f(2);
    std::mt19937 gen(1);
    f.PushAndCheck(2000, gen);
    const auto before = f.tail.m_chunks.size();
    // Output leaves with each push, so Flush only forwards the flush to the tail (m_flushes
    // becomes 1) and adds no chunk.
    EXPECT_EQ(f.echo.Flush(1), 1);
    EXPECT_EQ(f.tail.m_chunks.size(), before);
    EXPECT_EQ(f.tail.m_flushes, 1);
}

}  // namespace
