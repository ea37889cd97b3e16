// Starting, stopping, closing and destroying from two threads at once: the
// application's and the callback thread, which the player hands its own
// pointer to. Each scenario is released from both sides together, many
// times; afterwards the status and the device must agree.
#include "tests/audio/player/PlayerTestSupport.h"
#include "tests/audio/player/PlayerThreadSupport.h"

#include <barrier>

using namespace playertest;
using namespace libQEAudio;

namespace {

enum class Call { Play, Stop, Close, Destroy, Append, OpenManaged };

// A managed WAVE stream's first block (its header and one buffer of frames)
// and a block to append to it.
const std::vector<std::uint8_t>& ManagedImage()
{
    static const auto image = WaveImage(Ramp(40 * kFrames), kRate);
    return image;
}
constexpr std::uint32_t kManagedHead = 44 + kFrames * 4;

void Make(QEAudio* player, Call call)
{
    const auto& managed = ManagedImage();
    switch (call) {
    case Call::Append:
        // Feeds on as a feeding loop does, until refused ("Stream is
        // closed.") once the stream has begun to close.
        for (int i = 0; i < 200 && player->AppendStreamData(managed.data() + kManagedHead, kFrames * 4); ++i) {}
        break;
    case Call::OpenManaged:
        player->OpenMemory(0, 1, managed.data(), kManagedHead, 3);
        break;
    case Call::Play:
        player->Play();
        break;
    case Call::Stop:
        player->Stop();
        break;
    case Call::Close:
        player->CloseStream();
        break;
    case Call::Destroy:
        player->Destroy();
        break;
    }
}

// Devices opened and not yet closed.
int OpenDevices(platform::SimWaveOutSystem& sim)
{
    std::lock_guard lock(sim.Tape().mutex);
    return sim.Tape().opens - sim.Tape().closes;
}

}  // namespace

TEST_F(PlayerTest, ControlCallsFromACallbackAndTheApplicationAtOnce)
{
    struct Case {
        const char* name;
        std::uint32_t trigger;  // the message on which the callback makes its call
        Call callback;
        Call application;
        bool managed = false;
    };
    const Case cases[] = {
        {"callback stops, application closes", MsgPlayAsync, Call::Stop, Call::Close},
        {"callback stops, application destroys", MsgPlayAsync, Call::Stop, Call::Destroy},
        {"callback plays, application closes", MsgStopAsync, Call::Play, Call::Close},
        {"callback plays, application plays", MsgStopAsync, Call::Play, Call::Play},
        {"callback stops, application plays", MsgStopAsync, Call::Stop, Call::Play},
        // The feeding loop of a managed stream against closing and reopening.
        {"callback appends, application closes", MsgInputNeededAsync, Call::Append, Call::Close, true},
        {"callback appends, application reopens", MsgInputNeededAsync, Call::Append, Call::OpenManaged, true},
    };
    struct Context {
        Call call = Call::Stop;
        std::atomic<bool> fired{false};
        std::barrier<> together{2};
        platform::Event done{true};
    };
    auto callback = [](QEAudio* p, std::uintptr_t user, std::uint32_t, std::uintptr_t, std::uintptr_t) -> int {
        auto* c = reinterpret_cast<Context*>(user);
        if (c->fired.exchange(true))
            return 0;
        c->together.arrive_and_wait();
        Make(p, c->call);
        c->done.Set();
        return 0;
    };
    // The device plays nothing: no stream ends on its own, every thread
    // runs until it is stopped.
    sim->SetManual(true);
    const auto image = WaveImage(Ramp(20 * kFrames), kRate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog(c.name, 120000);
        for (int round = 0; round < 150; ++round) {
            auto* p = static_cast<DAv3e*>(CreateQEAudio());
            p->SetWaveOutSystem(sim);
            Context context;
            context.call = c.callback;
            if (c.managed)
                ASSERT_EQ(p->OpenMemory(0, 1, ManagedImage().data(), kManagedHead, 3), 1);
            else
                ASSERT_EQ(p->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
            ASSERT_EQ(p->SetEventCallback(callback, c.trigger, reinterpret_cast<std::uintptr_t>(&context)), 1);
            ASSERT_EQ(p->Play(), 1);
            if (c.trigger == MsgStopAsync) {
                ASSERT_EQ(p->Stop(), 1);
            }
            context.together.arrive_and_wait();
            Make(p, c.application);
            if (c.application == Call::Destroy) {
                // Destroy returns once the callback's call has returned.
                EXPECT_TRUE(context.done.Wait(0));
                ASSERT_EQ(OpenDevices(*sim), 0) << "round " << round;
                continue;
            }
            ASSERT_TRUE(context.done.Wait(20000));
            PlayerStatus status{};
            p->GetPlayerStatus(&status);
            ASSERT_EQ(OpenDevices(*sim), status.fPlay ? 1 : 0) << "round " << round;
            // A stop now ends whatever runs; a play after it starts again.
            ASSERT_EQ(p->Stop(), 1);
            ASSERT_EQ(OpenDevices(*sim), 0) << "round " << round;
            if (c.application != Call::Close) {
                ASSERT_EQ(p->Play(), 1);
                ASSERT_EQ(OpenDevices(*sim), 1) << "round " << round;
            }
            p->Destroy();
            ASSERT_EQ(OpenDevices(*sim), 0) << "round " << round;
        }
    }
}

// A callback that outlived SetEventCallback's wait runs on while Destroy
// joins it: from the moment Destroy has begun it can open, queue, register
// or start nothing, and Destroy returns once it returns.
TEST_F(PlayerTest, ALateCallbackCanStartNothingOnceDestroyHasBegun)
{
    Watchdog watchdog("a late callback during destroy", 60000);
    const auto image = WaveImage(Ramp(20 * kFrames), kRate);
    const auto path = U16(WriteFile("control-late.wav", image));
    struct Late {
        const std::vector<std::uint8_t>* image = nullptr;
        const std::u16string* path = nullptr;
        platform::Event entered{true};
        std::atomic<bool> closedSeen{false};
        std::vector<std::pair<std::string, int>> results;
        std::vector<std::u16string> errors;
        EventLog registered;
    };
    // Static: on a build that lets the callback run on, it still writes here.
    static Late late;
    late.image = &image;
    late.path = &path;
    auto callback = [](QEAudio* p, std::uintptr_t user, std::uint32_t, std::uintptr_t, std::uintptr_t) -> int {
        auto* l = reinterpret_cast<Late*>(user);
        l->entered.Set();
        // Destroy closes the stream before it waits for this callback.
        l->closedSeen = WaitUntil([&] {
            StreamDetails details{};
            p->GetStreamDetails(&details);
            return details.nSampleRate == 0;
        });
        auto note = [&](const char* what, int result) {
            l->results.emplace_back(what, result);
            l->errors.emplace_back(p->GetErrorText());
        };
        note("OpenFile", p->OpenFile(l->path->c_str(), 3));
        note("Play after OpenFile", p->Play());
        note("QueueFile", p->QueueFile(l->path->c_str(), 3));
        note("OpenMemory", p->OpenMemory(1, 1, l->image->data(), static_cast<std::uint32_t>(l->image->size()), 3));
        note("Play after OpenMemory", p->Play());
        note("SetEventCallback",
             p->SetEventCallback(&EventLog::Callback, 0xFFFFFFFFu, reinterpret_cast<std::uintptr_t>(&l->registered)));
        return 0;
    };
    sim->SetManual(true);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    ASSERT_EQ(player->SetEventCallback(callback, MsgPlayAsync, reinterpret_cast<std::uintptr_t>(&late)), 1);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(late.entered.Wait(20000));
    // Returns after its wait, the callback still running.
    ASSERT_EQ(player->SetEventCallback(nullptr, 0, 0), 1);
    player->Destroy();
    player = nullptr;
    EXPECT_TRUE(late.closedSeen.load());
    ASSERT_EQ(late.results.size(), 6u);
    for (std::size_t i = 0; i < late.results.size(); ++i) {
        EXPECT_EQ(late.results[i].second, 0) << late.results[i].first;
        EXPECT_EQ(late.errors[i], u"Invalid function parameters.") << late.results[i].first;
    }
    EXPECT_EQ(OpenDevices(*sim), 0);
    EXPECT_TRUE(late.registered.Copy().empty()) << "a callback was delivered after Destroy";
}

// An append to a stream that has begun to close is refused, also from a
// callback that the close's own stop runs (here the synchronous stop
// message): the queue it would join is about to be cleared.
TEST_F(PlayerTest, AppendToAClosingStreamIsRefused)
{
    struct Context {
        std::atomic<int> result{-1};
        std::u16string error;
    } context;
    auto callback = [](QEAudio* p, std::uintptr_t user, std::uint32_t, std::uintptr_t, std::uintptr_t) -> int {
        auto* c = reinterpret_cast<Context*>(user);
        const auto& managed = ManagedImage();
        const int result = p->AppendStreamData(managed.data() + kManagedHead, kFrames * 4);
        c->error = p->GetErrorText();
        c->result = result;
        return 0;
    };
    sim->SetManual(true);
    ASSERT_EQ(player->OpenMemory(0, 1, ManagedImage().data(), kManagedHead, 3), 1);
    ASSERT_EQ(player->SetEventCallback(callback, MsgStop, reinterpret_cast<std::uintptr_t>(&context)), 1);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_EQ(player->CloseStream(), 1);
    EXPECT_EQ(context.result.load(), 0);
    EXPECT_EQ(context.error, u"Stream is closed.");
    // A stop alone leaves the stream open for more.
    context.result = -1;
    ASSERT_EQ(player->OpenMemory(0, 1, ManagedImage().data(), kManagedHead, 3), 1);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_EQ(player->Stop(), 1);
    EXPECT_EQ(context.result.load(), 1);
}
