// Output to a file through the player: the setting's checks, the file made
// at play, encode-only runs that never open the device, and a failing disk
// reported at the end of the run.
#include "tests/audio/player/PlayerTestSupport.h"

#include <csignal>
#include <sys/resource.h>

using namespace playertest;
using namespace libQEAudio;

namespace {

class PlayerOutputFileTest : public PlayerTest {
protected:
    std::vector<std::int16_t> source = Ramp(kRate / 2 + 321);

    // Every write into a file fails (EFBIG, the signal ignored) while it lives.
    class FullDisk {
    public:
        FullDisk()
        {
            getrlimit(RLIMIT_FSIZE, &m_limit);
            m_signal = std::signal(SIGXFSZ, SIG_IGN);
            const rlimit none{0, m_limit.rlim_max};
            setrlimit(RLIMIT_FSIZE, &none);
        }
        ~FullDisk()
        {
            setrlimit(RLIMIT_FSIZE, &m_limit);
            std::signal(SIGXFSZ, m_signal);
        }

    private:
        rlimit m_limit{};
        void (*m_signal)(int) = SIG_DFL;
    };

    void OpenSource()
    {
        // One file per test: test programs run side by side.
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        const auto path = WriteFile("out-source-" + name + ".wav", WaveImage(source, kRate));
        ASSERT_EQ(player->OpenFile(U16(path).c_str(), 3), 1) << player->GetErrorTextA();
    }
};

}  // namespace

TEST_F(PlayerOutputFileTest, SettingChecksItsArguments)
{
    const std::u16string out = U16(TempDir() / "checks.wav");
    EXPECT_EQ(player->SetOutputFile(out.c_str(), 3, 1), 0);
    EXPECT_EQ(Error(), u"Stream is closed.");
    OpenSource();
    struct Case {
        const char16_t* path;
        std::uint32_t id;
        int result;
        std::u16string error;
    } cases[] = {
        {out.c_str(), 7, 0, u"Unsupported encoder format."},
        {out.c_str(), 0, 0, u"Unsupported encoder format."},
        {out.c_str(), 9, 0, u"Unsupported encoder format."},
        {nullptr, 3, 0, u"Invalid function parameters."},
        {out.c_str(), 1, 1, u"No error."},
        {out.c_str(), 8, 1, u"No error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id);
        EXPECT_EQ(player->SetOutputFile(c.path, c.id, 1), c.result);
        EXPECT_EQ(Error(), c.error);
    }
    EXPECT_EQ(player->SetOutputFileA(nullptr, 3, 1), 0);
    EXPECT_EQ(Error(), u"Invalid function parameters.");
}

// Play flag 0: the device is never opened, the position advances with the
// encoded buffers, and the WAVE file holds the stream exactly.
TEST_F(PlayerOutputFileTest, EncodeOnlyNeverOpensTheDeviceAndWritesTheWholeStream)
{
    OpenSource();
    const auto out = TempDir() / "encode-only.wav";
    ASSERT_EQ(player->SetOutputFile(U16(out).c_str(), 3, 0), 1);
    std::atomic<std::uint32_t> furthest{0};
    log.answer = [&](std::uint32_t message, std::uintptr_t, std::uintptr_t) {
        if (message == MsgBufferReady) {
            TimeRecord t{};
            player->GetPlayPosition(&t);
            furthest = std::max(furthest.load(), t.samples);
        }
        return 0;
    };
    ASSERT_EQ(
        player->SetEventCallback(&EventLog::Callback, MsgBufferReady | MsgStop, reinterpret_cast<std::uintptr_t>(&log)),
        1);
    ASSERT_EQ(player->Play(), 1) << player->GetErrorTextA();
    ASSERT_TRUE(WaitUntil([&] { return log.Count(MsgStop) == 1; }));
    EXPECT_EQ(sim->Tape().opens, 0);
    EXPECT_TRUE(sim->Written().empty());
    EXPECT_GT(furthest.load(), 0u);
    player->Stop();
    const auto file = audiotest::ReadFile(out.string());
    ASSERT_EQ(file.size(), 44 + source.size() * 2);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 44, file.end()), Bytes(source));
}

// Played to the device as well: the file and the device get the same bytes.
TEST_F(PlayerOutputFileTest, PlayingToTheDeviceWritesTheSameBytesToTheFile)
{
    OpenSource();
    const auto out = TempDir() / "played.pcm";
    ASSERT_EQ(player->SetOutputFile(U16(out).c_str(), 4, 1), 1);
    player->SetStreamVolume(60, 90);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(sim->Tape().opens, 1);
    EXPECT_EQ(audiotest::ReadFile(out.string()), sim->Written());
    EXPECT_EQ(sim->Written().size(), source.size() * 2);
}

TEST_F(PlayerOutputFileTest, AFileThatCannotBeCreatedRefusesThePlay)
{
    OpenSource();
    const auto out = TempDir() / "no-such-folder" / "x.wav";
    ASSERT_EQ(player->SetOutputFile(U16(out).c_str(), 3, 1), 1);
    EXPECT_EQ(player->Play(), 0);
    EXPECT_EQ(Error(), u"Can't open save file.");
    EXPECT_EQ(sim->Tape().opens, 0);
}

// A full disk ends the run with the encoder's text; the stop message still
// comes. The disk is a file-size limit of 0 bytes: every write into the
// output fails as on a full disk (an output must be a regular file, so
// /dev/full is no longer taken).
TEST_F(PlayerOutputFileTest, AFullDiskEndsTheRunWithTheEncodersText)
{
    struct Case {
        std::uint32_t id;
        std::u16string text;
    } cases[] = {{3, u"WWaveEncoder::File write error."},
                 {4, u"WWaveEncoder::File write error."},
                 {5, u"WFLACEncoder::File write error."},
                 {1, u"WMp3Encoder::File write error."}};
    ASSERT_EQ(player->SetEventCallback(&EventLog::Callback, MsgStop, reinterpret_cast<std::uintptr_t>(&log)), 1);
    OpenSource();
    const std::u16string out = U16(TempDir() / "full-disk.out");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id);
        const int stops = log.Count(MsgStop);
        ASSERT_EQ(player->SetOutputFile(out.c_str(), c.id, 0), 1);
        FullDisk full;
        const int played = player->Play();
        if (played) {
            ASSERT_TRUE(WaitUntil([&] { return log.Count(MsgStop) == stops + 1; }));
        } else {
            EXPECT_EQ(log.Count(MsgStop), stops + 1);
        }
        EXPECT_EQ(Error(), c.text);
        player->Stop();
    }
}

// The setting lives until the stream closes.
TEST_F(PlayerOutputFileTest, ClosingTheStreamForgetsTheSetting)
{
    OpenSource();
    const auto out = TempDir() / "forgotten.wav";
    std::filesystem::remove(out);
    ASSERT_EQ(player->SetOutputFile(U16(out).c_str(), 3, 1), 1);
    player->CloseStream();
    OpenSource();
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A refused setting forgets an earlier encode-only one: the next Play plays
// to the device again instead of going nowhere.
TEST_F(PlayerOutputFileTest, RefusedSettingPlaysToTheDeviceAgain)
{
    OpenSource();
    const auto out = TempDir() / "refused-after-encode-only.wav";
    std::filesystem::remove(out);
    ASSERT_EQ(player->SetOutputFile(U16(out).c_str(), 3, 0), 1);
    EXPECT_EQ(player->SetOutputFile(nullptr, 3, 1), 0);
    EXPECT_EQ(Error(), u"Invalid function parameters.");
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(sim->Tape().opens, 1);
    EXPECT_EQ(Diff(Samples(sim->Played()), source), "");
    EXPECT_FALSE(std::filesystem::exists(out));
}
