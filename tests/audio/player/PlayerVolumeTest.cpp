// Player volume, channel mix, fades, device volume and the level meter, as
// heard by the simulated device.
#include "tests/audio/player/PlayerTestSupport.h"
#include "tests/audio/player/PlayerThreadSupport.h"

#include <cmath>

using namespace playertest;
using namespace libQEAudio;

TEST_F(PlayerTest, PlayerVolumeAndChannelMixChangeTheSamples)
{
    struct Case {
        std::uint32_t left, right;
        int mix;
        std::uint32_t mixLeft, mixRight;
        std::int16_t inL, inR;
        std::int16_t outL, outR;
    } cases[] = {
        {100, 100, 0, 0, 0, 1000, -1000, 1000, -1000},
        {50, 50, 0, 0, 0, 1000, -1000, 240, -240},
        {0, 100, 0, 0, 0, 1000, -1000, 0, -1000},
        {150, 150, 0, 0, 0, 1000, -1000, 1000, -1000},  // taken as 100
        {100, 100, 1, 50, 50, 1001, 2000, 1500, 1500},
        {100, 100, 1, 100, 100, 30000, 30000, 32767, 32767},  // clipped, not wrapped
        {100, 100, 1, 100, 100, -30000, -30000, -32768, -32768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "/" << c.right << " mix " << c.mix);
        sim->ClearRecord();
        const auto image = WaveImage(Constant(2 * kFrames, c.inL, c.inR), kRate);
        ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
        ASSERT_EQ(player->SetStreamVolume(c.left, c.right), 1);
        ASSERT_EQ(player->SetChannelMix(c.mix, c.mixLeft, c.mixRight), 1);
        std::uint32_t l = 0, r = 0;
        player->GetStreamVolume(&l, &r);
        EXPECT_EQ(l, std::min(c.left, 100u));
        ASSERT_EQ(player->Play(), 1);
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(Diff(Samples(sim->Played()), Constant(2 * kFrames, c.outL, c.outR)), "");
    }
}

TEST_F(PlayerTest, DeviceVolumeIsTheLayersGain)
{
    ASSERT_EQ(player->SetDeviceVolume(100, 0), 1);
    std::uint32_t word = 0;
    ASSERT_TRUE(sim->GetVolume(-1, &word));
    EXPECT_EQ(word, 0x0000FFFFu);
    std::uint32_t l = 9, r = 9;
    player->GetDeviceVolume(&l, &r);
    EXPECT_EQ(l, 100u);
    EXPECT_EQ(r, 0u);
    ASSERT_EQ(player->SetDeviceVolume(50, 0xFFFFFFFFu), 1);  // negative is taken as 100
    player->GetDeviceVolume(&l, &r);
    EXPECT_EQ(l, 50u);
    EXPECT_EQ(r, 100u);
}

TEST_F(PlayerTest, FadeStepsTheVolumeDownAndRaisesItsMessages)
{
    player->SetEventCallback(&EventLog::Callback, MsgFadeStart | MsgFadeEnd, reinterpret_cast<std::uintptr_t>(&log));
    const std::uint32_t buffers = 20;
    const auto image = WaveImage(Constant(buffers * kFrames, 10000, -10000), kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    TimeRecord start{}, end{};
    end.ms = 1000;
    ASSERT_EQ(player->FadeVolume(tfMillisecond, &start, 100, 100, tfMillisecond, &end, 0, 0), 1);
    EXPECT_EQ(Status().fFading, 1u);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    const auto played = Samples(sim->Played());
    ASSERT_EQ(played.size(), buffers * kFrames * 2);
    // 21 steps, one per buffer: buffer i plays at 100 - 5 i percent.
    for (std::uint32_t i = 0; i < buffers; ++i) {
        const std::uint32_t percent = 100 - 5 * i;
        const double gain = percent == 100 ? 1.0 : (std::pow(10.0, percent / 100.0) - 1.0) / 9.0;
        const auto expected = static_cast<std::int16_t>(gain * 10000);
        EXPECT_EQ(played[2 * i * kFrames], expected) << "buffer " << i;
        EXPECT_EQ(played[2 * i * kFrames + 1], -expected) << "buffer " << i;
        EXPECT_EQ(played[2 * (i * kFrames + kFrames - 1)], expected) << "buffer " << i;
    }
    EXPECT_EQ(log.Count(MsgFadeStart), 1);
    EXPECT_EQ(log.Count(MsgFadeEnd), 1);
}

TEST_F(PlayerTest, SettingTheVolumeStopsAFade)
{
    sim->SetManual(true);
    const auto image = WaveImage(Constant(20 * kFrames, 10000, 10000), kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    TimeRecord start{}, end{};
    end.samples = 20 * kFrames;
    ASSERT_EQ(player->FadeVolume(tfSamples, &start, 100, 100, tfSamples, &end, 0, 0), 1);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(sim->WaitWritten(10 * kFrames * 4, 20000));  // ring full: 10 fade steps taken
    ASSERT_EQ(player->SetStreamVolume(100, 100), 1);
    EXPECT_EQ(Status().fFading, 0u);
    sim->SetManual(false);
    ASSERT_TRUE(WaitForEnd());
    const auto played = Samples(sim->Played());
    ASSERT_EQ(played.size(), 20u * kFrames * 2);
    EXPECT_EQ(played.back(), 10000);  // later buffers at the volume set, not faded
}

TEST_F(PlayerTest, LevelMeterReadsTheBufferNowSounding)
{
    struct Case {
        std::int16_t value;
        std::uint32_t level;
    } cases[] = {{0, 0}, {32767, 100}, {2317, 67}, {21, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        sim->ClearRecord();
        sim->SetManual(true);
        const auto image = WaveImage(Constant(12 * kFrames, c.value, static_cast<std::int16_t>(-c.value)), kRate);
        ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
        std::uint32_t l = 7, r = 7;
        player->GetLevels(&l, &r);  // not playing
        EXPECT_EQ(l, 0u);
        ASSERT_EQ(player->Play(), 1);
        ASSERT_TRUE(sim->WaitWritten(10 * kFrames * 4, 20000));
        player->GetLevels(&l, &r);
        EXPECT_EQ(l, c.level);
        EXPECT_EQ(r, c.level);
        player->GetLevels(nullptr, &r);
        player->Stop();
        sim->SetManual(false);
    }
}

// The last step of a fade sets its end volume exactly, whatever the steps
// add up to (0 to 100 in 97 steps sums to 99.99…): after a fade up to 100
// the buffers play untouched.
TEST_F(PlayerTest, FadeEndsOnItsEndVolume)
{
    const std::uint32_t buffers = 100;
    const auto image = WaveImage(Constant(buffers * kFrames, 10000, -10000), kRate);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    TimeRecord start{}, end{};
    end.samples = 97 * kFrames;
    ASSERT_EQ(player->FadeVolume(tfSamples, &start, 0, 0, tfSamples, &end, 100, 100), 1);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    const auto played = Samples(sim->Played());
    ASSERT_EQ(played.size(), buffers * kFrames * 2);
    EXPECT_EQ(played[0], 0);
    // Buffer 96 holds the last step short of the end, buffer 97 the end.
    EXPECT_LT(played[2 * 96 * kFrames], 10000);
    EXPECT_EQ(played[2 * 97 * kFrames], 10000);
    EXPECT_EQ(played[played.size() - 2], 10000);
    EXPECT_EQ(played.back(), -10000);
    std::uint32_t l = 0, r = 0;
    player->GetStreamVolume(&l, &r);
    EXPECT_EQ(l, 100u);
    EXPECT_EQ(r, 100u);
}

// A callback on the callback thread fades over and over while the
// application closes the stream, which frees the ring the fade is measured
// in: every fade is set whole (the ring as it was, or none) or refused as
// closed, never a division by a size being zeroed. The thread sanitizer
// checks that the size is only read under the lock it is freed under.
TEST_F(PlayerTest, FadeFromACallbackWhileTheApplicationCloses)
{
    Watchdog watchdog("fades against a close", 60000);
    const auto image = WaveImage(Ramp(20 * kFrames), kRate);
    struct Context {
        std::atomic<int> before{0};  // fades while the application had not yet closed
        std::atomic<int> after{0};   // fades after its close returned
        std::atomic<bool> closed{false};
        std::atomic<int> wrong{0};
        platform::Event done{true};
    };
    auto fading = [](QEAudio* p, std::uintptr_t user, std::uint32_t, std::uintptr_t, std::uintptr_t) -> int {
        auto* c = reinterpret_cast<Context*>(user);
        TimeRecord start{}, end{};
        end.samples = 50 * kFrames + 7;  // a span that is no whole number of buffers
        while (c->after < 50) {
            const bool closed = c->closed;
            const int result = p->FadeVolume(tfSamples, &start, 100, 100, tfSamples, &end, 0, 0);
            const std::u16string error = result ? u"" : p->GetErrorText();
            if (result == 0 && error != u"Stream is closed.")
                ++c->wrong;
            if (closed && result != 0)
                ++c->wrong;
            ++(closed ? c->after : c->before);
        }
        c->done.Set();
        return 0;
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Context context;
        ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
        ASSERT_EQ(player->SetEventCallback(fading, MsgPlayAsync, reinterpret_cast<std::uintptr_t>(&context)), 1);
        ASSERT_EQ(player->Play(), 1);
        ASSERT_TRUE(WaitUntil([&] { return context.before > 0; }));
        ASSERT_EQ(player->CloseStream(), 1);
        context.closed = true;
        ASSERT_TRUE(context.done.Wait(20000));
        EXPECT_EQ(context.wrong, 0);
        ASSERT_EQ(player->SetEventCallback(nullptr, 0, 0), 1);
    }
}
