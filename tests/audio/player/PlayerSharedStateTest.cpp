// What two threads (the application's and a callback's) write through the
// same player: the stream descriptions handed out, and the tempo stage's
// three values with its switch. Each pair of calls is released from both
// sides together, many times.
#include "tests/audio/player/PlayerTestSupport.h"
#include "tests/audio/player/PlayerThreadSupport.h"

#include <barrier>
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>

using namespace playertest;
using namespace libQEAudio;

namespace {

// Runs `other` on a thread of its own and `mine` here, released together,
// `rounds` times; `between` runs alone after each round.
void Together(int rounds, const std::function<void()>& mine, const std::function<void()>& other,
              const std::function<void()>& between)
{
    std::barrier<> start(2);
    std::barrier<> end(2);
    std::thread thread([&] {
        for (int i = 0; i < rounds; ++i) {
            start.arrive_and_wait();
            other();
            end.arrive_and_wait();
        }
    });
    for (int i = 0; i < rounds; ++i) {
        start.arrive_and_wait();
        mine();
        end.arrive_and_wait();
        between();
    }
    thread.join();
}

// Where two threads meet. A thread that comes first spins for up to 50 µs
// before it sleeps: when both are awake and the machine has two cores to
// give, they leave at once, without waiting for a sleeper to be woken.
class MeetingPoint {
public:
    // Side 0 or 1 arrives at meeting `n` (1, 2, …) and waits for the other.
    void Meet(int side, int n)
    {
        m_at[side].store(n);
        m_at[side].notify_one();
        std::atomic<int>& other = m_at[1 - side];
        const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        bool spin = true;
        for (unsigned i = 1;; ++i) {
            const int seen = other.load();
            if (seen >= n)
                return;
            if (i % 256 == 0)
                spin = spin && std::chrono::steady_clock::now() < spinUntil;
            if (!spin)
                other.wait(seen);
        }
    }
    // Side 0 or 1 is past every meeting: the other waits for it no more.
    void Leave(int side)
    {
        m_at[side].store(INT_MAX);
        m_at[side].notify_one();
    }

private:
    std::atomic<int> m_at[2] = {};
};

// Holds a thread back for `steps` short steps of work: no sleep, so the
// other thread's call is under way meanwhile.
void HoldBack(int steps)
{
    std::atomic<int> work{0};
    for (int i = 0; i < steps; ++i)
        work.fetch_add(1, std::memory_order_relaxed);
}

// Runs `other(k)` on a thread of its own and `mine(k)` here for each slot k
// of `slots`, slot by slot in the same order, up to `batches` times;
// `between` runs alone after each batch, told which slots' two calls
// overlapped in time (only there can one slip in between the other's
// steps), and ends the batches by returning false. The threads meet only
// around a batch, not around each call: a busy machine makes a meeting
// wait for a thread to be woken, and the batches keep that to three
// meetings for `slots` pairs of calls. The first meeting wakes a thread that
// slept through `between`, the second, both awake, releases them together.
// Before each slot a thread waits a few microseconds at most, spinning, for
// the other to catch up, and never longer: a thread the machine has taken
// away costs the pair its overlap, not the test its time. Aligned, the
// thread that came last would start first; so one side is held back by a
// few steps more each slot, and then the other, the two sweeping across
// each other.
void SlotBySlot(int batches, int slots, const std::function<void(int)>& mine, const std::function<void(int)>& other,
                const std::function<bool(const std::vector<bool>& overlapped)>& between)
{
    constexpr int kSweep = 16, kCatchUpSpins = 4000;
    auto lead = [](int pair) { return 4 * (pair % (2 * kSweep + 1) - kSweep); };  // > 0: mine waits
    MeetingPoint meet;
    std::atomic<int> reached[2] = {};  // the pairs each side has come to
    std::atomic<unsigned> clock{0};
    struct Span {
        unsigned from = 0, to = 0;
    };
    std::vector<Span> spans[2] = {std::vector<Span>(slots), std::vector<Span>(slots)};
    // Side `side`'s calls of batch i.
    auto run = [&](int side, int i, const std::function<void(int)>& call) {
        for (int k = 0; k < slots; ++k) {
            const int pair = i * slots + k + 1;
            reached[side].store(pair);
            for (int spin = 0; spin < kCatchUpSpins && reached[1 - side].load() < pair; ++spin) {}
            HoldBack(std::max(0, side == 0 ? lead(pair) : -lead(pair)));
            spans[side][k].from = clock++;
            call(k);
            spans[side][k].to = clock++;
        }
    };
    std::atomic<bool> more{true};
    std::thread thread([&] {
        for (int i = 0;; ++i) {
            meet.Meet(1, 3 * i + 1);
            if (!more.load())
                return;
            meet.Meet(1, 3 * i + 2);
            run(1, i, other);
            meet.Meet(1, 3 * i + 3);
        }
    });
    for (int i = 0; i < batches && more.load(); ++i) {
        meet.Meet(0, 3 * i + 1);
        meet.Meet(0, 3 * i + 2);
        run(0, i, mine);
        meet.Meet(0, 3 * i + 3);
        std::vector<bool> overlapped(slots);
        for (int k = 0; k < slots; ++k)
            overlapped[k] = spans[0][k].from < spans[1][k].to && spans[1][k].from < spans[0][k].to;
        more.store(between(overlapped) && i + 1 < batches);
    }
    meet.Leave(0);
    thread.join();
}

// The two descriptions as handed to the calling thread.
struct Handed {
    const char* ansi;
    const char16_t* wide;
};

Handed AskDescriptions(QEAudio* player)
{
    StreamDetails a{}, w{};
    player->GetStreamDetailsA(&a);
    player->GetStreamDetails(&w);
    return {static_cast<const char*>(a.pDescription), static_cast<const char16_t*>(w.pDescription)};
}

}  // namespace

// A description handed out stays the caller's until its own next call of the
// same kind: a callback's call, after a gapless change to a mono follower,
// leaves the application's stereo text as it was.
TEST_F(PlayerTest, DescriptionsHandedOutStayTheirThreads)
{
    Watchdog watchdog("descriptions from two threads", 120000);
    const auto stereo = U16(WriteFile("details-stereo.wav", WaveImage(Ramp(2 * kFrames), kRate)));
    const auto mono = U16(WriteFile("details-mono.wav", WaveImage(Constant(20 * kFrames, 5, 5), kRate, 1)));
    const std::string stereoText = "WAVE PCM 16-bit UNCOMPRESSED STEREO";
    const std::string monoText = "WAVE PCM 16-bit UNCOMPRESSED MONO";
    struct Context {
        std::string ansi;
        std::u16string wide;
        platform::Event done{true};
    } context;
    auto callback = [](QEAudio* p, std::uintptr_t user, std::uint32_t, std::uintptr_t, std::uintptr_t) -> int {
        auto* c = reinterpret_cast<Context*>(user);
        const Handed handed = AskDescriptions(p);
        c->ansi = handed.ansi;
        c->wide = handed.wide;
        c->done.Set();
        return 0;
    };
    ASSERT_EQ(player->OpenFile(stereo.c_str(), 3), 1) << player->GetErrorTextA();
    ASSERT_EQ(player->QueueFile(mono.c_str(), 3), 1) << player->GetErrorTextA();
    StreamDetails mineA{}, mineW{};
    player->GetStreamDetailsA(&mineA);
    player->GetStreamDetails(&mineW);
    ASSERT_EQ(std::string(static_cast<const char*>(mineA.pDescription)), stereoText);
    ASSERT_EQ(player->SetEventCallback(callback, MsgSongChangedAsync, reinterpret_cast<std::uintptr_t>(&context)), 1);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(context.done.Wait(20000));
    EXPECT_EQ(context.ansi, monoText);
    EXPECT_EQ(context.wide, std::u16string(monoText.begin(), monoText.end()));
    EXPECT_EQ(std::string(static_cast<const char*>(mineA.pDescription)), stereoText);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(mineW.pDescription)),
              std::u16string(stereoText.begin(), stereoText.end()));
    ASSERT_TRUE(WaitForEnd());
    player->SetEventCallback(nullptr, 0, 0);

    // Both threads asking at once, each reading back its own texts (the
    // wide call leaves the 8-bit text of the same thread alone).
    ASSERT_EQ(player->OpenFile(stereo.c_str(), 3), 1);
    auto ask = [&](std::atomic<int>& wrong) {
        const Handed handed = AskDescriptions(player);
        wrong += std::string(handed.ansi) != stereoText;
        wrong += std::u16string(handed.wide) != std::u16string(stereoText.begin(), stereoText.end());
    };
    std::atomic<int> wrongMine{0}, wrongOther{0};
    Together(
        2000, [&] { ask(wrongMine); }, [&] { ask(wrongOther); }, [] {});
    EXPECT_EQ(wrongMine.load(), 0);
    EXPECT_EQ(wrongOther.load(), 0);
}

// A callback cannot know when the application closes: the description it
// was handed stays readable while the application closes the stream, opens
// another or sets an option (which closes), until the callback asks again.
TEST_F(PlayerTest, ACallbacksDescriptionOutlivesTheApplicationsClose)
{
    const auto stereo = U16(WriteFile("details-held.wav", WaveImage(Ramp(2 * kFrames), kRate)));
    const auto mono = WaveImage(Constant(kFrames, 5, 5), kRate, 1);
    const std::string stereoText = "WAVE PCM 16-bit UNCOMPRESSED STEREO";
    struct Context {
        Handed descriptions{};
        platform::Event handed{true};
        platform::Event changed{true};
        std::string ansiAfter;
        std::u16string wideAfter;
        platform::Event done{true};
    };
    auto callback = [](QEAudio* p, std::uintptr_t user, std::uint32_t, std::uintptr_t, std::uintptr_t) -> int {
        auto* c = reinterpret_cast<Context*>(user);
        c->descriptions = AskDescriptions(p);
        c->handed.Set();
        if (c->changed.Wait(20000)) {
            c->ansiAfter = c->descriptions.ansi;
            c->wideAfter = c->descriptions.wide;
        }
        c->done.Set();
        return 0;
    };
    const struct {
        const char* name;
        std::function<int()> change;
    } cases[] = {
        {"close", [&] { return player->CloseStream(); }},
        {"open", [&] { return player->OpenMemory(1, 0, mono.data(), static_cast<std::uint32_t>(mono.size()), 3); }},
        {"option", [&] { return player->SetOption(1, 500); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog(std::string("description held across ") + c.name, 30000);
        Context context;
        ASSERT_EQ(player->OpenFile(stereo.c_str(), 3), 1) << player->GetErrorTextA();
        ASSERT_EQ(player->SetEventCallback(callback, MsgPlayAsync, reinterpret_cast<std::uintptr_t>(&context)), 1);
        ASSERT_EQ(player->Play(), 1);
        ASSERT_TRUE(context.handed.Wait(20000));
        EXPECT_EQ(c.change(), 1) << player->GetErrorTextA();
        context.changed.Set();
        ASSERT_TRUE(context.done.Wait(20000));
        EXPECT_EQ(context.ansiAfter, stereoText);
        EXPECT_EQ(context.wideAfter, std::u16string(stereoText.begin(), stereoText.end()));
        ASSERT_EQ(player->SetEventCallback(nullptr, 0, 0), 1);
        player->CloseStream();
    }
}

// The stage is on exactly while one of tempo, pitch and rate differs from
// 100, whichever thread set which: a pitch of 120 set by one thread while
// another sets the tempo back to 100 leaves the stage on. Whether it is on
// is judged by what it does: a stream played through it comes out changed.
// The two threads work through 32 players slot by slot, 3200 pairs of calls
// a case; a pair can leave the switch wrong only when its two calls
// overlapped, and each such pair is played (and slot 0 of the first batch,
// as a control), up to 200 a case. The work is bounded: a busy machine,
// where fewer pairs overlap, plays fewer.
TEST_F(PlayerTest, TempoAndPitchFromTwoThreadsKeepTheStageSwitchRight)
{
    Watchdog watchdog("tempo and pitch from two threads", 120000);
    constexpr int kSlots = 32, kBatches = 100, kMostPlayed = 200;
    const auto image = WaveImage(Ramp(kFrames), kRate);
    const auto unchanged = Bytes(Ramp(kFrames));
    struct Output {
        std::vector<std::uint8_t> bytes;
        platform::Event ended{false};
    };
    std::vector<Output> outputs(kSlots);
    auto record = [](QEAudio*, std::uintptr_t user, std::uint32_t message, std::uintptr_t p1, std::uintptr_t p2) {
        auto* o = reinterpret_cast<Output*>(user);
        if (message == MsgBufferReady) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(p1);
            o->bytes.insert(o->bytes.end(), data, data + p2);
        } else {
            o->ended.Set();
        }
        return 0;
    };
    // The fixture's player and 31 more, each decoding without a device, the
    // buffers taken as they are made.
    auto destroy = [](DAv3e* p) { p->Destroy(); };
    std::vector<std::unique_ptr<DAv3e, decltype(destroy)>> more;
    std::vector<DAv3e*> players{player};
    for (int k = 1; k < kSlots; ++k) {
        more.emplace_back(static_cast<DAv3e*>(CreateQEAudio()), destroy);
        more.back()->SetWaveOutSystem(sim);
        players.push_back(more.back().get());
    }
    for (int k = 0; k < kSlots; ++k) {
        ASSERT_EQ(players[k]->SetOption(1, 0), 1);
        ASSERT_EQ(players[k]->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
        ASSERT_EQ(players[k]->SetEventCallback(record, MsgBufferReady | MsgStop,
                                               reinterpret_cast<std::uintptr_t>(&outputs[k])),
                  1);
    }
    // Plays slot k's stream to its end and tells whether it came out as it
    // went in.
    auto playsUnchanged = [&](int k) {
        outputs[k].bytes.clear();
        EXPECT_EQ(players[k]->Play(), 1);
        EXPECT_TRUE(outputs[k].ended.Wait(20000));
        return outputs[k].bytes == unchanged;
    };
    for (int k = 0; k < kSlots; ++k)
        ASSERT_TRUE(playsUnchanged(k));
    const struct {
        const char* name;
        std::function<void(DAv3e*)> mine;
        std::function<void(DAv3e*)> other;
        std::uint32_t tempo, pitch, rate;  // before each batch
    } cases[] = {
        {"tempo back to 100 against pitch 120", [](DAv3e* p) { p->SetTempoPercent(100); },
         [](DAv3e* p) { p->SetPitchPercent(120); }, 120, 100, 100},
        {"pitch back to 100 against rate 90", [](DAv3e* p) { p->SetPitchPercent(100); },
         [](DAv3e* p) { p->SetRatePercent(90); }, 100, 120, 100},
        {"tempo 110 against pitch back to 100", [](DAv3e* p) { p->SetTempoPercent(110); },
         [](DAv3e* p) { p->SetPitchPercent(100); }, 100, 120, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int wrong = 0, batches = 0, overlapped = 0, played = 0;
        auto prepare = [&] {
            for (DAv3e* p : players) {
                p->SetTempoPercent(c.tempo);
                p->SetPitchPercent(c.pitch);
                p->SetRatePercent(c.rate);
            }
        };
        prepare();
        SlotBySlot(
            kBatches, kSlots, [&](int k) { c.mine(players[k]); }, [&](int k) { c.other(players[k]); },
            [&](const std::vector<bool>& overlap) {
                for (int k = 0; k < kSlots && played < kMostPlayed; ++k) {
                    overlapped += overlap[k];
                    if (!overlap[k] && (batches > 0 || k > 0))
                        continue;
                    DAv3e* p = players[k];
                    const bool changed =
                        p->GetTempoPercent() != 100 || p->GetPitchPercent() != 100 || p->GetRatePercent() != 100;
                    wrong += playsUnchanged(k) == changed;
                    ++played;
                }
                ++batches;
                prepare();
                return played < kMostPlayed;
            });
        std::printf("%s: %d batches of %d, %d pairs overlapped, %d played\n", c.name, batches, kSlots, overlapped,
                    played);
        EXPECT_EQ(wrong, 0);
    }
    for (int k = 0; k < kSlots; ++k) {
        players[k]->SetTempoPercent(100);
        players[k]->SetPitchPercent(100);
        players[k]->SetRatePercent(100);
        players[k]->SetEventCallback(nullptr, 0, 0);  // the outputs go out of scope
    }
}
