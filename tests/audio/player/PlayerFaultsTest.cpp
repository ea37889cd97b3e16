// Faults of the player's threads and edges: a pause at the end of a stream,
// loops that end in the last chunk, callbacks that hold up the thread ending
// them, rates too low for a buffer, refused seeks, the done-callback's view
// of its buffer, lengths beyond 32 bits of milliseconds, followers queued
// while the thread switches, and the option, folder and refusal answers.
#include "tests/audio/player/PlayerTestSupport.h"
#include "tests/audio/player/PlayerThreadSupport.h"
#include "tests/audio/AudioTestSupport.h"

#include "platform/Clock.h"

#include <future>

using namespace playertest;
using namespace libQEAudio;

namespace {

std::vector<std::int16_t> Slice(const std::vector<std::int16_t>& samples, std::uint32_t from, std::uint32_t to)
{
    return std::vector<std::int16_t>(samples.begin() + 2 * from, samples.begin() + 2 * to);
}

// A virtual tick count for the duration of a test.
class VirtualClock {
public:
    VirtualClock()
    {
        platform::SetTickSource([this] { return m_now.load(); });
    }
    ~VirtualClock() { platform::SetTickSource(nullptr); }
    void Advance(std::uint32_t ms) { m_now += ms; }

private:
    std::atomic<std::uint32_t> m_now{1000};
};

}  // namespace

// A pause while the last buffers of a stream are with the device holds them
// for as long as it lasts; Resume plays the tail.
TEST_F(PlayerTest, PauseInTheLastRingFullIsNeverTimedOut)
{
    const auto samples = Ramp(2 * kFrames + 300);
    const auto image = WaveImage(samples, kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    sim->SetManual(true);
    VirtualClock clock;
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(sim->WaitWritten(samples.size() * 2, 20000));
    ASSERT_EQ(player->Pause(), 1);
    // Far beyond the drain limit (a few seconds) of paused time.
    for (int i = 0; i < 20; ++i) {
        clock.Advance(5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(sim->Tape().resets, 0);
    EXPECT_EQ(Status().fPause, 1u);
    ASSERT_EQ(player->Resume(), 1);
    sim->SetManual(false);
    sim->Release(samples.size() * 2);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Diff(Samples(sim->Played()), samples), "");
}

// Every cycle of a repeated play runs wherever the loop's end lies: in an
// earlier chunk, inside the stream's last chunk, or at its very end.
TEST_F(PlayerTest, RepeatedPlayRunsEveryCycleWhereverItsEndLies)
{
    const std::uint32_t length = 3 * kFrames + 500;
    const auto samples = Ramp(length);
    const auto image = WaveImage(samples, kRate);
    const struct {
        std::uint32_t start, end;
        int continueAfter;
    } cases[] = {
        {1000, kFrames + 17, 0},       // an earlier chunk
        {1000, 3 * kFrames + 200, 0},  // inside the last chunk
        {1000, length, 0},             // the stream's end
        {0, length, 0},
        {1000, 3 * kFrames + 200, 1},  // the rest of the stream follows
        {1000, length, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end) + " continue " +
                     std::to_string(c.continueAfter));
        sim->ClearRecord();
        ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
        TimeRecord start{}, end{};
        start.samples = c.start;
        end.samples = c.end;
        ASSERT_EQ(player->PlayRepeated(tfSamples, &start, tfSamples, &end, 3, c.continueAfter), 1);
        ASSERT_TRUE(WaitForEnd());
        std::vector<std::int16_t> expected;
        for (int cycle = 0; cycle < 3; ++cycle) {
            const auto part = Slice(samples, c.start, c.end);
            expected.insert(expected.end(), part.begin(), part.end());
        }
        if (c.continueAfter) {
            const auto rest = Slice(samples, c.end, length);
            expected.insert(expected.end(), rest.begin(), rest.end());
        }
        EXPECT_EQ(Diff(Samples(sim->Played()), expected), "");
    }
}

// An asynchronous callback that waits for the thread which ends the callback
// thread (here: until SetEventCallback has returned) does not hang it.
TEST_F(PlayerTest, EndingTheCallbackThreadDoesNotWaitForASlowCallback)
{
    Watchdog watchdog("ending a blocked callback thread", 20000);
    // Static: the abandoned callback thread still returns through it after
    // the test has ended.
    static struct Blocked {
        platform::Event entered{true};
        platform::Event release{true};
    } blocked;
    auto callback = [](QEAudio*, std::uintptr_t user, std::uint32_t, std::uintptr_t, std::uintptr_t) -> int {
        auto* b = reinterpret_cast<Blocked*>(user);
        b->entered.Set();
        b->release.Wait();
        return 0;
    };
    const auto image = WaveImage(Ramp(kFrames), kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    ASSERT_EQ(player->SetEventCallback(callback, MsgPlayAsync, reinterpret_cast<std::uintptr_t>(&blocked)), 1);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(blocked.entered.Wait(20000));
    EXPECT_EQ(player->SetEventCallback(nullptr, 0, 0), 1);
    blocked.release.Set();
    ASSERT_TRUE(WaitForEnd());
    // A new registration works as before.
    ASSERT_EQ(player->SetEventCallback(&EventLog::Callback, MsgStopAsync, reinterpret_cast<std::uintptr_t>(&log)), 1);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(WaitUntil([&] { return log.Count(MsgStopAsync) == 1; }));
}

// A callback still running when the wait for the callback thread runs out
// goes on against a live player: Destroy waits for it before the player is
// freed, whether the thread was left behind by Destroy itself or by an
// earlier SetEventCallback(NULL).
TEST_F(PlayerTest, DestroyWaitsForACallbackThatOutlastsTheEndLimit)
{
    Watchdog watchdog("destroy during a slow callback", 30000);
    struct Slow {
        platform::Event entered{true};
        std::atomic<bool> returned{false};
    };
    // Static: on a build where the thread is left running it still writes here.
    static Slow slow[2];
    auto callback = [](QEAudio* p, std::uintptr_t user, std::uint32_t, std::uintptr_t, std::uintptr_t) -> int {
        auto* s = reinterpret_cast<Slow*>(user);
        s->entered.Set();
        std::this_thread::sleep_for(std::chrono::milliseconds(CallbackThread::kEndLimitMs + 300));
        PlayerStatus status{};
        p->GetPlayerStatus(&status);  // the player must still be there
        s->returned = true;
        return 0;
    };
    const auto image = WaveImage(Ramp(kFrames), kRate);
    for (int unregisterFirst = 0; unregisterFirst < 2; ++unregisterFirst) {
        SCOPED_TRACE(unregisterFirst);
        auto* p = static_cast<DAv3e*>(CreateQEAudio());
        p->SetWaveOutSystem(sim);
        ASSERT_EQ(p->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
        ASSERT_EQ(p->SetEventCallback(callback, MsgPlayAsync, reinterpret_cast<std::uintptr_t>(&slow[unregisterFirst])),
                  1);
        ASSERT_EQ(p->Play(), 1);
        ASSERT_TRUE(slow[unregisterFirst].entered.Wait(20000));
        if (unregisterFirst) {
            // Returns after the limit, the callback still running.
            EXPECT_EQ(p->SetEventCallback(nullptr, 0, 0), 1);
            EXPECT_FALSE(slow[unregisterFirst].returned.load());
        }
        p->Destroy();
        EXPECT_TRUE(slow[unregisterFirst].returned.load()) << "the player was freed under a running callback";
    }
}

// Buffers of 50 ms hold no frame below 20 Hz: such a stream is refused at
// open instead of playing a ring of empty buffers.
TEST_F(PlayerTest, RatesBelowTwentyHertzAreRefusedAtOpen)
{
    const struct {
        std::uint32_t rate;
        int opens;
    } cases[] = {{1, 0}, {10, 0}, {19, 0}, {20, 1}, {8000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const auto image = WaveImage(Ramp(100), c.rate);
        EXPECT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), c.opens);
        if (c.opens) {
            sim->ClearRecord();
            ASSERT_EQ(player->Play(), 1);
            ASSERT_TRUE(WaitForEnd());
            EXPECT_EQ(Diff(Samples(sim->Played()), Ramp(100)), "");
        }
    }
}

// A seek the decoder refuses fails without touching what is playing.
TEST_F(PlayerTest, RefusedSeekLeavesPlaybackUndisturbed)
{
    const auto samples = Ramp(6 * kFrames);
    const auto image = WaveImage(samples, kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    sim->SetManual(true);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(sim->WaitWritten(3 * kFrames * 4, 20000));
    TimeRecord beyond{};
    beyond.samples = 6 * kFrames;
    EXPECT_EQ(player->SeekTo(tfSamples, &beyond, smFromBeginning), 0);
    EXPECT_NE(Error(), u"No error.");
    EXPECT_EQ(sim->Tape().resets, 0);
    sim->SetManual(false);
    sim->Release(samples.size() * 2);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Diff(Samples(sim->Played()), samples), "");
}

namespace {

// Wraps the simulated output and holds each done-callback back a little
// after the layer has marked its buffer done; after each one it checks that
// the player's position is the end of the buffers returned so far.
class LateCallbackSystem : public platform::WaveOutSystem {
public:
    explicit LateCallbackSystem(std::shared_ptr<platform::SimWaveOutSystem> inner) : m_inner(std::move(inner)) {}

    std::vector<platform::WaveOutDeviceInfo> ListDevices() override { return m_inner->ListDevices(); }
    std::unique_ptr<platform::WaveOutDevice> Open(int id, const platform::WaveFormat& format,
                                                  platform::WaveOutCallback callback, void* context) override
    {
        m_callback = callback;
        m_context = context;
        m_frames = 0;
        return m_inner->Open(id, format, &LateCallbackSystem::Thunk, this);
    }
    bool SetVolume(int id, std::uint32_t v) override { return m_inner->SetVolume(id, v); }
    bool GetVolume(int id, std::uint32_t* v) override { return m_inner->GetVolume(id, v); }

    QEAudio* player = nullptr;
    std::atomic<int> mismatches{0};
    std::atomic<int> dones{0};

private:
    static void Thunk(void* context, platform::WaveOutMessage message, platform::WaveBuffer* buffer)
    {
        auto* self = static_cast<LateCallbackSystem*>(context);
        if (message == platform::WaveOutMessage::Done) {
            self->m_frames += buffer->length / 4;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        self->m_callback(self->m_context, message, buffer);
        if (message == platform::WaveOutMessage::Done && self->player) {
            TimeRecord t{};
            self->player->GetPlayPosition(&t);
            // The last buffer's return may find the stream already rewound.
            if (t.samples != self->m_frames && t.samples != 0)
                ++self->mismatches;
            ++self->dones;
        }
    }

    std::shared_ptr<platform::SimWaveOutSystem> m_inner;
    platform::WaveOutCallback m_callback = nullptr;
    void* m_context = nullptr;
    std::uint32_t m_frames = 0;
};

}  // namespace

// The done-callback reads a buffer's trailer before the playback thread may
// use the buffer again: positions follow the buffers actually returned.
TEST_F(PlayerTest, DoneCallbackReadsTheTrailerOfItsOwnBuffer)
{
    auto late = std::make_shared<LateCallbackSystem>(sim);
    late->player = player;
    player->SetWaveOutSystem(late);
    const auto samples = Ramp(40 * kFrames);
    const auto image = WaveImage(samples, kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Diff(Samples(sim->Played()), samples), "");
    EXPECT_GE(late->dones.load(), 40);
    EXPECT_EQ(late->mismatches.load(), 0);
}

namespace {

// A decoder whose format claims the rate and length given, over a real one.
class ClaimedFormatDecoder final : public ForwardingDecoder {
public:
    ClaimedFormatDecoder(WAudioDecoder* inner, std::uint32_t rate, std::uint32_t length)
        : ForwardingDecoder(inner), m_rate(rate), m_length(length)
    {
    }
    StreamFormat* GetFormat() override
    {
        StreamFormat* f = m_inner->GetFormat();
        if (!f)
            return nullptr;
        m_format = *f;
        m_format.nSamplesPerSec = m_rate;
        m_format.nLength = m_length;
        return &m_format;
    }

private:
    std::uint32_t m_rate;
    std::uint32_t m_length;
    StreamFormat m_format{};
};

}  // namespace

// Milliseconds of a long stream at a low rate overflow 32 bits: they are
// computed wide, the millisecond word clamped and the parts exact.
TEST_F(PlayerTest, LengthsBeyondThirtyTwoBitsOfMillisecondsAreClamped)
{
    const struct {
        std::uint32_t rate, length;
        std::uint32_t seconds, ms, hours, minutes, secs, millis;
    } cases[] = {
        {20, 0xFFFFFFFFu, 214748364, 0xFFFFFFFFu, 59652, 19, 24, 750},
        {44100, 44100u * 3600u + 22050u, 3600, 3600500, 1, 0, 0, 500},
        {20, 85899345, 4294967, 4294967250u, 1193, 2, 47, 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        player->SetDecoderSource([&](std::uint32_t format) -> WAudioDecoder* {
            WAudioDecoder* inner = CreateDecoder(format);
            return inner ? new ClaimedFormatDecoder(inner, c.rate, c.length) : nullptr;
        });
        const auto image = WaveImage(Ramp(100), 8000);
        ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1)
            << player->GetErrorTextA();
        StreamDetails d{};
        player->GetStreamDetails(&d);
        EXPECT_EQ(d.nLengthSamples, c.length);
        EXPECT_EQ(d.nLengthSeconds, c.seconds);
        EXPECT_EQ(d.nLengthMs, c.ms);
        EXPECT_EQ(d.nHours, c.hours);
        EXPECT_EQ(d.nMinutes, c.minutes);
        EXPECT_EQ(d.nSeconds, c.secs);
        EXPECT_EQ(d.nMilliseconds, c.millis);
        player->CloseStream();
    }
}

// Followers queued and streams closed while the playback thread switches
// from song to song: every follower plays once, in order (the thread
// sanitizer run checks the reads of the decoder, its set-up words and the
// previous song's description).
TEST_F(PlayerTest, FollowersQueuedWhileTheThreadSwitchesPlayInOrder)
{
    Watchdog watchdog("followers queued while switching", 120000);
    std::vector<std::vector<std::int16_t>> songs;
    std::vector<std::u16string> paths;
    for (int i = 0; i < 4; ++i) {
        songs.push_back(Constant(kFrames / 2 + 100 * i, static_cast<std::int16_t>(1000 * (i + 1)),
                                 static_cast<std::int16_t>(-1000 * (i + 1))));
        paths.push_back(U16(WriteFile("follower" + std::to_string(i) + ".wav", WaveImage(songs.back(), kRate))));
    }
    for (int round = 0; round < 30; ++round) {
        sim->ClearRecord();
        ASSERT_EQ(player->OpenFile(paths[0].c_str(), 3), 1) << player->GetErrorTextA();
        ASSERT_EQ(player->Play(), 1);
        for (int i = 1; i < 4; ++i)
            ASSERT_EQ(player->QueueFile(paths[i].c_str(), round & 1 ? 3 : 0), 1) << player->GetErrorTextA();
        if (round % 3 == 2) {
            player->CloseStream();
            continue;
        }
        ASSERT_TRUE(WaitForEnd());
        // Each follower that played is whole and in order (the first ones
        // may have been queued after the stream had ended).
        const auto played = Samples(sim->Played());
        ASSERT_GE(played.size(), songs[0].size());
        EXPECT_EQ(Diff(std::vector<std::int16_t>(played.begin(), played.begin() + songs[0].size()), songs[0]), "");
        player->CloseStream();
    }
}

// Small conformance points: the output buffer option keeps any length from
// 100 ms (one memory cannot hold fails at open), a folder is a file open
// error, and a start the application refuses says so.
TEST_F(PlayerTest, BufferOptionFolderOpenAndRefusedStartAnswers)
{
    const auto image = WaveImage(Ramp(kFrames), kRate);
    const struct {
        std::uint32_t set, get;
        int opens;
    } options[] = {
        {50, 100, 1},
        {100, 100, 1},
        {20000, 20000, 1},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0},
    };
    for (const auto& o : options) {
        SCOPED_TRACE(o.set);
        ASSERT_EQ(player->SetOption(1, o.set), 1);
        EXPECT_EQ(player->GetOption(1), o.get);
        EXPECT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), o.opens);
        if (o.opens) {
            EXPECT_EQ(player->GetRingBufferCount(), (o.get + 25) / 50);
        } else {
            EXPECT_EQ(Error(), u"Memory allocation fail.");
        }
    }
    ASSERT_EQ(player->SetOption(1, 500), 1);

    const auto folder = TempDir() / "a-folder";
    std::filesystem::create_directories(folder);
    for (std::uint32_t format : {0u, 1000u}) {
        EXPECT_EQ(player->OpenFile(U16(folder).c_str(), format), 0);
        EXPECT_EQ(Error(), u"File open error.");
    }
    EXPECT_EQ(player->DetectFormat(U16(folder).c_str()), 0);
    EXPECT_EQ(Error(), u"File open error.");

    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    log.answer = [](std::uint32_t m, std::uintptr_t, std::uintptr_t) { return m == MsgPlay ? 1 : 0; };
    ASSERT_EQ(player->SetEventCallback(&EventLog::Callback, MsgPlay, reinterpret_cast<std::uintptr_t>(&log)), 1);
    EXPECT_EQ(player->Play(), 0);
    EXPECT_EQ(Error(), u"The application refused the start.");
    EXPECT_EQ(Status().fPlay, 0u);
}

// The engine's allocation failure is a std::bad_alloc: the handlers around
// allocations whose size comes from input (frame indexes, stream heads,
// tables of bands and taps) catch it and report the memory error instead of
// the process ending.
TEST(EngineAllocation, FailureIsCaughtAsBadAlloc)
{
    bool caught = false;
    try {
        throw CNewException();
    } catch (const std::bad_alloc&) {
        caught = true;
    } catch (...) {
    }
    EXPECT_TRUE(caught);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (The sanitizers' allocators end the program on such a request.)
    caught = false;
    try {
        // More than any address space holds: malloc refuses it at once.
        std::vector<std::uint8_t> huge(std::size_t(1) << 62);
        huge[0] = 1;
    } catch (const std::bad_alloc&) {
        caught = true;
    } catch (...) {
    }
    EXPECT_TRUE(caught);
    EXPECT_THROW(static_cast<void>(::operator new(std::size_t(1) << 62)), CNewException);
#endif
}

// A caller's count far beyond what the stage holds asks for no table of
// that size: the echo taps come back as they are.
TEST_F(PlayerTest, HugeCallerCountsAreAnsweredWithoutHugeTables)
{
    EchoTap taps[4]{};
    const int n = player->GetEchoTaps(taps, 0x7FFFFFFF);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 4);
}

// A stream that plays none of what it promised (a FLAC file whose STREAMINFO
// rate no block carries) ends with the decoder's error, not as a normal end.
TEST_F(PlayerTest, StreamThatDeliversNothingEndsWithTheDecodersError)
{
    auto bytes = audiotest::ReadFile(audiotest::MakeFixture(
        "player-rate.flac", "sox -R -n -r 44100 -c 2 -b 16 -t wav - synth 0.3 sine 440 | flac -s -o %o -"));
    ASSERT_GT(bytes.size(), 20u);
    bytes[19] ^= 0x10;  // STREAMINFO rate 44100 becomes 44356
    ASSERT_EQ(1,
              player->SetEventCallback(&EventLog::Callback, libQEAudio::MsgStopAsync,
                                       reinterpret_cast<std::uintptr_t>(&log)));
    ASSERT_EQ(player->OpenMemory(1, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), 5), 1);
    ASSERT_EQ(player->Play(), 1);
    // The text is read once the playback thread has ended: the status getter
    // would clear it, and the thread writes it.
    ASSERT_TRUE(WaitUntil([&] { return log.Count(libQEAudio::MsgStopAsync) == 1; }, 5000));
    EXPECT_EQ(Error(), u"FLACDecoder: This is not valid FLAC stream.");
    EXPECT_EQ(0u, Status().fPlay);
}
