// The player's getters against its threads: a level meter or status poll from
// any thread, and from callbacks running with the player's locks held, while
// the application opens, plays, seeks, stops and closes; and the stress run
// of all of it together under a watchdog.
#include "tests/audio/player/PlayerTestSupport.h"
#include "tests/audio/player/PlayerThreadSupport.h"
#include "tests/support/ThreadState.h"

#include <future>
#include <string>

#include <unistd.h>

using namespace playertest;
using namespace libQEAudio;

namespace {

// Calls every getter a callback may call.
void PollGetters(QEAudio* player)
{
    std::uint32_t left = 0, right = 0;
    player->GetLevels(&left, &right);
    int harmonics = 0;
    int amplitudes[2][33] = {};
    player->GetSpectrum(64, 0, &harmonics, nullptr, amplitudes[0], amplitudes[1], nullptr, nullptr);
    PlayerStatus status{};
    player->GetPlayerStatus(&status);
    TimeRecord position{};
    player->GetPlayPosition(&position);
    player->GetCurrentBitrate(0);
    player->GetCurrentBitrate(1);
    player->GetErrorText();
}

// A short WAVE file at the test rate, made once, to be queued as a follower
// (one per process: tests run side by side must not rewrite it under another).
const std::u16string& FollowerPath()
{
    static const std::u16string path =
        U16(WriteFile("threads-follower-" + std::to_string(getpid()) + ".wav", WaveImage(Ramp(kFrames / 2), kRate)));
    return path;
}

// What a callback does besides the getters: reads the stream's tags and
// queues a follower (while fewer than two wait), as a gapless player does.
void QueueAndReadTags(QEAudio* player)
{
    TagInfo tags{};
    player->ReadTags(2, &tags);
    PlayerStatus status{};
    player->GetPlayerStatus(&status);
    if (status.nSongsInQueue < 2)
        player->QueueFile(FollowerPath().c_str(), 3);
}

// Polls the getters, reads the tags and queues a follower for every
// message; a fade's start switches the equaliser on and off.
int QueueingCallback(QEAudio* player, std::uintptr_t user, std::uint32_t message, std::uintptr_t, std::uintptr_t)
{
    PollGetters(player);
    QueueAndReadTags(player);
    if (message == MsgFadeStart || message == MsgFadeStartAsync) {
        player->SetEqEnabled(1);
        player->SetEqEnabled(0);
    }
    if (user)
        reinterpret_cast<std::atomic<int>*>(user)->fetch_add(1);
    return 0;
}

// Polls the getters on a thread of its own until destroyed.
class GetterThread {
public:
    explicit GetterThread(QEAudio* player)
        : m_thread([this, player] {
              while (!m_stop) {
                  PollGetters(player);
                  ++polls;
              }
          })
    {
    }
    ~GetterThread()
    {
        m_stop = true;
        m_thread.join();
    }
    std::atomic<long> polls{0};

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace

// The level meter read from another thread while streams open, play and
// close: the ring it reads may be freed at any moment.
TEST_F(PlayerTest, LevelMeterFromAnotherThreadSurvivesOpenPlayAndClose)
{
    Watchdog watchdog("level meter against close", 60000);
    const auto image = WaveImage(Constant(6 * kFrames, 8000, -8000), kRate);
    GetterThread getters(player);
    for (int round = 0; round < 150; ++round) {
        ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
        ASSERT_EQ(player->Play(), 1);
        if (round % 3 == 0)
            sim->WaitWritten(kFrames * 4, 2000);
        ASSERT_EQ(player->CloseStream(), 1);
    }
    EXPECT_GT(getters.polls.load(), 0);
}

// Synchronous callbacks run on the playback thread (buffer ready, song
// changed, fade start); the getters, tag reads, followers queued and stage
// switches called there must not wait for a lock that Stop, SeekTo or
// CloseStream holds while it waits for that thread.
TEST_F(PlayerTest, GettersInSynchronousCallbacksDoNotDeadlockStopSeekOrClose)
{
    Watchdog watchdog("getters in synchronous callbacks", 60000);
    std::atomic<int> calls{0};
    const auto path = U16(WriteFile("threads-deadlock.wav", WaveImage(Ramp(10 * kFrames), kRate)));
    ASSERT_EQ(player->SetEventCallback(&QueueingCallback, MsgBufferReady | MsgFadeStart | MsgSongChanged | MsgStop,
                                       reinterpret_cast<std::uintptr_t>(&calls)),
              1);
    TimeRecord from{}, to{}, middle{};
    to.samples = 5 * kFrames;
    middle.samples = 5 * kFrames;
    for (int round = 0; round < 120; ++round) {
        ASSERT_EQ(player->OpenFile(path.c_str(), 3), 1) << player->GetErrorTextA();
        ASSERT_EQ(player->QueueFile(FollowerPath().c_str(), 3), 1) << player->GetErrorTextA();
        ASSERT_EQ(player->FadeVolume(tfSamples, &from, 100, 100, tfSamples, &to, 0, 0), 1);
        ASSERT_EQ(player->Play(), 1);
        // Later rounds let more of the stream play first, into the song changes.
        if (round % 4 == 3)
            sim->WaitWritten(static_cast<std::size_t>(round % 12) * kFrames * 4, 1000);
        switch (round % 3) {
        case 0:
            player->SeekTo(tfSamples, &middle, smFromBeginning);
            player->Stop();
            break;
        case 1:
            player->Stop();
            break;
        default:
            break;  // CloseStream stops it
        }
        player->CloseStream();
        sim->ClearRecord();
    }
    EXPECT_GT(calls.load(), 0);
}

// The same, one case at a time and without leaving it to timing: the
// callback is entered, the application starts its call, and only once that
// call waits (its thread blocked on a lock or a condition) does the callback
// make its own (which waited for a lock held by the waiting call until the
// callbacks ran without the player's locks).
TEST_F(PlayerTest, CallbacksCallTheLockingOperationsWhileStopSeekOrCloseWait)
{
    enum class App { Stop, Seek, Close };
    enum class Call { QueueFile, ReadTags, GetSpectrum, SwitchStage };
    struct Case {
        const char* name;
        std::uint32_t message;
        Call call;
        App app;
    };
    const Case cases[] = {
        {"song change queues, stop", MsgSongChanged, Call::QueueFile, App::Stop},
        {"song change queues, close", MsgSongChanged, Call::QueueFile, App::Close},
        {"song change reads tags, seek", MsgSongChanged, Call::ReadTags, App::Seek},
        {"buffer ready reads the spectrum, close", MsgBufferReady, Call::GetSpectrum, App::Close},
        {"buffer ready reads tags, stop", MsgBufferReady, Call::ReadTags, App::Stop},
        {"fade start switches a stage, seek", MsgFadeStart, Call::SwitchStage, App::Seek},
        {"fade start queues, seek", MsgFadeStart, Call::QueueFile, App::Seek},
    };
    struct Context {
        std::uint32_t message = 0;
        Call call = Call::QueueFile;
        std::atomic<bool> fired{false};
        std::atomic<pid_t> appThread{0};  // set when the application's call begins
        platform::Event entered{true};
        platform::Event done{true};
    };
    auto callback = [](QEAudio* p, std::uintptr_t user, std::uint32_t message, std::uintptr_t, std::uintptr_t) -> int {
        auto* c = reinterpret_cast<Context*>(user);
        if (message != c->message || c->fired.exchange(true))
            return 0;
        c->entered.Set();
        while (c->appThread == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A call that does not wait at all goes on to wait for `done`.
        if (!testsupport::WaitUntilThreadIsInSyscall(c->appThread, SYS_futex))
            ADD_FAILURE() << "the application's call never waited";
        switch (c->call) {
        case Call::QueueFile:
            p->QueueFile(FollowerPath().c_str(), 3);
            break;
        case Call::ReadTags: {
            TagInfo tags{};
            p->ReadTags(2, &tags);
            break;
        }
        case Call::GetSpectrum: {
            int harmonics = 0;
            p->GetSpectrum(64, 0, &harmonics, nullptr, nullptr, nullptr, nullptr, nullptr);
            break;
        }
        case Call::SwitchStage:
            p->SetEqEnabled(1);
            break;
        }
        c->done.Set();
        return 0;
    };
    const auto path = U16(WriteFile("threads-locking.wav", WaveImage(Ramp(6 * kFrames), kRate)));
    // Longer than the ring: its first buffer sounds while the thread still feeds.
    const auto next = U16(WriteFile("threads-locking-next.wav", WaveImage(Ramp(30 * kFrames), kRate)));
    TimeRecord from{}, to{}, middle{};
    to.samples = 4 * kFrames;
    middle.samples = kFrames / 4;  // inside the follower too, after a song change
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog(c.name, 30000);
        Context context;
        context.message = c.message;
        context.call = c.call;
        ASSERT_EQ(player->OpenFile(path.c_str(), 3), 1) << player->GetErrorTextA();
        ASSERT_EQ(player->QueueFile(next.c_str(), 3), 1) << player->GetErrorTextA();
        ASSERT_EQ(player->FadeVolume(tfSamples, &from, 100, 100, tfSamples, &to, 50, 50), 1);
        ASSERT_EQ(player->SetEventCallback(callback, c.message, reinterpret_cast<std::uintptr_t>(&context)), 1);
        ASSERT_EQ(player->Play(), 1);
        ASSERT_TRUE(context.entered.Wait(20000));
        context.appThread = testsupport::CurrentThreadId();
        switch (c.app) {
        case App::Stop:
            EXPECT_EQ(player->Stop(), 1);
            break;
        case App::Seek:
            EXPECT_EQ(player->SeekTo(tfSamples, &middle, smFromBeginning), 1) << player->GetErrorTextA();
            break;
        case App::Close:
            EXPECT_EQ(player->CloseStream(), 1);
            break;
        }
        EXPECT_TRUE(context.done.Wait(20000));
        player->CloseStream();
        player->SetEventCallback(nullptr, 0, 0);
        player->SetEqEnabled(0);
    }
}

// A status poll, a bitrate, a position and a level meter while the playback
// thread is inside a decode: none of them waits for the decode to end.
TEST_F(PlayerTest, GettersDoNotWaitForADecode)
{
    Watchdog watchdog("getters during a decode", 60000);
    GatedDecoder* gated = nullptr;
    player->SetDecoderSource([&](std::uint32_t format) -> WAudioDecoder* {
        WAudioDecoder* inner = CreateDecoder(format);
        if (!inner)
            return nullptr;
        gated = new GatedDecoder(inner);
        return gated;
    });
    const auto image = WaveImage(Ramp(8 * kFrames), kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    ASSERT_NE(gated, nullptr);
    sim->SetManual(true);
    gated->armed = true;
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(gated->entered.Wait(20000));
    // The decode is held; each getter must come back while it is.
    auto poll = std::async(std::launch::async, [&] {
        PollGetters(player);
        PlayerStatus status{};
        player->GetPlayerStatus(&status);
        return status;
    });
    const bool returned = poll.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    gated->release.Set();
    ASSERT_TRUE(returned) << "a getter waited for the decode";
    const PlayerStatus status = poll.get();
    EXPECT_EQ(status.fPlay, 1u);
    EXPECT_EQ(status.nSongsInQueue, 0u);
    sim->SetManual(false);
    ASSERT_TRUE(WaitForEnd());
}

// Thousands of rounds of open, play, seek, pause, resume, stop and close,
// with getters called from synchronous callbacks (playback thread), from
// asynchronous ones (callback thread) and from a thread of their own, and
// tag reads, followers queued and stage switches from both kinds of
// callback. Also run under the thread and address sanitizers.
TEST_F(PlayerTest, StressOpenPlaySeekPauseCloseWithGettersEverywhere)
{
    Watchdog watchdog("player stress", 240000);
    std::atomic<int> calls{0};
    const auto image = WaveImage(Ramp(6 * kFrames), kRate);
    const auto shortImage = WaveImage(Ramp(kFrames / 2), kRate);
    ASSERT_EQ(player->SetEventCallback(&QueueingCallback,
                                       MsgBufferReady | MsgFadeStart | MsgSongChanged | MsgStop | MsgStopAsync |
                                           MsgPlayAsync | MsgFadeStartAsync | MsgFadeEndAsync | MsgLoopStartAsync |
                                           MsgLoopEndAsync | MsgSongChangedAsync,
                                       reinterpret_cast<std::uintptr_t>(&calls)),
              1);
    GetterThread getters(player);
    TimeRecord start{}, end{}, seek{};
    end.samples = 2 * kFrames;
    for (int round = 0; round < 1000; ++round) {
        const auto& data = round % 7 == 0 ? shortImage : image;
        ASSERT_EQ(player->OpenMemory(round & 1, 0, data.data(), static_cast<std::uint32_t>(data.size()), 3), 1)
            << player->GetErrorTextA();
        if (round % 5 == 0)
            player->FadeVolume(tfSamples, &start, 100, 100, tfSamples, &end, 10, 10);
        if (round % 4 == 1)
            player->PlayRepeated(tfSamples, &start, tfSamples, &end, 2, round & 2);
        else
            player->Play();
        seek.samples = static_cast<std::uint32_t>(round * 97) % kFrames;
        switch (round % 6) {
        case 0:
            player->SeekTo(tfSamples, &seek, smFromBeginning);
            break;
        case 1:
            player->Pause();
            player->SeekTo(tfSamples, &seek, smForward);
            player->Resume();
            break;
        case 2:
            player->Pause();
            break;
        case 3:
            player->Stop();
            player->Play();
            break;
        case 4:
            sim->WaitWritten(kFrames * 4, 1000);
            break;
        default:
            break;
        }
        if (round % 2)
            player->Stop();
        player->CloseStream();
        if (round % 250 == 0)
            sim->ClearRecord();
    }
    EXPECT_GT(calls.load(), 0);
    EXPECT_GT(getters.polls.load(), 0);
}
