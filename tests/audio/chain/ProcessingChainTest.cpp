/*
 * Checks the base chain of processing stages: an input stage at the head, stages linked by
 * SetNext, and an output stage that queues pushed chunks until they are pulled.
 * FormatCheckingStage shows how a stage checks and stores the format, then hands each call to the
 * next stage, so Configure, Enable, Clear and Flush started at the head travel the whole chain.
 * The tests check that pulls carry frame positions out of the queue, that a refused format stops
 * the chain, that messages from any stage reach the head, and the clamping in LatencyShift.
 */
#include "audio/chain/WAudioProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

// A stage that only checks the format with its own messages and forwards.
class FormatCheckingStage : public WAudioProcessor {
public:
    int PushData(ChunkRecord* chunk) override { return PassOn(chunk, "WTestProcessor", "PushData"); }
    // Stores the format first and forwards only on success, so a refusal here keeps every later
    // stage unconfigured.
    int Configure(int broadcast, std::uint32_t rate, std::uint32_t channels, std::uint32_t bits) override
    {
        // Counted before the format check, so a test can see that the call reached this stage even
        // when the stage refused it.
        ++configured;
        if (!CheckAndStoreFormat("WTestProcessor", "Number", rate, channels, bits))
            return 0;
        return Forward(broadcast, 1, [&](WAudioProcessor* n) { return n->Configure(broadcast, rate, channels, bits); });
    }
    int Enable(int broadcast, int on) override
    {
        fEnabled = on;
        return Forward(broadcast, 1, [&](WAudioProcessor* n) { return n->Enable(broadcast, on); });
    }
    int Clear(int broadcast) override
    {
        queue.Clear();
        return Forward(broadcast, 1, [&](WAudioProcessor* n) { return n->Clear(broadcast); });
    }
    int Flush(int broadcast) override
    {
        // Reported from deep in the chain, yet the test reads this text from the head, so messages
        // travel upward.
        Report("WTestProcessor::Flush->Flushed %u.", 7u);
        return Forward(broadcast, 1, [&](WAudioProcessor* n) { return n->Flush(broadcast); });
    }
    std::uint32_t BytesPerFrame() const { return nBytesPerFrame; }
    using WAudioProcessor::LatencyShift;
    int configured = 0;
};

// Linked as head, a, b, tail, so a call started at the head passes through both checking stages
// before it reaches the output queue.
struct Chain {
    WInputProcessor head;
    FormatCheckingStage a, b;
    WOutputProcessor tail;
    Chain()
    {
        head.SetNext(&a);
        a.SetNext(&b);
        b.SetNext(&tail);
    }
};

// Holds n consecutive values from first, so order and split points are easy to see: Ramp(100, 50)
// holds 100 to 149.
std::vector<std::uint32_t> Ramp(std::uint32_t first, std::uint32_t n)
{
    std::vector<std::uint32_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

ChunkRecord MakeChunk(std::vector<std::uint32_t>& frames, std::uint32_t start, std::uint32_t end)
{
    // Four bytes per frame, one uint32 holding two 16-bit samples; the last two fields are left at
    // zero.
    return ChunkRecord{frames.data(), static_cast<std::uint32_t>(frames.size()), start, end, 4, 0, 0};
}

}  // namespace

TEST(ProcessingChain, PassesChunksUnchangedWithTheirPositions)
{
    Chain c;
    ASSERT_EQ(c.head.Configure(1, 44100, 2, 16), 1);
    auto frames = Ramp(100, 50);
    ChunkRecord in = MakeChunk(frames, 1000, 1050);
    ASSERT_EQ(c.head.PushData(&in), 1);
    // Overwriting the source after the push shows that the pulled frames come from a copy held by
    // the chain.
    frames.assign(50, 0);  // the chain keeps its own copy

    std::vector<std::uint32_t> out(50);
    ChunkRecord pull{out.data(), 50, 0, 0, 4, 0, 0};
    ASSERT_EQ(c.tail.PullData(&pull), 50u);
    EXPECT_EQ(out, Ramp(100, 50));
    EXPECT_EQ(pull.nStartPos, 1000u);
    EXPECT_EQ(pull.nEndPos, 1050u);
}

// A partial pull ends at the split position. Forward, 1000 + 30 = 1030; reverse, the count runs
// down, so 1100 − 30 = 1070.
TEST(ProcessingChain, PartialPullsSplitPositionsForwardAndReverse)
{
    struct Case {
        std::uint32_t start, end, first, split;
    } cases[] = {
        {1000, 1100, 30, 1030},
        {1100, 1000, 30, 1070},  // reverse play counts down
    };
    for (const auto& k : cases) {
        WOutputProcessor tail;
        tail.Configure(0, 44100, 2, 16);
        auto frames = Ramp(0, 100);
        ChunkRecord in = MakeChunk(frames, k.start, k.end);
        tail.PushData(&in);
        std::vector<std::uint32_t> out(100);
        ChunkRecord pull{out.data(), k.first, 0, 0, 4, 0, 0};
        ASSERT_EQ(tail.PullData(&pull), k.first);
        EXPECT_EQ(pull.nStartPos, k.start);
        EXPECT_EQ(pull.nEndPos, k.split);
        // Asks for 100 frames, but only 70 remain, so 70 come back, and the first is frame 30 of
        // the ramp.
        pull = {out.data(), 100, 0, 0, 4, 0, 0};
        ASSERT_EQ(tail.PullData(&pull), 100 - k.first);
        EXPECT_EQ(pull.nStartPos, k.split);
        EXPECT_EQ(pull.nEndPos, k.end);
        EXPECT_EQ(out[0], k.first);
    }
}

TEST(ProcessingChain, PullSpanningChunksTakesFirstStartAndLastEnd)
{
    WOutputProcessor tail;
    auto a = Ramp(0, 10), b = Ramp(10, 10), c = Ramp(20, 10);
    ChunkRecord ca = MakeChunk(a, 0, 10), cb = MakeChunk(b, 10, 20), cc = MakeChunk(c, 20, 30);
    tail.PushData(&ca);
    tail.PushData(&cb);
    tail.PushData(&cc);
    std::vector<std::uint32_t> out(25);
    ChunkRecord pull{out.data(), 25, 0, 0, 4, 0, 0};
    // 25 frames take all of the first two chunks and 5 of the third. The start comes from the
    // first chunk (0) and the end from the split in the third (20 + 5).
    ASSERT_EQ(tail.PullData(&pull), 25u);
    EXPECT_EQ(pull.nStartPos, 0u);
    EXPECT_EQ(pull.nEndPos, 25u);
    EXPECT_EQ(out, Ramp(0, 25));
    EXPECT_EQ(tail.GetQueuedFrames(), 5u);
    tail.Clear(1);
    EXPECT_EQ(tail.GetQueuedFrames(), 0u);
}

TEST(ProcessingChain, ConfigureStopsAtTheFirstStageThatRefuses)
{
    Chain c;
    EXPECT_EQ(c.head.Configure(1, 0, 2, 16), 0);
    EXPECT_EQ(c.a.configured, 1);
    EXPECT_EQ(c.b.configured, 0);
    EXPECT_STREQ(c.head.GetMessage(), "WTestProcessor::Configure->Sample rate can't be 0.");

    Chain d;
    EXPECT_EQ(d.head.Configure(1, 44100, 3, 16), 0);
    EXPECT_STREQ(d.head.GetMessage(), "WTestProcessor::Configure->Number of channels can't be 3.");

    Chain e;
    // 12 bits is reported but accepted, and b still stores 2 bytes per frame.
    EXPECT_EQ(e.head.Configure(1, 44100, 2, 12), 1);  // reported, then accepted
    EXPECT_EQ(e.b.configured, 1);
    EXPECT_EQ(e.b.BytesPerFrame(), 2u);
    EXPECT_STREQ(e.head.GetMessage(), "WTestProcessor::Configure->Bit per sample can't be 12.");
}

TEST(ProcessingChain, MessagesFromDownTheChainLandInTheHead)
{
    Chain c;
    c.head.Flush(1);
    EXPECT_STREQ(c.head.GetMessage(), "WTestProcessor::Flush->Flushed 7.");
    char report[128] = {};
    // Later messages are also written into this caller-owned buffer.
    c.head.SetReportBuffer(report);
    c.head.Configure(1, 0, 2, 16);
    EXPECT_STREQ(report, "WTestProcessor::Configure->Sample rate can't be 0.");
}

TEST(ProcessingChain, BaseOperationsSayNotImplemented)
{
    struct Bare : WAudioProcessor {
    } bare;
    EXPECT_EQ(bare.Flush(0), 0);
    EXPECT_STREQ(bare.GetMessage(), "WAudioEffect::Flush->Not implemented in this class.");
    EXPECT_EQ(bare.Clear(0), 0);
    EXPECT_STREQ(bare.GetMessage(), "WAudioEffect::Clear->Not implemented in this class.");
    EXPECT_EQ(bare.Enable(0, 1), 0);
    EXPECT_STREQ(bare.GetMessage(), "WAudioEffect::Enable->Not implemented in this class.");
    WInputProcessor lonely;
    ChunkRecord chunk{};
    // An input stage with no next stage refuses the push.
    EXPECT_EQ(lonely.PushData(&chunk), 0);
    EXPECT_EQ(lonely.Command(1, 2, 3), 1);
}

TEST(ProcessingChain, LatencyShiftNeverGoesBelowZeroAndNeverInvertsForwardChunks)
{
    struct Case {
        std::uint32_t start, end, before, after, wantStart, wantEnd;
    } cases[] = {
        {1000, 1100, 64, 64, 936, 1036},   // steady state
        {0, 100, 0, 64, 0, 36},            // stream start: nothing held before the push
        {0, 30, 0, 64, 0, 0},              // short first chunk: clamped, not start > end
        {1100, 1000, 64, 64, 1164, 1064},  // reverse play shifts up
    };
    for (const auto& k : cases) {
        ChunkRecord c{nullptr, 0, k.start, k.end, 4, 0, 0};
        FormatCheckingStage::LatencyShift(&c, k.before, k.after);
        EXPECT_EQ(c.nStartPos, k.wantStart) << k.start << ".." << k.end;
        EXPECT_EQ(c.nEndPos, k.wantEnd) << k.start << ".." << k.end;
    }
}
