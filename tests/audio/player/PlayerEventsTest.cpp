// Event messages: which thread delivers them, what their results do, and
// re-registration of the callback.
#include "tests/audio/player/PlayerTestSupport.h"

using namespace playertest;
using namespace libQEAudio;

TEST_F(PlayerTest, AsyncStopComesOnTheCallbackThreadAndSyncStopOnThePlaybackThread)
{
    const auto image = WaveImage(Ramp(kFrames), kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    ASSERT_EQ(player->SetEventCallback(&EventLog::Callback, MsgStopAsync | MsgStop | MsgPlay | MsgPlayAsync,
                                       reinterpret_cast<std::uintptr_t>(&log)),
              1);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_TRUE(WaitUntil([&] { return log.Count(MsgStopAsync) == 1 && log.Count(MsgPlayAsync) == 1; }));
    const auto entries = log.Copy();
    std::thread::id playback, callback;
    for (const auto& e : entries) {
        if (e.message == MsgStop || e.message == MsgPlay) {
            if (playback == std::thread::id())
                playback = e.thread;
            EXPECT_EQ(e.thread, playback);
        } else {
            if (callback == std::thread::id())
                callback = e.thread;
            EXPECT_EQ(e.thread, callback);
            EXPECT_EQ(e.param1, 0u);
            EXPECT_EQ(e.param2, 0u);
        }
    }
    EXPECT_NE(playback, callback);
    EXPECT_NE(playback, std::this_thread::get_id());
    EXPECT_EQ(entries.front().message, MsgPlay);  // the synchronous form comes first
}

TEST_F(PlayerTest, RefusedStartLeavesThePlayerOpenAndIdle)
{
    log.answer = [](std::uint32_t m, std::uintptr_t, std::uintptr_t) { return m == MsgPlay ? 1 : 0; };
    const auto image = WaveImage(Ramp(kFrames), kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    ASSERT_EQ(player->SetEventCallback(&EventLog::Callback, MsgPlay | MsgStop, reinterpret_cast<std::uintptr_t>(&log)), 1);
    EXPECT_EQ(player->Play(), 0);
    EXPECT_EQ(Status().fPlay, 0u);
    EXPECT_EQ(log.Count(MsgStop), 1);
    EXPECT_EQ(sim->Tape().opens, 0);
    StreamDetails details{};
    player->GetStreamDetailsA(&details);
    EXPECT_EQ(details.nSampleRate, kRate);  // still open
    ASSERT_EQ(player->SetEventCallback(nullptr, 0, 0), 1);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(sim->Played(), Bytes(Ramp(kFrames)));
}

TEST_F(PlayerTest, BufferReadyResultsSkipTheDeviceOrEndPlayback)
{
    for (int answer : {1, 2}) {
        SCOPED_TRACE(answer);
        sim->ClearRecord();
        EventLog log;
        log.answer = [answer](std::uint32_t m, std::uintptr_t, std::uintptr_t) { return m == MsgBufferReady ? answer : 0; };
        const auto image = WaveImage(Ramp(4 * kFrames), kRate);
        ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
        player->SetEventCallback(&EventLog::Callback, MsgBufferReady, reinterpret_cast<std::uintptr_t>(&log));
        ASSERT_EQ(player->Play(), 1);
        ASSERT_TRUE(WaitForEnd());
        EXPECT_TRUE(sim->Played().empty());
        EXPECT_EQ(log.Count(MsgBufferReady), answer == 1 ? 4 : 1);
        const auto entries = log.Copy();
        EXPECT_EQ(entries.front().param2, kFrames * 4u);
        player->SetEventCallback(nullptr, 0, 0);
    }
}

// A callback on the playback thread that calls an operation waiting for that
// thread gets "Invalid function parameters." instead of a deadlock.
TEST_F(PlayerTest, StopFromTheCallbackOnThePlaybackThreadIsRefused)
{
    struct Context {
        DAv3e* player = nullptr;
        std::atomic<int> stopResult{-1};
        std::u16string error;
        std::atomic<bool> done{false};
    } context;
    context.player = player;
    auto callback = [](QEAudio* p, std::uintptr_t user, std::uint32_t message, std::uintptr_t, std::uintptr_t) {
        auto* c = reinterpret_cast<Context*>(user);
        if (message == MsgBufferReady && c->stopResult < 0) {
            c->stopResult = p->Stop();
            c->error = p->GetErrorText();
            p->CloseStream();
            p->Destroy();  // refused as well
            c->done = true;
        }
        return 0;
    };
    const auto image = WaveImage(Ramp(3 * kFrames), kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    player->SetEventCallback(callback, MsgBufferReady, reinterpret_cast<std::uintptr_t>(&context));
    ASSERT_EQ(player->Play(), 1);
    // The error text is the player's, shared by all threads: read nothing
    // that clears it until the callback has taken its copy.
    ASSERT_TRUE(WaitUntil([&] { return context.done.load(); }));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(context.stopResult, 0);
    EXPECT_EQ(context.error, u"Invalid function parameters.");
    EXPECT_EQ(sim->Played(), Bytes(Ramp(3 * kFrames)));
}

TEST_F(PlayerTest, ReRegisteringDeliversOldMessagesWithTheOldData)
{
    EventLog first, second;
    ASSERT_EQ(player->SetEventCallback(nullptr, 0, 0), 1);  // none set: still 1
    ASSERT_EQ(player->SetEventCallback(&EventLog::Callback, MsgStopAsync, reinterpret_cast<std::uintptr_t>(&first)), 1);
    const auto image = WaveImage(Ramp(kFrames), kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(player->SetEventCallback(&EventLog::Callback, MsgStopAsync, reinterpret_cast<std::uintptr_t>(&second)), 1);
    EXPECT_EQ(first.Count(MsgStopAsync), 1);  // delivered before the old thread ended
    EXPECT_EQ(second.Count(MsgStopAsync), 0);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_TRUE(WaitUntil([&] { return second.Count(MsgStopAsync) == 1; }));
    EXPECT_EQ(first.Count(MsgStopAsync), 1);
    player->SetEventCallback(nullptr, 0, 0);  // the logs go out of scope
}

TEST_F(PlayerTest, WaveOutputFailureStopsWithItsError)
{
    player->SetEventCallback(&EventLog::Callback, MsgStop, reinterpret_cast<std::uintptr_t>(&log));
    sim->SetFailOpen(true);
    const auto image = WaveImage(Ramp(kFrames), kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    EXPECT_EQ(player->Play(), 0);
    EXPECT_EQ(Error(), u"Wave output error.");
    EXPECT_EQ(log.Count(MsgStop), 1);
    EXPECT_EQ(Status().fPlay, 0u);
}

// On the callback thread, operations that would end that thread are refused;
// others (Stop and CloseStream wait only for the playback thread) work.
TEST_F(PlayerTest, CallbackThreadCannotEndItself)
{
    struct Context {
        std::atomic<int> registerResult{-1};
        std::atomic<int> stopResult{-1};
        std::atomic<int> closeResult{-1};
    } context;
    auto callback = [](QEAudio* p, std::uintptr_t user, std::uint32_t message, std::uintptr_t, std::uintptr_t) {
        auto* c = reinterpret_cast<Context*>(user);
        if (message == MsgPlayAsync) {
            c->stopResult = p->Stop();
            c->closeResult = p->CloseStream();
            c->registerResult = p->SetEventCallback(nullptr, 0, 0);
            p->Destroy();  // refused
        }
        return 0;
    };
    sim->SetManual(true);
    const auto image = WaveImage(Ramp(20 * kFrames), kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    ASSERT_EQ(player->SetEventCallback(callback, MsgPlayAsync, reinterpret_cast<std::uintptr_t>(&context)), 1);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitUntil([&] { return context.registerResult >= 0; }));
    EXPECT_EQ(context.stopResult, 1);
    EXPECT_EQ(context.closeResult, 1);
    EXPECT_EQ(context.registerResult, 0);
    EXPECT_EQ(Status().fPlay, 0u);
    player->SetEventCallback(nullptr, 0, 0);  // the context goes out of scope
}
