// The pad's effect playback through the real engine, heard on the simulated
// wave device: built-in effects from their resource, custom effects from
// their file, both at the saved volume.
#include "tests/app/AppTestSupport.h"

#include "app/startup/CMoodApp.h"
#include "app/core/QEAudioEffectPlayer.h"
#include "audio/player/DAv3e.h"
#include "audio/QEAudio.h"
#include "platform/sim/SimWaveOut.h"
#include "resources/ResourceIndex.h"
#include "tests/support/FifoWatchdog.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

using namespace apptest;

namespace {

using Sim = std::shared_ptr<platform::SimWaveOutSystem>;

DAv3e* EngineOn(const Sim& sim)
{
    auto* player = static_cast<DAv3e*>(CreateQEAudio());
    player->SetWaveOutSystem(sim);
    return player;
}

// Polls until the player has stopped on its own (bounded), then settles.
bool WaitUntilStopped(libQEAudio::QEAudio& player)
{
    for (int i = 0; i < 1000; ++i) {
        libQEAudio::PlayerStatus s{};
        player.GetPlayerStatus(&s);
        if (!s.fPlay && !s.fPause)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// What the engine alone plays for a stream at a volume: the reference the
// pad's road must match.
std::vector<std::uint8_t> PlayedDirectly(int volume, const std::function<int(libQEAudio::QEAudio&)>& open)
{
    Sim sim = std::make_shared<platform::SimWaveOutSystem>();
    DAv3e* player = EngineOn(sim);
    EXPECT_EQ(player->SetStreamVolume(volume, volume), 1);
    EXPECT_EQ(open(*player), 1);
    EXPECT_EQ(player->Play(), 1);
    EXPECT_TRUE(WaitUntilStopped(*player));
    player->Destroy();
    return sim->Played();
}

class EnginePlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_app = std::make_unique<CMoodApp>(AppFolders{
            m_scratch.ProgramFolder(), AppFolders::MakeUserFolder(m_scratch.Path().string() + "/home/data")});
        m_app->SetNotice(&m_notice);
        m_app->SetPlayerFactory([this] { return WrapQEAudioEffectPlayer(EngineOn(m_sim)); });
        m_app->LoadOrCreateSettings();
    }

    // Plays an effect through the app and returns what the device played.
    std::vector<std::uint8_t> PlayThroughApp(int effectId, std::size_t expectedBytes)
    {
        m_sim->ClearRecord();
        EffectRecord record;
        EXPECT_TRUE(m_app->LookupEffect(effectId, record));
        EXPECT_EQ(m_app->PlayEffect(record), 1);
        EXPECT_TRUE(m_sim->WaitPlayed(expectedBytes, 10000));
        auto played = m_sim->Played();
        m_app->StopEffect();
        return played;
    }

    ScratchFolder m_scratch;
    RecordingNotice m_notice;
    Sim m_sim = std::make_shared<platform::SimWaveOutSystem>();
    std::unique_ptr<CMoodApp> m_app;
};

std::vector<std::uint8_t> Head(const std::vector<std::uint8_t>& v, std::size_t n)
{
    return std::vector<std::uint8_t>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
}

}  // namespace

TEST_F(EnginePlayback, BuiltInEffectReachesTheDeviceAtTheSavedVolume)
{
    const resources::Resource* wave = resources::Find("WAVE", "ZCR_CCYX");
    ASSERT_NE(wave, nullptr);
    ASSERT_GT(wave->size, 44u);
    // mono 16-bit after the canonical header: each sample to both channels
    std::vector<std::uint8_t> stereo;
    for (std::size_t i = 44; i + 1 < wave->size; i += 2)
        stereo.insert(stereo.end(), {wave->data[i], wave->data[i + 1], wave->data[i], wave->data[i + 1]});

    m_app->SetVolume(100);
    EXPECT_EQ(Head(PlayThroughApp(3600, stereo.size()), stereo.size()), stereo);

    m_app->SetVolume(50);
    auto reference = PlayedDirectly(50, [&](libQEAudio::QEAudio& p) {
        return p.OpenMemory(1, 0, wave->data, static_cast<std::uint32_t>(wave->size), 3);
    });
    ASSERT_GE(reference.size(), stereo.size());
    EXPECT_NE(Head(reference, stereo.size()), stereo) << "volume 50 changes the samples";
    EXPECT_EQ(Head(PlayThroughApp(3600, stereo.size()), stereo.size()), Head(reference, stereo.size()));
    EXPECT_TRUE(m_notice.texts.empty());
}

TEST_F(EnginePlayback, CustomMp3ReachesTheDeviceAtTheSavedVolume)
{
    const std::string mp3 = (m_scratch.Path() / "beep.mp3").string();
    const std::string command =
        "sox -R -n -r 44100 -c 1 -b 16 -t wav - synth 0.4 sine 660 vol 0.5 2>/dev/null | lame --quiet -b 128 - '" +
        mp3 + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EffectRecord record;
    ASSERT_TRUE(m_app->MakeCustomEffectRecord(platform::Utf8ToUtf16(mp3), u"beep", record));
    ASSERT_TRUE(m_app->AddCustomEffect(record));

    for (int volume : {100, 40}) {
        SCOPED_TRACE(volume);
        m_app->SetVolume(volume);
        auto reference = PlayedDirectly(
            volume, [&](libQEAudio::QEAudio& p) { return p.OpenFile(platform::Utf8ToUtf16(mp3).c_str(), 1000); });
        ASSERT_GT(reference.size(), 44100u * 4 / 4);  // well over 0.25 s of stereo frames
        EXPECT_EQ(Head(PlayThroughApp(6000, reference.size()), reference.size()), reference);
    }
    EXPECT_TRUE(m_notice.texts.empty());
}

// A custom effect whose file has become a FIFO fails at once with the
// notice of a file that cannot be played: the engine's open for reading
// would wait for a writer, and the pad's interface thread with it.
TEST_F(EnginePlayback, CustomEffectThatIsAFifoFailsAtOnce)
{
    const std::string path = (m_scratch.Path() / "pipe.mp3").string();
    std::ofstream(path) << "x";
    EffectRecord record;
    ASSERT_TRUE(m_app->MakeCustomEffectRecord(platform::Utf8ToUtf16(path), u"pipe", record));
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    int played = -1;
    EXPECT_TRUE(testsupport::ReturnsWithoutWaitingOn(path, [&] { played = m_app->PlayEffect(record); }))
        << "waited on the FIFO";
    EXPECT_EQ(played, 0);
    ASSERT_EQ(m_notice.texts.size(), 1u);
    EXPECT_EQ(m_notice.texts[0], kTextBadDeviceOrFile);
}
