// The player through the real ALSA backend: a test HOME whose .asoundrc
// routes the default device to ALSA's file plugin (over null), so the file
// holds exactly what the player wrote.
#include "tests/audio/player/PlayerTestSupport.h"

#include <cstdlib>
#include <iterator>

using namespace playertest;

TEST(PlayerAlsa, WaveFilePlaysThroughTheDefaultDeviceIntoTheFilePlugin)
{
    namespace fs = std::filesystem;
    const fs::path home = TempDir() / "alsa-home";
    fs::create_directories(home);
    const fs::path raw = home / "played.raw";
    fs::remove(raw);
    {
        std::ofstream rc(home / ".asoundrc");
        rc << "pcm.!default { type file slave.pcm \"null\" file \"" << raw.string() << "\" format \"raw\" }\n";
    }
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);

    const auto samples = Ramp(48000 / 2 + 77);
    const auto path = WriteFile("alsa.wav", WaveImage(samples, 48000));
    libQEAudio::QEAudio* player = CreateQEAudio();  // the ALSA backend
    ASSERT_EQ(player->OpenFile(U16(path).c_str(), 0), 1);
    ASSERT_EQ(player->Play(), 1) << player->GetErrorTextA();
    ASSERT_TRUE(WaitUntil([&] {
        libQEAudio::PlayerStatus s{};
        player->GetPlayerStatus(&s);
        return s.fPlay == 0;
    }));
    player->Stop();
    player->Destroy();

    std::ifstream in(raw, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Diff(bytes, Bytes(samples)), "");
}
