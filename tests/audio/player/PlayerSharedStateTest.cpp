// What two threads (the application's and a callback's) write through the
// same player: the stream descriptions handed out, and the tempo stage's
// three values with its switch. Each pair of calls is released from both
// sides together, many times.
#include "tests/audio/player/PlayerTestSupport.h"
#include "tests/audio/player/PlayerThreadSupport.h"

#include <barrier>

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
TEST_F(PlayerTest, TempoAndPitchFromTwoThreadsKeepTheStageSwitchRight)
{
    Watchdog watchdog("tempo and pitch from two threads", 120000);
    // Decoded without a device, the buffers taken as they are made.
    ASSERT_EQ(player->SetOption(1, 0), 1);
    const auto image = WaveImage(Ramp(kFrames), kRate);
    const auto unchanged = Bytes(Ramp(kFrames));
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    struct Output {
        std::vector<std::uint8_t> bytes;
        platform::Event ended{false};
    } output;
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
    ASSERT_EQ(player->SetEventCallback(record, MsgBufferReady | MsgStop, reinterpret_cast<std::uintptr_t>(&output)), 1);
    // Plays the stream to its end and tells whether it came out as it went in.
    auto playsUnchanged = [&] {
        output.bytes.clear();
        EXPECT_EQ(player->Play(), 1);
        EXPECT_TRUE(output.ended.Wait(20000));
        return output.bytes == unchanged;
    };
    ASSERT_TRUE(playsUnchanged());
    const struct {
        const char* name;
        std::function<void()> mine;
        std::function<void()> other;
        std::uint32_t tempo, pitch, rate;  // before each round
    } cases[] = {
        {"tempo back to 100 against pitch 120", [&] { player->SetTempoPercent(100); },
         [&] { player->SetPitchPercent(120); }, 120, 100, 100},
        {"pitch back to 100 against rate 90", [&] { player->SetPitchPercent(100); },
         [&] { player->SetRatePercent(90); }, 100, 120, 100},
        {"tempo 110 against pitch back to 100", [&] { player->SetTempoPercent(110); },
         [&] { player->SetPitchPercent(100); }, 100, 120, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> wrong{0};
        auto prepare = [&] {
            player->SetTempoPercent(c.tempo);
            player->SetPitchPercent(c.pitch);
            player->SetRatePercent(c.rate);
        };
        prepare();
        Together(3000, c.mine, c.other, [&] {
            const bool changed =
                player->GetTempoPercent() != 100 || player->GetPitchPercent() != 100 || player->GetRatePercent() != 100;
            wrong += playsUnchanged() == changed;
            prepare();
        });
        EXPECT_EQ(wrong.load(), 0);
    }
    player->SetTempoPercent(100);
    player->SetPitchPercent(100);
    player->SetRatePercent(100);
    player->SetEventCallback(nullptr, 0, 0);  // the record goes out of scope
}
