// The player's getters against its threads: a level meter or status poll from
// any thread, and from callbacks running with the player's locks held, while
// the application opens, plays, seeks, stops and closes; and the stress run
// of all of it together under a watchdog.
#include "tests/audio/player/PlayerTestSupport.h"
#include "tests/audio/player/PlayerThreadSupport.h"

#include <future>

using namespace playertest;
using namespace libQEAudio;

namespace {

// Calls every getter a callback may call.
void PollGetters(QEAudio* player)
{
    std::uint32_t left = 0, right = 0;
    player->GetLevels(&left, &right);
    PlayerStatus status{};
    player->GetPlayerStatus(&status);
    TimeRecord position{};
    player->GetPlayPosition(&position);
    player->GetCurrentBitrate(0);
    player->GetCurrentBitrate(1);
    player->GetErrorText();
}

// A callback that polls the getters for every message it gets.
int PollingCallback(QEAudio* player, std::uintptr_t user, std::uint32_t, std::uintptr_t, std::uintptr_t)
{
    PollGetters(player);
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

// Synchronous callbacks run on the playback thread with the wave-out lock
// (buffer ready) or the volume lock (fade start) held; getters called there
// must not wait for a lock that Stop, SeekTo or CloseStream holds while it
// waits for that thread.
TEST_F(PlayerTest, GettersInSynchronousCallbacksDoNotDeadlockStopSeekOrClose)
{
    Watchdog watchdog("getters in synchronous callbacks", 60000);
    std::atomic<int> calls{0};
    const auto image = WaveImage(Ramp(40 * kFrames), kRate);
    ASSERT_EQ(player->SetEventCallback(&PollingCallback, MsgBufferReady | MsgFadeStart | MsgStop,
                                       reinterpret_cast<std::uintptr_t>(&calls)),
              1);
    TimeRecord from{}, to{}, middle{};
    to.samples = 10 * kFrames;
    middle.samples = 20 * kFrames;
    for (int round = 0; round < 120; ++round) {
        ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
        ASSERT_EQ(player->FadeVolume(tfSamples, &from, 100, 100, tfSamples, &to, 0, 0), 1);
        ASSERT_EQ(player->Play(), 1);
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
    }
    EXPECT_GT(calls.load(), 0);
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
// asynchronous ones (callback thread) and from a thread of their own. Also
// run under the thread and address sanitizers.
TEST_F(PlayerTest, StressOpenPlaySeekPauseCloseWithGettersEverywhere)
{
    Watchdog watchdog("player stress", 240000);
    std::atomic<int> calls{0};
    const auto image = WaveImage(Ramp(6 * kFrames), kRate);
    const auto shortImage = WaveImage(Ramp(kFrames / 2), kRate);
    ASSERT_EQ(player->SetEventCallback(&PollingCallback,
                                       MsgBufferReady | MsgFadeStart | MsgStop | MsgStopAsync | MsgPlayAsync |
                                           MsgFadeStartAsync | MsgFadeEndAsync | MsgLoopStartAsync | MsgLoopEndAsync,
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
