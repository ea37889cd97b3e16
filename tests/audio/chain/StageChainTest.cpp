// The four processing stages linked in the player's order between the input
// and output stages.
#include "audio/chain/WCenterCutProcessor.h"
#include "audio/chain/WEchoProcessor.h"
#include "audio/chain/WEqProcessor.h"
#include "audio/chain/WSoundTouchProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Stages run in the player's order: input, tempo, equaliser, centre cut, echo, output.
struct Chain {
    Chain()
    {
        input.SetNext(&tempo);
        tempo.SetNext(&eq);
        eq.SetNext(&cut);
        cut.SetNext(&echo);
        echo.SetNext(&output);
    }
    // Only the four middle stages, the ones a test turns on.
    std::vector<WAudioProcessor*> Stages() { return {&tempo, &eq, &cut, &echo}; }

    // Pushes `frames` frames in chunks of 4096 and pulls everything after each.
    std::vector<std::int16_t> Play(std::vector<std::int16_t>& in, std::vector<ChunkRecord>* pulls = nullptr)
    {
        std::vector<std::int16_t> out;
        // Two interleaved samples per frame.
        const auto frames = static_cast<std::uint32_t>(in.size() / 2);
        auto pull = [&] {
            const std::uint32_t queued = output.GetQueuedFrames();
            if (!queued)
                return;
            std::vector<std::int16_t> buffer(2 * queued);
            // Asks for exactly what is queued, so a pull empties the output stage.
            ChunkRecord dst{buffer.data(), queued, 0, 0, 4, 0, 0};
            const std::uint32_t got = output.PullData(&dst);
            // Keeps only the frames actually returned, two samples each.
            out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * got);
            if (pulls)
                pulls->push_back(dst);
        };
        for (std::uint32_t pos = 0; pos < frames; pos += 4096) {
            // The last chunk holds whatever remains under 4096 frames.
            const std::uint32_t n = std::min(4096u, frames - pos);
            ChunkRecord c{in.data() + 2 * pos, n, pos, pos + n, 4, 0, 0};
            EXPECT_EQ(input.PushData(&c), 1);
            pull();
        }
        // Flush sent down the chain releases audio the stages still hold, and the final pull
        // collects it.
        EXPECT_EQ(input.Flush(1), 1);
        pull();
        return out;
    }

    WInputProcessor input;
    WSoundTouchProcessor tempo;
    WEqProcessor eq;
    WCenterCutProcessor cut;
    WEchoProcessor echo;
    WOutputProcessor output;
};

std::vector<std::int16_t> Music(std::uint32_t frames)
{
    std::vector<std::int16_t> v(2 * frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = i / 44100.0;
        // Both channels share the 330 Hz tone, a centre component, while each carries its own
        // higher tone, so the channels differ.
        v[2 * i] =
            static_cast<std::int16_t>(7000 * std::sin(2 * M_PI * 330 * t) + 2000 * std::sin(2 * M_PI * 2900 * t));
        v[2 * i + 1] =
            static_cast<std::int16_t>(7000 * std::sin(2 * M_PI * 330 * t) - 2000 * std::sin(2 * M_PI * 4100 * t));
    }
    return v;
}

// No stage is enabled, so the output must equal the input sample for sample, and the positions
// must cover 0 to 30000.
TEST(ProcessingChain, EveryStageOffHandsTheAudioThroughUnchanged)
{
    Chain chain;
    ASSERT_EQ(chain.input.Configure(1, 44100, 2, 16), 1);
    auto in = Music(30000);
    std::vector<ChunkRecord> pulls;
    EXPECT_EQ(chain.Play(in, &pulls), in);
    ASSERT_FALSE(pulls.empty());
    EXPECT_EQ(pulls.front().nStartPos, 0u);
    EXPECT_EQ(pulls.back().nEndPos, 30000u);
}

TEST(ProcessingChain, EveryStageOnGivesBackTheStreamLengthWithSteadyPositions)
{
    Chain chain;
    ASSERT_EQ(chain.input.Configure(1, 44100, 2, 16), 1);
    for (WAudioProcessor* stage : chain.Stages())
        ASSERT_EQ(stage->Enable(0, 1), 1);
    auto in = Music(80000);
    std::vector<ChunkRecord> pulls;
    const auto out = chain.Play(in, &pulls);
    // tempo at 100 %: SoundTouch gives back about what went in; the
    // equaliser and centre cut give back exactly what they were given
    EXPECT_NEAR(static_cast<double>(out.size()) / in.size(), 1.0, 0.02);
    std::uint32_t last = 0;
    // Each pull must be ordered and must not start before the previous one ended, even with the
    // latency of enabled stages.
    for (const auto& p : pulls) {
        EXPECT_LE(p.nStartPos, p.nEndPos);
        EXPECT_GE(p.nStartPos, last);
        last = p.nEndPos;
    }
    EXPECT_NEAR(static_cast<double>(last), 80000.0, 0.02 * 80000);
}

TEST(ProcessingChain, ZeroRateFailsAtTheFirstStageAndReportsToTheHead)
{
    Chain chain;
    // The tempo stage comes first, so it refuses and names itself. With 12 bits, the message left
    // at the head names the echo stage, the last one to report.
    EXPECT_EQ(chain.input.Configure(1, 0, 2, 16), 0);
    EXPECT_STREQ(chain.input.GetMessage(), "WSoundTouchProcessor::Configure->Sample rate can't be 0.");
    EXPECT_EQ(chain.input.Configure(1, 44100, 2, 12), 1);  // odd widths are reported and accepted
    EXPECT_STREQ(chain.input.GetMessage(), "WEchoProcessor::Configure->Bit per sample can't be 12.");
}

}  // namespace
