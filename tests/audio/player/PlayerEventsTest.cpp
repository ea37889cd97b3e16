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

// A synchronous callback registers while the application's own call
// (unregistering, or registering another) waits for the callback thread it
// ended, which is busy; or the callback, called under the old registration,
// registers once the application's call has returned. The application's
// call returns 1 and is the last word: the callback's registration is
// refused, and what it named is never called, in that play or any later
// one; only what the application registered is.
TEST_F(PlayerTest, TheApplicationsRegistrationIsTheLastWordOverACallbacks)
{
    constexpr std::uint32_t kEveryMessage = 0x1FF | 0x3FF0000;
    struct Context {
        std::uint32_t syncBit = 0;
        bool afterReturn = false;
        std::atomic<pid_t> app{0};
        std::atomic<bool> appReturned{false};
        platform::Event asyncEntered{true};
        platform::Event syncEntered{true};
        std::atomic<bool> syncReturned{false};
        std::atomic<int> syncResult{-1};
        std::u16string syncError;
        EventLog named;  // what the callback registers
    };
    auto callback = [](QEAudio* p, std::uintptr_t user, std::uint32_t message, std::uintptr_t, std::uintptr_t) -> int {
        auto* c = reinterpret_cast<Context*>(user);
        if (message == MsgPlayAsync && !c->asyncEntered.IsSet()) {
            // The callback thread stays busy: the application's call waits
            // for it (within its limit) while the other callback registers.
            c->asyncEntered.Set();
            if (!c->afterReturn)
                WaitUntil([&] { return c->syncReturned || c->appReturned; });
        } else if (message == c->syncBit && !c->syncEntered.IsSet()) {
            c->syncEntered.Set();
            if (c->afterReturn) {
                WaitUntil([&] { return c->appReturned.load(); });
            } else {
                WaitUntil([&] { return c->app != 0; });
                if (!testsupport::WaitUntilThreadIsInSyscall(c->app, SYS_futex))
                    ADD_FAILURE() << "the application's registration never waited";
            }
            c->syncResult =
                p->SetEventCallback(&EventLog::Callback, kEveryMessage, reinterpret_cast<std::uintptr_t>(&c->named));
            c->syncError = p->GetErrorText();
            c->syncReturned = true;
        }
        return 0;
    };
    const auto image = WaveImage(Ramp(4 * kFrames), kRate);
    const auto size = static_cast<std::uint32_t>(image.size());
    auto open = [&] { return player->OpenMemory(1, 0, image.data(), size, 3); };
    auto play = [&] { return open() && player->Play(); };
    auto loop = [&] {
        TimeRecord from{}, to{};
        to.samples = kFrames;
        return open() && player->PlayRepeated(tfSamples, &from, tfSamples, &to, 2, 0);
    };
    auto fade = [&] {
        TimeRecord from{}, to{};
        to.samples = 2 * kFrames;
        return open() && player->FadeVolume(tfSamples, &from, 100, 100, tfSamples, &to, 0, 0) && player->Play();
    };
    // A managed stream given its header and one buffer: its first decode
    // uses up the block, and then it waits for more.
    auto managed = [&] { return player->OpenMemory(1, 1, image.data(), 44 + kFrames * 4, 3) && player->Play(); };
    const struct {
        const char* name;
        std::uint32_t syncBit;
        std::function<int()> start;
    } messages[] = {
        {"buffer ready", MsgBufferReady, play},
        {"loop start", MsgLoopStart, loop},
        {"loop end", MsgLoopEnd, loop},
        {"fade start", MsgFadeStart, fade},
        {"fade end", MsgFadeEnd, fade},
        {"input consumed", MsgInputConsumed, managed},
        {"input needed", MsgInputNeeded, managed},
        {"stop", MsgStop, play},
    };
    enum class App { Unregisters, RegistersAnother, UnregistersBeforeTheCallbackRegisters };
    for (const auto& m : messages) {
        for (const App app : {App::Unregisters, App::RegistersAnother, App::UnregistersBeforeTheCallbackRegisters}) {
            SCOPED_TRACE(testing::Message() << m.name << ", case " << static_cast<int>(app));
            Watchdog watchdog(std::string("registrations during ") + m.name, 30000);
            Context context;
            context.syncBit = m.syncBit;
            context.afterReturn = app == App::UnregistersBeforeTheCallbackRegisters;
            EventLog mine;
            ASSERT_EQ(player->SetEventCallback(callback, MsgPlayAsync | m.syncBit,
                                               reinterpret_cast<std::uintptr_t>(&context)),
                      1);
            ASSERT_EQ(m.start(), 1) << player->GetErrorTextA();
            ASSERT_TRUE(context.asyncEntered.Wait(20000));
            ASSERT_TRUE(context.syncEntered.Wait(20000));
            context.app = testsupport::CurrentThreadId();
            const int result = app == App::RegistersAnother
                ? player->SetEventCallback(&EventLog::Callback, kEveryMessage, reinterpret_cast<std::uintptr_t>(&mine))
                : player->SetEventCallback(nullptr, 0, 0);
            context.appReturned = true;
            EXPECT_EQ(result, 1);
            ASSERT_TRUE(WaitUntil([&] { return context.syncReturned.load(); }));
            EXPECT_EQ(context.syncResult, 0);
            EXPECT_EQ(context.syncError, u"Invalid function parameters.");
            // This play ended, and a whole play after it.
            ASSERT_EQ(player->CloseStream(), 1);
            ASSERT_EQ(play(), 1);
            ASSERT_TRUE(WaitForEnd());
            ASSERT_EQ(player->SetEventCallback(nullptr, 0, 0), 1);  // delivers what was posted
            EXPECT_EQ(context.named.Copy().size(), 0u);
            // The later play's end, and this one's unless it ended while
            // nothing was registered.
            if (app == App::RegistersAnother) {
                EXPECT_GE(mine.Count(MsgStopAsync), 1);
            }
            EXPECT_LE(mine.Count(MsgStopAsync), app == App::RegistersAnother ? 2 : 0);
            player->CloseStream();
        }
    }
}

// A synchronous callback called under the current registration may still
// register: what it names is called from then on, and the thread of the
// registration it replaced is ended.
TEST_F(PlayerTest, ASynchronousCallbackMayReplaceTheCurrentRegistration)
{
    Watchdog watchdog("a registration from a synchronous callback", 30000);
    struct Context {
        EventLog* named;
        std::atomic<int> result{-1};
    };
    EventLog named;
    Context context{&named};
    auto callback = [](QEAudio* p, std::uintptr_t user, std::uint32_t message, std::uintptr_t, std::uintptr_t) -> int {
        auto* c = reinterpret_cast<Context*>(user);
        if (message == MsgBufferReady && c->result < 0)
            c->result =
                p->SetEventCallback(&EventLog::Callback, MsgStopAsync, reinterpret_cast<std::uintptr_t>(c->named));
        return 0;
    };
    const auto image = WaveImage(Ramp(4 * kFrames), kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    ASSERT_EQ(player->SetEventCallback(callback, MsgBufferReady, reinterpret_cast<std::uintptr_t>(&context)), 1);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(context.result, 1);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(player->SetEventCallback(nullptr, 0, 0), 1);
    EXPECT_EQ(named.Count(MsgStopAsync), 2);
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
