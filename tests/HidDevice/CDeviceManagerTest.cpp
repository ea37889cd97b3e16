#include "HidDevice/CDeviceManager.h"
#include "HidDevice/CParameterController.h"
#include "HidDevice/Device/CHidDeviceBuilder.h"
#include "HidDevice/EffectFrames.h"
#include "HidTestSupport.h"
#include "platform/sim/SimHidBackend.h"
#include "tests/support/ThreadState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

using platform::sim::CardFault;
using platform::sim::SimulatedCard;

namespace {

constexpr WORD kVendor = SimulatedCard::kDefaultVendorId;
constexpr WORD kProduct = SimulatedCard::kDefaultProductId;

class CountingProtocol final : public CProtocol {
public:
    void OnRecvData(const BYTE*) override { ++unsolicited; }
    void OnDeviceOpened(ICommDeviceMgmt*) override { ++opened; }
    int OnDeviceClosed() override
    {
        ++closed;
        return 0;
    }
    std::atomic<int> unsolicited{0};
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};
};

// The card plugged in at one path, opened through the builder. The card is
// prompt: what it answers at once is in before a request's wait starts, so
// no outcome hangs on the machine's load within a 100 ms attempt.
struct ManagerFixture : ::testing::Test {
    ManagerFixture()
    {
        card.SetPromptReplies(true);
        backend.AddDevice({"/dev/hidraw0", kVendor, kProduct}, &card);
        EXPECT_TRUE(builder.Init(&protocol));
        EXPECT_EQ(builder.EnumerateDevices(kVendor, kProduct), 1);
        EXPECT_TRUE(builder.OpenFirstDevice());
        manager = builder.GetManager();
        card.ClearReceived();
    }

    DeviceFrame ChunkFrame(WORD index)
    {
        DeviceFrame frame;
        frame.bytes[0] = CMD_LOAD_CHUNK;
        frame.SetSequence(index);
        for (int i = 4; i < 36; ++i)
            frame.bytes[i] = static_cast<BYTE>(index + i);
        return frame;
    }

    BOOL SendChunk(WORD index, int attempts = 3, DWORD ms = 100)
    {
        DeviceFrame frame = ChunkFrame(index);
        DeviceFrame reply;
        return manager->SendAndReceive(frame.bytes, reply.bytes, attempts, ms);
    }

    // Sends chunk `index` on a thread of its own; the card has seen its
    // first write when this returns. The result is read with Join.
    void StartChunk(WORD index, int attempts = 3, DWORD ms = 100)
    {
        const std::size_t seen = card.ReceivedCount();
        m_sender = std::thread([this, index, attempts, ms] { m_result = SendChunk(index, attempts, ms); });
        EXPECT_TRUE(card.WaitForReceived(seen + 1, 10000));
    }
    BOOL JoinChunk()
    {
        m_sender.join();
        return m_result;
    }
    // Polls until `done` holds; false only when it does not after 10 s,
    // which is a failure, never a pace.
    template <class Predicate>
    static bool WaitUntil(Predicate done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    static int CountLines(const hidtest::LogCapture& log, const std::string& prefix)
    {
        int count = 0;
        for (const std::string& line : log.Lines())
            count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }
    // Waits for the log line that starts with `prefix`; false after 10 s.
    static bool WaitForLine(const hidtest::LogCapture& log, const std::string& prefix)
    {
        return WaitUntil([&] { return CountLines(log, prefix) > 0; });
    }
    // Replies with this code and sequence number the host read and took for
    // no request: dropped as late or as possibly another write's, or handed
    // to OnRecvData (a reply no owed write can take).
    int StrayReplies(const hidtest::LogCapture& log, const std::string& codeAndSequence) const
    {
        int count = protocol.unsolicited;
        for (const std::string& line : log.Lines())
            count += line.find("dropped. " + codeAndSequence) != std::string::npos ? 1 : 0;
        return count;
    }
    // Waits until `count` such replies more than `before` were read; false after 10 s.
    bool WaitForStrayReplies(const hidtest::LogCapture& log, const std::string& codeAndSequence, int count,
                             int before = 0) const
    {
        return WaitUntil([&] { return StrayReplies(log, codeAndSequence) >= before + count; });
    }

    SimulatedCard card;
    platform::sim::SimHidBackend backend;
    CountingProtocol protocol;
    CHidDeviceBuilder builder{backend};
    ICommDeviceMgmt* manager = nullptr;

private:
    std::thread m_sender;
    std::atomic<BOOL> m_result{FALSE};
};

}  // namespace

TEST_F(ManagerFixture, EffectOf100000BytesArrivesByteExact)
{
    std::vector<BYTE> data(100000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<BYTE>((i * 131) ^ (i >> 8));
    DWORD started = 0, lastProgress = 0;
    int progressCalls = 0;
    ASSERT_TRUE(SendEffectToDevice(
        manager, data.data(), static_cast<DWORD>(data.size()), 2, [&](DWORD total) { started = total; },
        [&](DWORD sent) {
            lastProgress = sent;
            ++progressCalls;
        }));
    EXPECT_EQ(started, 100000u);
    EXPECT_EQ(lastProgress, 100000u);
    EXPECT_EQ(progressCalls, 3125);

    const auto received = card.Received();
    ASSERT_EQ(received.size(), 3126u);
    // Expected frames, written out here byte by byte.
    std::vector<BYTE> header(40, 0);
    header[0] = 0x92;
    header[4] = 2;
    header[5] = 3125 & 0xFF;
    header[6] = 3125 >> 8;
    header[7] = 34464 & 0xFF;
    header[8] = 34464 >> 8;
    header[39] = SimulatedCard::Crc(header.data(), 39);
    EXPECT_EQ(received[0].bytes, header);
    for (std::size_t chunk = 0; chunk < 3125; ++chunk) {
        std::vector<BYTE> expected(40, 0);
        expected[0] = 0x94;
        expected[1] = static_cast<BYTE>(chunk & 0xFF);
        expected[2] = static_cast<BYTE>(chunk >> 8);
        std::memcpy(expected.data() + 4, data.data() + chunk * 32, 32);
        expected[39] = SimulatedCard::Crc(expected.data(), 39);
        ASSERT_EQ(received[chunk + 1].bytes, expected) << "chunk " << chunk;
        ASSERT_TRUE(received[chunk + 1].valid) << received[chunk + 1].problem;
    }
    EXPECT_EQ(card.InvalidCount(), 0u);
}

TEST_F(ManagerFixture, EveryFaultEndsInFalseAfterItsAttempts)
{
    const struct {
        CardFault fault;
        const char* line;  // the checker's line, logged once per attempt
        std::size_t framesSeen;
    } cases[] = {
        {CardFault::BadCrc, nullptr, 3},
        {CardFault::BadStatus, "CheckReply error: reply falg 0x00 != 0xff  cmd=0x95", 3},
        {CardFault::NoReply, nullptr, 3},
        // Late replies: held by the card until all three attempts have ended.
        {CardFault::HeldReply, nullptr, 3},
        {CardFault::WriteError, "Send failed. cmd=0x94", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        card.ClearReceived();
        card.ClearFaults();
        card.InjectFault(c.fault, 0, 3);
        hidtest::LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(SendChunk(7));
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        RecordProperty("elapsed_ms_" + std::to_string(static_cast<int>(c.fault)), static_cast<int>(elapsed.count()));
        EXPECT_TRUE(card.WaitForHostWrites(10000)) << "the card read the last write";
        EXPECT_EQ(card.ReceivedCount(), c.framesSeen);
        if (c.fault == CardFault::WriteError) {
            EXPECT_EQ(log.Count("Send failed. cmd=0x94"), 3);
            EXPECT_EQ(log.Count("WaitTimeout. cmd=0x94"), 0);
        } else {
            EXPECT_EQ(log.Count("WaitTimeout. cmd=0x94"), 3);
        }
        if (c.line && c.fault != CardFault::WriteError) {
            EXPECT_EQ(log.Count(c.line), 3);
        }
        if (c.fault == CardFault::BadCrc) {
            EXPECT_EQ(CountLines(log, "CheckReply error: reply crc"), 3);
        }
        if (c.fault == CardFault::HeldReply) {
            // The three late replies arrive now and are read (dropped, or
            // stray once past their lifetime); none may answer the next request.
            card.ReleaseHeldReplies();
            EXPECT_TRUE(
                WaitUntil([&] { return CountLines(log, "late reply dropped. cmd=0x95") + protocol.unsolicited >= 3; }));
            card.InjectFault(CardFault::NoReply, 0, 3);
            EXPECT_FALSE(SendChunk(8)) << "a late reply was taken for the next request";
            card.ClearFaults();
        }
        EXPECT_TRUE(SendChunk(9)) << "the next healthy request succeeds";
    }
}

TEST_F(ManagerFixture, FaultsOnSomeAttemptsAreRetried)
{
    for (CardFault fault : {CardFault::BadCrc, CardFault::BadStatus, CardFault::NoReply, CardFault::WriteError}) {
        card.ClearReceived();
        card.InjectFault(fault, 0, 2);
        EXPECT_TRUE(SendChunk(3)) << static_cast<int>(fault);
        card.ClearFaults();
        EXPECT_TRUE(SendChunk(4, 3, 100)) << static_cast<int>(fault);
        card.ClearReceived();
        EXPECT_TRUE(SendChunk(5, 1, 1000)) << static_cast<int>(fault);
        EXPECT_EQ(card.ReceivedCount(), 1u) << "settled: answered at the first write";
    }
}

TEST_F(ManagerFixture, DuplicateRepliesDoNotAnswerTheNextRequest)
{
    // A duplicate that arrived before the next request starts is dropped
    // (one still on its way then cannot be told from a fresh reply, nor, on
    // a card not yet known to echo, from the reply of a card that does not).
    card.InjectFault(CardFault::DuplicateReply);
    EXPECT_TRUE(SendChunk(0));
    ASSERT_TRUE(WaitUntil([&] { return protocol.unsolicited > 0; })) << "the duplicate";
    card.InjectFault(CardFault::NoReply, 0, 3);
    EXPECT_FALSE(SendChunk(1));
    card.ClearFaults();
    EXPECT_TRUE(SendChunk(2));
}

// The reply to attempt 1 is held back until attempt 2 was answered and the
// next chunk waits: it is dropped, never taken for that chunk.
TEST_F(ManagerFixture, TheReplyToAnEarlierAttemptIsDroppedAfterTheRetryWasAnswered)
{
    card.InjectFault(CardFault::HeldReply);
    EXPECT_TRUE(SendChunk(0));
    card.InjectFault(CardFault::NoReply, 0, 3);
    hidtest::LogCapture log;
    StartChunk(1);
    card.ReleaseHeldReplies();
    EXPECT_TRUE(WaitForStrayReplies(log, "cmd=0x95 seq=0", 1));
    EXPECT_FALSE(JoinChunk()) << "the stale reply answered a new request";
    card.ClearFaults();
    EXPECT_TRUE(SendChunk(2));
}

// Replies are held back and let go at chosen moments (no timing):
// - a reply that comes after all attempts of its request, while the next
//   chunk waits, is dropped;
// - a reply to the first write that comes as the card reads the retry
//   answers its own request, and the reply to the retry, coming after, is
//   dropped.
// Each time the next healthy chunk is answered at its first write.
TEST_F(ManagerFixture, LateRepliesConfirmOnlyTheirOwnRequest)
{
    struct Case {
        const char* name;
        bool afterTheRequest;  // else while its retry waits
    } cases[] = {{"after all attempts", true}, {"while the retry waits", false}};
    WORD chunk = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        card.ClearFaults();
        card.ClearReceived();
        hidtest::LogCapture log;
        if (c.afterTheRequest) {
            card.InjectFault(CardFault::HeldReply, 0, 1);
            card.InjectFault(CardFault::NoReply, 1, 2);
            EXPECT_FALSE(SendChunk(chunk));
            card.InjectFault(CardFault::NoReply, 0, 3);
            StartChunk(static_cast<WORD>(chunk + 1));
            card.ReleaseHeldReplies();
            EXPECT_TRUE(WaitForStrayReplies(log, "cmd=0x95", 1));
            EXPECT_FALSE(JoinChunk()) << "chunk " << chunk << "'s reply confirmed the next chunk";
        } else {
            // The reply to the first write goes out as the card reads the retry.
            card.InjectFault(CardFault::ReplyWithNextFrame, 0, 1);
            EXPECT_TRUE(SendChunk(chunk)) << "the reply to the first write answers its request";
            EXPECT_EQ(card.ReceivedCount(), 2u) << "the retry";
            EXPECT_TRUE(WaitForLine(log, "late reply dropped. cmd=0x95")) << "the reply to the retry";
        }
        chunk = static_cast<WORD>(chunk + 2);
        card.ClearFaults();
        card.ClearReceived();
        EXPECT_TRUE(SendChunk(chunk));
        EXPECT_EQ(card.ReceivedCount(), 1u);
        ++chunk;
    }
}

// Replies carry the request's sequence number back: a late reply to chunk 0
// never answers chunk 1, even when it comes in chunk 1's time.
TEST_F(ManagerFixture, ALateReplyNeverConfirmsAnotherChunk)
{
    // Chunk 1 and 2 first teach the manager that this card echoes.
    EXPECT_TRUE(SendChunk(1));
    EXPECT_TRUE(SendChunk(2));
    card.InjectFault(CardFault::HeldReply, 0, 1);  // chunk 0, first write
    card.InjectFault(CardFault::NoReply, 1, 2);    // chunk 0, the retries
    card.InjectFault(CardFault::NoReply, 3, 3);    // chunk 1, every write
    EXPECT_FALSE(SendChunk(0, 3, 100));
    hidtest::LogCapture log;
    StartChunk(1, 3, 100);
    card.ReleaseHeldReplies();
    EXPECT_TRUE(WaitForStrayReplies(log, "cmd=0x95 seq=0", 1));
    EXPECT_FALSE(JoinChunk()) << "chunk 0's reply came during chunk 1 and was taken for it";
    card.ClearFaults();
    EXPECT_TRUE(SendChunk(2));
}

// What a reply's bytes 1-2 hold is learned per opened card. A card that
// echoes is matched strictly; one that answers with 0 there is matched by
// reply code, in the order of the writes: every chunk answered at its first
// write either way, and the same card opened again is learned anew.
TEST_F(ManagerFixture, CardsThatEchoOrNotAreBothServed)
{
    using platform::sim::ReplySequence;
    for (ReplySequence mode : {ReplySequence::Zero, ReplySequence::Echo, ReplySequence::Zero}) {
        SCOPED_TRACE(mode == ReplySequence::Echo ? "echoing" : "sequence 0");
        manager->Close();
        card.SetReplySequence(mode);
        ASSERT_TRUE(builder.OpenFirstDevice());
        card.ClearReceived();
        hidtest::LogCapture log;
        for (WORD chunk = 0; chunk < 5; ++chunk)
            EXPECT_TRUE(SendChunk(chunk)) << "chunk " << chunk;
        // A card that does not echo is known from two replies no write can
        // have caused (one may be a copy of chunk 0's): chunk 1 is written
        // once more, at once.
        EXPECT_EQ(card.ReceivedCount(), mode == ReplySequence::Echo ? 5u : 6u) << "one write a chunk";
        EXPECT_EQ(log.Count(mode == ReplySequence::Echo ? "the card echoes the sequence number. cmd=0x95"
                                                        : "the card does not echo the sequence number. cmd=0x95 seq=0"),
                  1);
    }
}

// A healthy card pays no wait: a whole 100000-byte load, on a card that
// echoes and on one that answers with sequence 0, writes each frame once
// (the card that does not echo: chunk 1 once more, while it is learned),
// never waits out an earlier write's bound and never runs out an attempt.
// Counted, not timed: a wait that fires on a healthy card is a line in the
// log whatever the machine's pace.
TEST_F(ManagerFixture, AHealthyLoadWritesEachFrameOnceAndStartsNoWait)
{
    using platform::sim::ReplySequence;
    const struct {
        ReplySequence mode;
        std::size_t writes;
    } cases[] = {{ReplySequence::Echo, 3126u}, {ReplySequence::Zero, 3127u}};
    const std::vector<BYTE> data(100000, 0x5A);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode == ReplySequence::Echo ? "echoing" : "sequence 0");
        manager->Close();
        card.SetReplySequence(c.mode);
        ASSERT_TRUE(builder.OpenFirstDevice());
        card.ClearReceived();
        hidtest::LogCapture log;
        for (int load = 0; load < 2; ++load) {
            SCOPED_TRACE(load == 0 ? "first load" : "second load");
            ASSERT_TRUE(SendEffectToDevice(manager, data.data(), static_cast<DWORD>(data.size()), 2, {}, {}));
            EXPECT_EQ(card.ReceivedCount(), load == 0 ? c.writes : 3126u);
            EXPECT_EQ(card.InvalidCount(), 0u);
            card.ClearReceived();
        }
        EXPECT_EQ(log.Count("waiting for the replies of the last request's writes"), 0);
        EXPECT_EQ(CountLines(log, "WaitTimeout."), 0);
        EXPECT_EQ(CountLines(log, "late reply dropped."), 0);
    }
}

// Loads of ten chunks into key 2 over cards whose replies come late, twice,
// or not at all, each on a card opened anew. Faults are placed from the
// load's own progress (the card is prompt, so every earlier write was read
// when a hook runs): no outcome hangs on timing. A load reported done is one
// the card took whole, except in the rows marked as holes: the cases the
// manager's rule leaves open by design (CDeviceManager.h), shown as they
// are. Each row also says how it ends and, where the path is fixed, how
// many frames the card read.
// - an echoing card's replies to chunk 1 of a failed load (the card not yet
//   known to echo) held 2.5 s, or 0.5 s, then let go while chunk 0 of the
//   next load waits and the card ignored it;
// - a card answering with sequence 0 whose reply to chunk 3's first write
//   is held past its bound (its retry was answered and the wait after it
//   is over) and goes out as chunk 4, or chunk 5, is written, which the
//   card ignores: taken for that chunk's (a hole, as stated);
// - a reply sent twice (the second in its own wait, or while the next chunk
//   waits), then the next chunk ignored;
// - healthy cards, prompt or answering every chunk only after its retry:
//   the card that does not echo loads at the echoing card's pace; on the
//   card one reply behind, whose every reply is past its bound, a reply
//   comes for each write and the card took every chunk.
TEST_F(ManagerFixture, EveryLoadEndsWithTheWholeKeyOrAFailure)
{
    using platform::sim::ReplySequence;
    constexpr std::size_t kChunks = 10;
    std::vector<BYTE> effect(kChunks * 32);
    for (std::size_t i = 0; i < effect.size(); ++i)
        effect[i] = static_cast<BYTE>(i * 5 + 1);
    enum class Outcome { Loaded, Failed, Hole };
    // Hooks run between frames: before chunk 0 (once the header was
    // answered), and before chunk n once chunk n-1 was confirmed.
    struct Hooks {
        std::function<void()> beforeChunk0;
        std::map<DWORD, std::function<void()>> beforeChunk;
    };
    const auto ignoreNextWrite = [&] { card.InjectFault(CardFault::NoReply, 0, 1); };
    const auto heldUntilNextWriteIgnored = [&] {
        card.ReleaseHeldRepliesWithNextFrame();
        ignoreNextWrite();
    };
    const auto lateThenIgnored = [&](DWORD lateChunk, DWORD ignoredChunk) {
        Hooks hooks;
        hooks.beforeChunk[lateChunk] = [&] { card.InjectFault(CardFault::HeldReply, 0, 1); };
        hooks.beforeChunk[ignoredChunk] = heldUntilNextWriteIgnored;
        return hooks;
    };
    const auto twiceThenIgnored = [&](CardFault duplicate) {
        Hooks hooks;
        hooks.beforeChunk[3] = [&, duplicate] { card.InjectFault(duplicate, 0, 1); };
        hooks.beforeChunk[4] = ignoreNextWrite;
        return hooks;
    };
    // A first load whose chunk 1 is never answered in time: its three replies
    // are held `late` past the load's end, then go with the next load's
    // chunk 0, which the card ignores.
    const auto failedLoadAnswered = [&](std::chrono::milliseconds late) {
        return [&, late](Hooks* hooks) {
            card.InjectFault(CardFault::HeldReply, 2, 3);
            EXPECT_FALSE(SendEffectToDevice(manager, effect.data(), static_cast<DWORD>(effect.size()), 2));
            std::this_thread::sleep_for(late);  // how late the replies come is the case itself
            card.ClearReceived();
            hooks->beforeChunk0 = heldUntilNextWriteIgnored;
        };
    };
    const struct Row {
        const char* name;
        ReplySequence mode;
        std::function<void(Hooks*)> before;  // a first load, or hooks to set
        Outcome outcome;
        std::size_t frames;  // the card reads exactly these (0: not counted)
    } rows[] = {
        {"echoing, replies to a failed load 2.5 s late", ReplySequence::Echo,
         failedLoadAnswered(std::chrono::milliseconds(2500)), Outcome::Loaded, 1 + kChunks + 1},
        {"echoing, replies to a failed load 0.5 s late", ReplySequence::Echo,
         failedLoadAnswered(std::chrono::milliseconds(500)), Outcome::Loaded, 1 + kChunks + 1},
        {"sequence 0, chunk 3 answered late, chunk 4 ignored", ReplySequence::Zero,
         [&](Hooks* hooks) { *hooks = lateThenIgnored(3, 4); }, Outcome::Hole, 1 + kChunks + 2},
        {"sequence 0, chunk 3 answered late, chunk 5 ignored", ReplySequence::Zero,
         [&](Hooks* hooks) { *hooks = lateThenIgnored(3, 5); }, Outcome::Hole, 1 + kChunks + 2},
        {"echoing, chunk 3 answered twice at once, chunk 4 ignored", ReplySequence::Echo,
         [&](Hooks* hooks) { *hooks = twiceThenIgnored(CardFault::DuplicateReply); }, Outcome::Loaded, 1 + kChunks + 1},
        {"sequence 0, chunk 3 answered twice at once, chunk 4 ignored", ReplySequence::Zero,
         [&](Hooks* hooks) { *hooks = twiceThenIgnored(CardFault::DuplicateReply); }, Outcome::Loaded, 0},
        {"echoing, chunk 3 answered again while chunk 4 waits, chunk 4 ignored", ReplySequence::Echo,
         [&](Hooks* hooks) { *hooks = twiceThenIgnored(CardFault::DuplicateWithNextFrame); }, Outcome::Loaded,
         1 + kChunks + 1},
        {"echoing, healthy", ReplySequence::Echo, [](Hooks*) {}, Outcome::Loaded, 1 + kChunks},
        // Chunk 1 written twice: two replies tell a card that does not echo.
        {"sequence 0, healthy", ReplySequence::Zero, [](Hooks*) {}, Outcome::Loaded, 1 + kChunks + 1},
        {"echoing, every chunk answered after its retry", ReplySequence::Echo,
         [&](Hooks*) { card.InjectFault(CardFault::ReplyWithNextFrame, 1, 100000); }, Outcome::Loaded, 1 + 2 * kChunks},
        // Chunk 0 at two writes; chunk 1's first reply (chunk 0's second,
        // seq 0) may be an echo of chunk 0 until the card is known, and two
        // more tell it: three writes; from then on each reply is taken for
        // the next write.
        {"sequence 0, every chunk answered after its retry", ReplySequence::Zero,
         [&](Hooks*) { card.InjectFault(CardFault::ReplyWithNextFrame, 1, 100000); }, Outcome::Loaded,
         1 + 2 + 3 + (kChunks - 2)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        manager->Close();
        card.ClearFaults();
        card.SetReplySequence(row.mode);
        ASSERT_TRUE(builder.OpenFirstDevice());
        card.ClearReceived();
        Hooks hooks;
        row.before(&hooks);
        const BOOL loaded = SendEffectToDevice(
            manager, effect.data(), static_cast<DWORD>(effect.size()), 2,
            [&](DWORD) {
                if (hooks.beforeChunk0)
                    hooks.beforeChunk0();
            },
            [&](DWORD sent) {
                if (const auto hook = hooks.beforeChunk.find(sent / 32); hook != hooks.beforeChunk.end())
                    hook->second();
            });
        const platform::sim::KeyImage key = card.Key(2);
        if (loaded && row.outcome != Outcome::Hole) {
            EXPECT_TRUE(key.Complete()) << "reported done, the card took " << key.taken << " of " << key.chunks;
            EXPECT_EQ(key.bytes, effect);
        }
        if (row.outcome == Outcome::Hole) {
            EXPECT_TRUE(loaded);
            EXPECT_EQ(key.taken, kChunks - 1);
        }
        EXPECT_EQ(loaded, row.outcome != Outcome::Failed);
        if (row.frames != 0) {
            EXPECT_TRUE(card.WaitForHostWrites(10000));
            EXPECT_EQ(card.ReceivedCount(), row.frames);
        }
    }
    card.SetReplySequence(ReplySequence::Echo);
}

// Loads of twelve chunks into key 2 with the card's faults placed before the
// load starts, by the valid frame they hit (frame 0 the header, frame n + 1
// chunk n's first write while no earlier chunk was written twice). Each row
// runs 20 times on the card opened anew and counts how the loads end: whole,
// failed, or reported done while the card lacks a chunk (a hole).
// - one ignored chunk, one late chunk on a card answering with sequence 0:
//   always whole, at no more than one write more than the chunks (and the
//   header); the card is prompt, so the count holds on a busy machine;
// - on a card that is not prompt (the host reads each reply on its own
//   time): chunk 3 answered 120 ms late and its retry's reply doubled, then
//   chunk 4 ignored: the late reply comes within the retry's bound and is
//   dropped there, the copy too; an echoing card doubling chunk 0's reply
//   (before it is known to echo) then ignoring chunk 1, in two loads on one
//   open: a copy read after chunk 1 wrote is not enough to take the card
//   for one that does not echo. Never a hole;
// - a stated case (CDeviceManager.h), counted and printed, not held to a
//   number: a reply sent twice at once whose second copy the host reads only
//   after the next request wrote, and that request ignored, on a card whose
//   replies do not name their write (chunk 3 doubled, chunk 4 ignored).
TEST_F(ManagerFixture, FaultsPlacedBeforeTheLoadEndWholeOrFailed)
{
    using platform::sim::ReplySequence;
    constexpr std::size_t kChunks = 12;
    constexpr int kRuns = 20;
    std::vector<BYTE> effect(kChunks * 32);
    for (std::size_t i = 0; i < effect.size(); ++i)
        effect[i] = static_cast<BYTE>(i * 7 + 3);
    card.SetLateReplyDelay(120);  // past the 100 ms attempt, within the retry's
    struct Fault {
        CardFault fault;
        std::size_t frame;
    };
    const struct Row {
        const char* name;
        ReplySequence mode;
        bool prompt;
        std::vector<Fault> faults;
        int loads;              // on one open, each with the same faults
        bool stated;            // a case left open: holes counted, not held to a number
        std::size_t maxFrames;  // frames the card reads in a load (0: not counted)
    } rows[] = {
        {"sequence 0, chunk 3 ignored", ReplySequence::Zero, true, {{CardFault::NoReply, 4}}, 1, false, kChunks + 3},
        {"sequence 0, chunk 3 answered late",
         ReplySequence::Zero,
         true,
         {{CardFault::LateReply, 4}},
         1,
         false,
         kChunks + 3},
        {"sequence 0, chunk 3 answered late, its retry's reply twice, chunk 4 ignored",
         ReplySequence::Zero,
         false,
         {{CardFault::LateReply, 4}, {CardFault::DuplicateReply, 5}, {CardFault::NoReply, 6}},
         1,
         false,
         0},
        {"stated: sequence 0, chunk 3 answered twice at once, chunk 4 ignored",
         ReplySequence::Zero,
         false,
         {{CardFault::DuplicateReply, 4}, {CardFault::NoReply, 5}},
         1,
         true,
         0},
        {"echoing, chunk 0 answered twice at once, chunk 1 ignored, two loads",
         ReplySequence::Echo,
         false,
         {{CardFault::DuplicateReply, 1}, {CardFault::NoReply, 2}},
         2,
         false,
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int whole = 0, failed = 0, holes = 0;
        std::size_t mostFrames = 0;
        for (int run = 0; run < kRuns; ++run) {
            manager->Close();
            card.ClearFaults();
            card.SetReplySequence(row.mode);
            card.SetPromptReplies(row.prompt);
            ASSERT_TRUE(builder.OpenFirstDevice());
            for (int load = 0; load < row.loads; ++load) {
                card.ClearReceived();
                for (const Fault& fault : row.faults)
                    card.InjectFault(fault.fault, fault.frame, 1);
                const BOOL loaded = SendEffectToDevice(manager, effect.data(), static_cast<DWORD>(effect.size()), 2);
                const platform::sim::KeyImage key = card.Key(2);
                if (!loaded)
                    ++failed;
                else if (key.Complete() && key.bytes == effect)
                    ++whole;
                else
                    ++holes;
                EXPECT_TRUE(card.WaitForHostWrites(10000));
                mostFrames = std::max(mostFrames, card.ReceivedCount());
                card.ClearFaults();
            }
        }
        std::printf("%s: %d whole, %d failed, %d holes of %d loads; at most %zu frames a load\n", row.name, whole,
                    failed, holes, kRuns * row.loads, mostFrames);
        if (!row.stated) {
            EXPECT_EQ(holes, 0) << "loads reported done with a chunk the card did not take";
        }
        if (row.maxFrames != 0) {
            EXPECT_EQ(whole, kRuns);
            EXPECT_LE(mostFrames, row.maxFrames);
        }
    }
    card.SetPromptReplies(true);
    card.SetReplySequence(ReplySequence::Echo);
    card.SetLateReplyDelay(150);
}

// A request the card ignored (all its writes, or one of them) holds up no
// later request, whether or not the card's replies name their write: the
// next five requests are answered at their first write. Where they do not
// (every card's replies to a request of sequence 0, a card's that does not
// echo), a request that wrote more than once is followed by a wait of at
// most its attempt time for replies still due, before the next request
// writes; never by a write more for each later request.
TEST_F(ManagerFixture, AnIgnoredRequestHoldsUpNoLaterRequest)
{
    using platform::sim::ReplySequence;
    const struct Kind {
        const char* name;
        ReplySequence mode;
        BYTE command;
        int attempts;
    } kinds[] = {
        {"chunks, echoing", ReplySequence::Echo, CMD_LOAD_CHUNK, kLoadChunkTiming.attempts},
        {"chunks, sequence 0", ReplySequence::Zero, CMD_LOAD_CHUNK, kLoadChunkTiming.attempts},
        {"remote switch, echoing", ReplySequence::Echo, CMD_REMOTE_SWITCH, kRemoteSwitchTiming.attempts},
        {"parameters, sequence 0", ReplySequence::Zero, CMD_SET_PARAMETERS, kSetParametersTiming.attempts},
    };
    for (const Kind& kind : kinds) {
        for (const int ignored : {kind.attempts, 1}) {
            SCOPED_TRACE(std::string(kind.name) + ", writes ignored: " + std::to_string(ignored));
            manager->Close();
            card.ClearFaults();
            card.SetReplySequence(kind.mode);
            ASSERT_TRUE(builder.OpenFirstDevice());
            WORD chunk = 0;
            const auto send = [&] {
                DeviceFrame frame;
                frame.bytes[0] = kind.command;
                if (kind.command == CMD_LOAD_CHUNK)
                    frame.SetSequence(chunk++);
                if (kind.command == CMD_REMOTE_SWITCH)
                    frame.bytes[4] = kRemoteSwitchOn;
                DeviceFrame reply;
                return manager->SendAndReceive(frame.bytes, reply.bytes, kind.attempts, 100);
            };
            // Two requests first: the card is known when it can be.
            EXPECT_TRUE(send());
            EXPECT_TRUE(send());
            card.InjectFault(CardFault::NoReply, 0, static_cast<std::size_t>(ignored));
            EXPECT_EQ(send(), ignored < kind.attempts);
            for (int i = 0; i < 5; ++i) {
                const std::size_t before = card.ReceivedCount();
                EXPECT_TRUE(send()) << "request " << i;
                EXPECT_EQ(card.ReceivedCount(), before + 1) << "request " << i;
            }
        }
    }
    card.SetReplySequence(ReplySequence::Echo);
}

TEST_F(ManagerFixture, ReportsThatAnswerNothingGoToOnRecvData)
{
    card.InjectFault(CardFault::DuplicateReply);
    EXPECT_TRUE(SendChunk(0));
    ASSERT_TRUE(WaitUntil([&] { return protocol.unsolicited > 0; }));
    EXPECT_EQ(protocol.unsolicited, 1);
}

TEST_F(ManagerFixture, EdgeArguments)
{
    EXPECT_FALSE(SendChunk(0, 0)) << "no attempts";
    DeviceFrame frame;
    frame.bytes[0] = 0xFF;  // expects reply code 0, which means "nothing pending"
    DeviceFrame reply;
    EXPECT_FALSE(manager->SendAndReceive(frame.bytes, reply.bytes, 2, 30));
    EXPECT_TRUE(card.WaitForHostWrites(10000));
    EXPECT_EQ(card.ReceivedCount(), 2u);
    EXPECT_FALSE(manager->SendAndReceive(nullptr, reply.bytes, 2, 30));
}

TEST_F(ManagerFixture, UnplugMidTransferEndsItAndTheCardOpensAgain)
{
    std::vector<BYTE> data(10000, 0x5A);
    card.InjectFault(CardFault::UnplugMidTransfer, 100);
    hidtest::LogCapture log;
    EXPECT_FALSE(SendEffectToDevice(manager, data.data(), static_cast<DWORD>(data.size()), 1));
    EXPECT_EQ(card.ReceivedCount(), 101u);
    EXPECT_EQ(log.Count(" CDeviceManager::RecvThreadProc() -- read return 0"), 1);

    // The removal closes the manager; the card comes back and opens again.
    EXPECT_EQ(manager->Close(), 0);
    EXPECT_FALSE(manager->IsOpened());
    EXPECT_EQ(protocol.closed, 1);
    card.ClearFaults();
    card.ClearReceived();
    ASSERT_EQ(builder.EnumerateDevices(kVendor, kProduct), 1);
    ASSERT_TRUE(builder.OpenFirstDevice());
    EXPECT_TRUE(SendEffectToDevice(manager, data.data(), static_cast<DWORD>(data.size()), 1));
    EXPECT_EQ(card.ReceivedCount(), 1u + 10000 / 32 + 1);
}

TEST_F(ManagerFixture, CloseEndsASendThatIsWaiting)
{
    card.InjectFault(CardFault::NoReply, 0, 10);
    std::atomic<int> result{-1};
    std::thread sender([&] { result = SendChunk(0, 3, 10000); });
    ASSERT_TRUE(card.WaitForReceived(1, 10000));
    manager->Close();
    sender.join();
    EXPECT_EQ(result, FALSE);
    EXPECT_EQ(card.ReceivedCount(), 1u) << "no attempt after the close";
}

TEST_F(ManagerFixture, OpenRefusesAReportLengthOtherThanTheFrames)
{
    manager->Close();
    CProtocol* wrong = nullptr;
    struct LongFrames final : CProtocol {
        void OnRecvData(const BYTE*) override {}
        void OnDeviceOpened(ICommDeviceMgmt*) override {}
        int OnDeviceClosed() override { return 0; }
        int GetFrameLength() override { return 39; }
    } longFrames;
    wrong = &longFrames;
    CHidBase device(u"/dev/hidraw0", backend);
    EXPECT_FALSE(manager->Open(&device, wrong));
    EXPECT_FALSE(manager->IsOpened());
    EXPECT_FALSE(device.IsOpened()) << "closed again by the manager";
    CHidBase missing(u"/dev/none", backend);
    EXPECT_FALSE(manager->Open(&missing, &protocol));
    EXPECT_FALSE(manager->IsOpened());
    EXPECT_FALSE(SendChunk(0));
    EXPECT_FALSE(manager->Open(nullptr, &protocol));
}

TEST(CDeviceManager, LeavesNoDescriptorOrThreadBehind)
{
    const int fdsBefore = hidtest::OpenFdCount();
    const int threadsBefore = hidtest::ThreadCount();
    {
        SimulatedCard card;
        platform::sim::SimHidBackend backend;
        backend.AddDevice({"/dev/hidraw0", kVendor, kProduct}, &card);
        CountingProtocol protocol;
        CHidDeviceBuilder builder(backend);
        ASSERT_TRUE(builder.Init(&protocol));
        for (int round = 0; round < 3; ++round) {
            ASSERT_EQ(builder.EnumerateDevices(kVendor, kProduct), 1);
            ASSERT_TRUE(builder.OpenFirstDevice());
            std::vector<BYTE> data(640, 1);
            EXPECT_TRUE(SendEffectToDevice(builder.GetManager(), data.data(), 640, 3));
            builder.GetManager()->Close();
        }
        ASSERT_TRUE(builder.OpenFirstDevice());  // left open: the builder closes it
    }
    EXPECT_EQ(hidtest::OpenFdCount(), fdsBefore);
    EXPECT_EQ(hidtest::SettledThreadCount(threadsBefore), threadsBefore);
}

TEST_F(ManagerFixture, SendNotReceiveWritesUpToFiveTimes)
{
    DeviceFrame frame;
    frame.bytes[0] = CMD_REMOTE_SWITCH;
    frame.bytes[4] = kRemoteSwitchOff;
    EXPECT_TRUE(manager->SendNotReceive(frame.bytes));
    ASSERT_TRUE(card.WaitForReceived(1, 5000));
    EXPECT_TRUE(card.Received()[0].valid) << "checksummed before the write";

    card.InjectFault(CardFault::WriteError, 0, 5);
    hidtest::LogCapture log;
    EXPECT_FALSE(manager->SendNotReceive(frame.bytes));
    EXPECT_EQ(log.Count("send failed. cmd=0x32"), 5);
}

namespace {

// A card whose writes take long (busy, or a full output queue): the write of
// a request blocks until the test lets it go.
class BusyCard final : public ICommunicateDevice {
public:
    BOOL IsOpened() override { return m_open; }
    BOOL OpenDevice() override { return m_open = TRUE; }
    void CloseDevice() override
    {
        closedDuringWrite = closedDuringWrite || writing;
        m_open = FALSE;
        m_cancel.Set();
    }
    BOOL Write(const BYTE*, int) override
    {
        writing = true;
        writeEntered.Set();
        release.Wait(10000);
        writing = false;
        return TRUE;
    }
    DeviceReadResult Read(const BYTE**, DWORD ms) override
    {
        return m_cancel.Wait(ms) ? DeviceReadResult::Cancelled : DeviceReadResult::Timeout;
    }
    BOOL CancelRead() override
    {
        m_cancel.Set();
        return TRUE;
    }
    int GetInputReportLength() override { return static_cast<int>(kDeviceFrameLength); }
    int GetOutputReportLength() override { return static_cast<int>(kDeviceFrameLength); }

    std::atomic<bool> writing{false};
    std::atomic<bool> closedDuringWrite{false};
    platform::Event writeEntered{true, false};
    platform::Event release{true, false};

private:
    std::atomic<BOOL> m_open{FALSE};
    platform::Event m_cancel{false, false};
};

// While a request's write waits on a busy card, the manager's other callers
// (the window asking whether a card is open, the receive thread) are not
// held up; a close waits for the write to end before the device goes.
TEST(CDeviceManager, AWriteToABusyCardHoldsNobodyElseUp)
{
    CDeviceManager manager;
    CountingProtocol protocol;
    BusyCard card;
    ASSERT_TRUE(manager.Open(&card, &protocol));
    std::thread sender([&] {
        DeviceFrame frame;
        frame.bytes[0] = CMD_LOAD_CHUNK;
        DeviceFrame reply;
        manager.SendAndReceive(frame.bytes, reply.bytes, 1, 10);
    });
    ASSERT_TRUE(card.writeEntered.Wait(10000));
    EXPECT_TRUE(manager.IsOpened());
    EXPECT_TRUE(card.writing) << "IsOpened waited for the write";

    std::atomic<pid_t> closerId{0};
    std::thread closer([&] {
        closerId = testsupport::CurrentThreadId();
        manager.Close();
    });
    // The close has gone as far as it can while the write runs once its
    // thread waits on a lock.
    while (closerId == 0)
        std::this_thread::yield();
    ASSERT_TRUE(testsupport::WaitUntilThreadIsInSyscall(closerId, SYS_futex));
    card.release.Set();
    closer.join();
    sender.join();
    EXPECT_FALSE(card.closedDuringWrite) << "the device was closed under a running write";
    EXPECT_FALSE(manager.IsOpened());
}

}  // namespace
