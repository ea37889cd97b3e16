// Event messages: which thread delivers them, what their results do, and
// re-registration of the callback, and when song changes are announced.
#include "tests/audio/player/PlayerTestSupport.h"
#include "tests/audio/player/PlayerThreadSupport.h"
#include "tests/support/ThreadState.h"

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
    ASSERT_EQ(player->SetEventCallback(&EventLog::Callback, MsgPlay | MsgStop, reinterpret_cast<std::uintptr_t>(&log)),
              1);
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
        log.answer = [answer](std::uint32_t m, std::uintptr_t, std::uintptr_t) {
            return m == MsgBufferReady ? answer : 0;
        };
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
    ASSERT_EQ(player->SetEventCallback(&EventLog::Callback, MsgStopAsync, reinterpret_cast<std::uintptr_t>(&second)),
              1);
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

namespace {

// A callback that the application is ending: it waits until the
// application's SetEventCallback waits for it, then makes its own calls.
struct EndingCallback {
    std::atomic<pid_t> app{0};  // set just before the application's call
    platform::Event entered{true};
    platform::Event done{true};
    std::function<void(QEAudio*)> calls;

    static int Callback(QEAudio* p, std::uintptr_t user, std::uint32_t message, std::uintptr_t, std::uintptr_t)
    {
        auto* self = reinterpret_cast<EndingCallback*>(user);
        if (message != MsgStopAsync || self->entered.IsSet())
            return 0;
        self->entered.Set();
        WaitUntil([&] { return self->app != 0; });
        if (!testsupport::WaitUntilThreadIsInSyscall(self->app, SYS_futex))
            ADD_FAILURE() << "the application's call never waited";
        self->calls(p);
        self->done.Set();
        return 0;
    }
};

}  // namespace

// The callback on a thread being ended is still that thread's: it cannot
// register in the application's place, and once the application's call has
// returned only what the application registered is called.
TEST_F(PlayerTest, ACallbackBeingEndedCannotRegister)
{
    const auto image = WaveImage(Ramp(2 * kFrames), kRate);
    for (const bool another : {false, true}) {
        SCOPED_TRACE(another ? "the application registers another" : "the application unregisters");
        Watchdog watchdog("registration from a callback being ended", 30000);
        EndingCallback ending;
        EventLog late, mine;
        std::atomic<int> result{-1};
        std::u16string error;
        ending.calls = [&](QEAudio* p) {
            result = p->SetEventCallback(&EventLog::Callback, MsgStopAsync, reinterpret_cast<std::uintptr_t>(&late));
            error = p->GetErrorText();
        };
        ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
        ASSERT_EQ(player->SetEventCallback(&EndingCallback::Callback, MsgStopAsync,
                                           reinterpret_cast<std::uintptr_t>(&ending)),
                  1);
        ASSERT_EQ(player->Play(), 1);
        ASSERT_TRUE(ending.entered.Wait(20000));
        ending.app = testsupport::CurrentThreadId();
        if (another)
            EXPECT_EQ(
                player->SetEventCallback(&EventLog::Callback, MsgStopAsync, reinterpret_cast<std::uintptr_t>(&mine)),
                1);
        else
            EXPECT_EQ(player->SetEventCallback(nullptr, 0, 0), 1);
        ASSERT_TRUE(ending.done.Wait(20000));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(error, u"Invalid function parameters.");
        // A whole play after the application's call: its end reaches what
        // the application registered, and nothing else.
        ASSERT_TRUE(WaitForEnd());
        ASSERT_EQ(player->Play(), 1);
        ASSERT_TRUE(WaitForEnd());
        ASSERT_EQ(player->SetEventCallback(nullptr, 0, 0), 1);  // delivers what was posted
        EXPECT_EQ(late.Count(MsgStopAsync), 0);
        EXPECT_EQ(mine.Count(MsgStopAsync), another ? 1 : 0);
        player->CloseStream();
    }
}

// A callback being ended may still control playback, as any callback on
// the callback thread may, but not free the player: the application's call
// still runs on it.
TEST_F(PlayerTest, ACallbackBeingEndedMayPlayButNotDestroy)
{
    Watchdog watchdog("play and destroy from a callback being ended", 30000);
    const auto image = WaveImage(Ramp(2 * kFrames), kRate);
    EndingCallback ending;
    std::atomic<int> played{-1};
    std::u16string error;
    ending.calls = [&](QEAudio* p) {
        played = p->Play();
        p->Destroy();
        error = p->GetErrorText();
    };
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    ASSERT_EQ(
        player->SetEventCallback(&EndingCallback::Callback, MsgStopAsync, reinterpret_cast<std::uintptr_t>(&ending)),
        1);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(ending.entered.Wait(20000));
    ending.app = testsupport::CurrentThreadId();
    EXPECT_EQ(player->SetEventCallback(nullptr, 0, 0), 1);
    ASSERT_TRUE(ending.done.Wait(20000));
    EXPECT_EQ(played, 1);
    EXPECT_EQ(error, u"Invalid function parameters.");
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(sim->Played().size(), 2 * 2 * kFrames * 4u);  // both plays, whole
}

// The playback thread's callback registers while the application's own
// registration waits (within its limit) for the previous callback thread.
// Typically the application's registration installs last and replaces the
// other, whose callback is running and calling the player: nothing may wait
// for that callback while holding what it needs. Whichever installs last,
// both registrations succeed, the replaced callback is refused what would
// end its thread, and one registration stays, whole.
TEST_F(PlayerTest, ARegistrationFromTheSynchronousCallbackDuringTheApplicationsOne)
{
    Watchdog watchdog("two registrations at once", 30000);
    struct Context {
        std::atomic<pid_t> app{0};
        platform::Event oldEntered{true};
        platform::Event syncEntered{true};
        std::atomic<bool> replacedEntered{false};
        std::atomic<int> syncResult{-1};
        std::atomic<bool> appReturned{false};
        std::atomic<int> accepted{0};  // registrations of the replaced callback that were taken
        std::atomic<int> stops{0};     // calls of the replaced callback (each a stop)
        std::atomic<int> running{0};   // callbacks of the first two threads not yet returned
    } context;
    // Runs on the callback thread of the registration the playback thread makes.
    auto replaced = [](QEAudio* p, std::uintptr_t user, std::uint32_t, std::uintptr_t, std::uintptr_t) -> int {
        auto* c = reinterpret_cast<Context*>(user);
        ++c->stops;
        if (c->appReturned)
            return 0;
        ++c->running;
        c->replacedEntered = true;
        // Calls that look at the callback threads, until the application's
        // registration has returned.
        while (!c->appReturned) {
            c->accepted += p->SetEventCallback(nullptr, 0, 0);
            std::this_thread::yield();
        }
        --c->running;  // the last this callback touches
        return 0;
    };
    struct First {
        Context* context;
        CallbackFunc replaced;
    } first{&context, replaced};
    auto callback = [](QEAudio* p, std::uintptr_t user, std::uint32_t message, std::uintptr_t, std::uintptr_t) -> int {
        auto* f = reinterpret_cast<First*>(user);
        Context* c = f->context;
        if (message == MsgPlayAsync) {
            // The first callback thread stays busy (the application waits
            // for it) until the replacing callback runs.
            ++c->running;
            c->oldEntered.Set();
            WaitUntil([&] { return c->replacedEntered || c->appReturned; });
            --c->running;
        } else if (message == MsgBufferReady && !c->syncEntered.IsSet()) {
            c->syncEntered.Set();
            WaitUntil([&] { return c->app != 0; });
            if (!testsupport::WaitUntilThreadIsInSyscall(c->app, SYS_futex))
                ADD_FAILURE() << "the application's registration never waited";
            c->syncResult = p->SetEventCallback(f->replaced, MsgStopAsync, reinterpret_cast<std::uintptr_t>(c));
        }
        return 0;
    };
    EventLog mine;
    const auto image = WaveImage(Ramp(2 * kFrames), kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    ASSERT_EQ(
        player->SetEventCallback(callback, MsgPlayAsync | MsgBufferReady, reinterpret_cast<std::uintptr_t>(&first)), 1);
    ASSERT_EQ(player->Play(), 1);
    // Both callbacks run before the application's registration begins.
    ASSERT_TRUE(context.oldEntered.Wait(20000));
    ASSERT_TRUE(context.syncEntered.Wait(20000));
    context.app = testsupport::CurrentThreadId();
    const int result =
        player->SetEventCallback(&EventLog::Callback, MsgStopAsync, reinterpret_cast<std::uintptr_t>(&mine));
    context.appReturned = true;
    EXPECT_EQ(result, 1);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(context.syncResult, 1);
    // Each end of play reaches exactly one registration, once.
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(player->SetEventCallback(nullptr, 0, 0), 1);
    EXPECT_EQ(mine.Count(MsgStopAsync) + context.stops, 2);
    EXPECT_EQ(context.accepted, 0);
    ASSERT_TRUE(WaitUntil([&] { return context.running == 0; }));
}

// Followers that begin to sound while the last buffers drain (after the
// input has ended) are each announced when they begin, not when playback
// ends. The device plays only what the test releases, one buffer at a time:
// each announcement must come once the buffer in which its song begins has
// played, and before anything after that buffer has.
TEST_F(PlayerTest, ShortFollowersAreAnnouncedAsTheyBeginToSound)
{
    Watchdog watchdog("song changes while the last buffers drain", 120000);
    const std::uint32_t first = kRate / 2;             // 0.5 s: ten buffers, the whole ring
    const std::uint32_t follower = kRate * 68 / 1000;  // 68 ms
    const auto song = U16(WriteFile("events-song.wav", WaveImage(Ramp(first), kRate)));
    const auto next = U16(WriteFile("events-follower.wav", WaveImage(Ramp(follower), kRate)));
    struct Seen {
        std::uintptr_t song;
        std::size_t played;  // bytes the device had played when it was announced
    };
    struct Context {
        platform::SimWaveOutSystem* sim = nullptr;
        std::mutex mutex;
        std::vector<Seen> seen;
    } context;
    context.sim = sim.get();
    auto callback = [](QEAudio*, std::uintptr_t user, std::uint32_t, std::uintptr_t p1, std::uintptr_t) -> int {
        auto* c = reinterpret_cast<Context*>(user);
        std::size_t played;
        {
            std::lock_guard lock(c->sim->Tape().mutex);
            played = c->sim->Tape().played.size();
        }
        std::lock_guard lock(c->mutex);
        c->seen.push_back({p1, played});
        return 0;
    };
    auto seen = [&] {
        std::lock_guard lock(context.mutex);
        return context.seen;
    };
    sim->SetManual(true);
    ASSERT_EQ(player->OpenFile(song.c_str(), 3), 1) << player->GetErrorTextA();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(player->QueueFile(next.c_str(), 3), 1) << player->GetErrorTextA();
    ASSERT_EQ(player->SetEventCallback(callback, MsgSongChanged, reinterpret_cast<std::uintptr_t>(&context)), 1);
    ASSERT_EQ(player->Play(), 1);
    const std::size_t total = (first + 3 * follower) * 4;
    std::size_t released = 0;
    while (released < total) {
        const std::size_t step = std::min<std::size_t>(kFrames * 4, total - released);
        sim->Release(step);
        released += step;
        ASSERT_TRUE(sim->WaitPlayed(released, 20000));
        // The followers whose first frame lies in what has now played.
        std::size_t begun = 0;
        for (std::uint32_t k = 0; k < 3; ++k)
            begun += (first + k * follower) * 4 < released;
        ASSERT_TRUE(WaitUntil([&] { return seen().size() >= begun; })) << begun << " songs begun by byte " << released;
        ASSERT_EQ(seen().size(), begun) << "a song announced before it began, by byte " << released;
    }
    const auto all = seen();
    ASSERT_EQ(all.size(), 3u);
    for (std::uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const std::size_t begins = (first + k * follower) * 4;
        EXPECT_EQ(all[k].song, k + 1);
        EXPECT_GE(all[k].played, begins);
        EXPECT_LE(all[k].played, begins + kFrames * 4);
    }
    ASSERT_TRUE(WaitForEnd());
}
