// The files a player reads: a playing file that another program shrinks (a
// cut is the read's that met it: replays, tag reads and seeks),
// an output file that names a file being played, and names given as bytes
// (the A twins) or as wide text that the file system cannot take.
#include "tests/audio/player/PlayerTestSupport.h"
#include "tests/audio/player/PlayerThreadSupport.h"
#include "platform/Text.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FifoWatchdog.h"

#include <cstdio>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace playertest;
using namespace libQEAudio;

namespace {

// A file of its own for each test: test programs run side by side.
std::filesystem::path TestFile(const std::string& suffix, const std::vector<std::uint8_t>& bytes)
{
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    return WriteFile("input-" + name + suffix, bytes);
}

// Shrinks a file from a process of its own, as another program would.
bool TruncateFromAnotherProcess(const std::filesystem::path& path, off_t size)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(truncate(path.c_str(), size) == 0 ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A FIFO of its own for each test, made anew.
std::string TestFifo(const std::string& suffix)
{
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string path = (TempDir() / ("fifo-" + name + suffix)).string();
    std::filesystem::remove(path);
    return mkfifo(path.c_str(), 0600) == 0 ? path : std::string();
}

// The process's data size (private writable memory) from /proc, in bytes.
std::uint64_t DataBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmData:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// Leaves the process only `headroom` more bytes of data while it lives.
class DataBudget {
public:
    explicit DataBudget(std::uint64_t headroom)
    {
        getrlimit(RLIMIT_DATA, &m_limit);
        const rlimit budget{DataBytes() + headroom, m_limit.rlim_max};
        setrlimit(RLIMIT_DATA, &budget);
    }
    ~DataBudget() { setrlimit(RLIMIT_DATA, &m_limit); }

private:
    rlimit m_limit{};
};

// The ANSI code page for the length of a test.
class AnsiCodePage {
public:
    explicit AnsiCodePage(const std::string& name) { platform::SetAnsiCodePage(name); }
    ~AnsiCodePage() { platform::SetAnsiCodePage(""); }
};

}  // namespace

// The playing file is cut to its header while most of it is still to be
// decoded. No read of it faults: the song ends where the file ended, every
// frame played before that is the file's own (nothing decoded from where
// the file's bytes were gone is played), and the follower plays after it
// as after any song.
TEST_F(PlayerTest, PlayingFileShrunkByAnotherProcessEndsThere)
{
    const auto samples = Ramp(40 * kFrames);
    const auto next = Constant(2 * kFrames, 700, -700);
    const auto path = TestFile(".wav", WaveImage(samples, kRate));
    const auto follower = TestFile("-next.wav", WaveImage(next, kRate));
    ASSERT_EQ(player->OpenFile(U16(path).c_str(), 0), 1) << player->GetErrorTextA();
    ASSERT_EQ(player->QueueFile(U16(follower).c_str(), 0), 1) << player->GetErrorTextA();
    sim->SetManual(true);  // the ring fills and waits: 30 buffers are still to be decoded
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(sim->WaitWritten(10 * kFrames * 4, 20000));
    ASSERT_TRUE(TruncateFromAnotherProcess(path, 44));
    ASSERT_EQ(std::filesystem::file_size(path), 44u);
    sim->SetManual(false);
    sim->Release((samples.size() + next.size()) * 2);
    ASSERT_TRUE(WaitForEnd());
    const auto played = Samples(sim->Played());
    ASSERT_GE(played.size(), 10 * kFrames * 2 + next.size());
    ASSERT_LT(played.size(), samples.size() + next.size());
    const std::size_t head = played.size() - next.size();
    EXPECT_EQ(Diff(std::vector<std::int16_t>(played.begin(), played.begin() + head),
                   std::vector<std::int16_t>(samples.begin(), samples.begin() + head)),
              "");
    EXPECT_EQ(Diff(std::vector<std::int16_t>(played.begin() + head, played.end()), next), "");
}

// A file cut while it plays ends the song at the cut, and so does each
// replay: the cut belongs to the reads that meet it, not to the file for
// good, and the part before it is read again.
TEST_F(PlayerTest, CutFilePlaysUpToTheCutAgainAfterStop)
{
    Watchdog watchdog("replay of a cut file", 60000);
    const auto samples = Ramp(40 * kFrames);
    const auto path = TestFile(".wav", WaveImage(samples, kRate));
    const long page = sysconf(_SC_PAGESIZE);
    const off_t cut = 300000 / page * page;  // on a page: nothing past it reads as zeros without a fault
    const std::size_t cutValues = (cut - 44) / 2;
    ASSERT_EQ(player->OpenFile(U16(path).c_str(), 0), 1) << player->GetErrorTextA();
    sim->SetManual(true);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(sim->WaitWritten(5 * kFrames * 4, 20000));
    ASSERT_EQ(truncate(path.c_str(), cut), 0);
    sim->SetManual(false);
    sim->Release(samples.size() * 2);
    ASSERT_TRUE(WaitForEnd());
    const auto first = Samples(sim->Played());
    for (const auto& played : {first, std::vector<std::int16_t>()}) {
        if (played.empty()) {
            sim->ClearRecord();
            ASSERT_EQ(player->Play(), 1) << player->GetErrorTextA();
            ASSERT_TRUE(WaitForEnd());
        }
        const auto got = played.empty() ? Samples(sim->Played()) : played;
        // Up to the decode that met the cut, which plays nothing.
        ASSERT_LE(got.size(), cutValues);
        ASSERT_GE(got.size(), cutValues - 4 * kFrames * 2);
        EXPECT_EQ(Diff(got, std::vector<std::int16_t>(samples.begin(), samples.begin() + got.size())), "");
        EXPECT_EQ(Error(), u"No error.");
    }
}

// While a cut file plays, a read that meets the cut before the song does is
// that read's alone: an ID3v1 read (the tag lies past the cut) fails, a seek
// past the cut is refused, and the song plays on to the cut.
TEST_F(PlayerTest, ReadsPastTheCutFailAndTheSongPlaysOn)
{
    const std::string id3v1 = audiotest::MakeFixture(
        "cut-id3v1.mp3",
        "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=20 -c:a libmp3lame "
        "-b:a 64k -id3v2_version 0 -write_id3v1 1 -metadata title=Tagged -fflags +bitexact -f mp3 %o");
    const std::string flac =
        audiotest::MakeFixture("cut-song.flac",
                               "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=20 "
                               "-c:a flac -fflags +bitexact -f flac %o");
    ASSERT_FALSE(id3v1.empty());
    ASSERT_FALSE(flac.empty());
    const std::uint32_t total = 20 * 44100;
    struct Case {
        const char* name;
        std::string fixture;
        std::function<int()> read;
    } cases[] = {
        {"ID3v1 read", id3v1,
         [&] {
             FullTagInfo info{};
             return player->ReadFullTags(&info, 0x10000);
         }},
        {"seek past the cut", flac,
         [&] {
             TimeRecord target{};
             target.samples = total / 100 * 95;
             return player->SeekTo(tfSamples, &target, smFromBeginning);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog(c.name, 60000);
        const auto path =
            TestFile(std::filesystem::path(c.fixture).extension().string(), audiotest::ReadFile(c.fixture));
        sim->ClearRecord();
        ASSERT_EQ(player->OpenFile(U16(path).c_str(), 0), 1) << player->GetErrorTextA();
        ASSERT_EQ(truncate(path.c_str(), std::filesystem::file_size(path) / 10 * 9), 0);
        sim->SetManual(true);
        ASSERT_EQ(player->Play(), 1);
        ASSERT_TRUE(sim->WaitWritten(5 * kFrames * 4, 20000));
        EXPECT_EQ(c.read(), 0);
        EXPECT_NE(Error(), u"No error.");
        sim->SetManual(false);
        sim->Release(std::uint64_t(total) * 4);
        ASSERT_TRUE(WaitForEnd());
        // To the cut (90 % of the bytes, about as much of the audio), once:
        // nothing played twice after the refused seek.
        const std::size_t frames = sim->Played().size() / 4;
        EXPECT_GT(frames, total / 100 * 80);
        EXPECT_LT(frames, total / 100 * 95);
        player->CloseStream();
    }
}

// An output file that is the file being played, by its own name or another
// (a hard link), or a follower waiting to play, is refused: creating the
// output would empty it. The setting is forgotten, and Play plays the
// stream to the device, leaving the files as they were.
TEST_F(PlayerTest, OutputFileThatIsAFileBeingPlayedIsRefused)
{
    const auto samples = Ramp(3 * kFrames);
    const auto path = TestFile(".wav", WaveImage(samples, kRate));
    const auto follower = TestFile("-next.wav", WaveImage(Ramp(kFrames), kRate));
    const auto link = std::filesystem::path(path.string() + ".link.wav");
    std::filesystem::remove(link);
    std::filesystem::create_hard_link(path, link);
    const auto size = std::filesystem::file_size(path);
    ASSERT_EQ(player->OpenFile(U16(path).c_str(), 0), 1) << player->GetErrorTextA();
    ASSERT_EQ(player->QueueFile(U16(follower).c_str(), 0), 1) << player->GetErrorTextA();
    for (const auto& out : {path, link, follower}) {
        SCOPED_TRACE(out.string());
        EXPECT_EQ(player->SetOutputFile(U16(out).c_str(), 3, 0), 0);
        EXPECT_EQ(Error(), u"Can't open save file.");
    }
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(sim->Tape().opens, 1);
    EXPECT_EQ(sim->Played().size(), 4u * kFrames * 4);
    EXPECT_EQ(std::filesystem::file_size(path), size);
    EXPECT_EQ(std::filesystem::file_size(follower), 44u + kFrames * 4);
}

// Names that are not text in the ANSI code page (Latin-1 bytes under UTF-8)
// reach the file system through the A twins as the bytes they are.
TEST_F(PlayerTest, AnsiTwinsPassNamesTheCodePageCannotReadAsBytes)
{
    AnsiCodePage utf8("UTF-8");
    const auto first = Ramp(kFrames);
    const auto second = Constant(kFrames / 2, 500, -500);
    const std::string dir = TempDir().string() + "/";
    const std::string a = dir + "bytes-caf\xe9";  // no extension: detected by content
    const std::string b = dir + "bytes-na\xefve.wav";
    const std::string out = dir + "bytes-out-\xe0.wav";
    audiotest::WriteFile(a, WaveImage(first, kRate));
    audiotest::WriteFile(b, WaveImage(second, kRate));
    std::filesystem::remove(std::filesystem::path(out));

    EXPECT_EQ(player->DetectFormatA(a.c_str()), 3) << player->GetErrorTextA();
    ASSERT_EQ(player->OpenFileA(a.c_str(), 0), 1) << player->GetErrorTextA();
    ASSERT_EQ(player->QueueFileA(b.c_str(), 0), 1) << player->GetErrorTextA();
    ASSERT_EQ(player->SetOutputFileA(out.c_str(), 4, 1), 1) << player->GetErrorTextA();
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    auto expected = Bytes(first);
    const auto tail = Bytes(second);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(Diff(sim->Played(), expected), "");
    EXPECT_EQ(Diff(audiotest::ReadFile(out), expected), "");
}

// A wide name with an unpaired surrogate has no file-system name: it is
// refused as a missing file is, never turned into a '?' that names another
// file (which exists here).
TEST_F(PlayerTest, WideNamesWithAnUnpairedSurrogateAreRefused)
{
    const auto samples = Ramp(kFrames);
    const auto decoy = WriteFile("lone-?", WaveImage(samples, kRate));
    WriteFile("lone-?.wav", WaveImage(samples, kRate));
    const std::u16string dir = U16(TempDir()) + u"/";
    const std::u16string high = dir + u"lone-\xD800";
    const std::u16string low = dir + u"lone-\xDC00.wav";
    const std::u16string out = dir + u"lone-out-\xD83D.wav";
    std::filesystem::remove(TempDir() / "lone-out-?.wav");

    EXPECT_EQ(player->DetectFormat(high.c_str()), 0);
    EXPECT_EQ(Error(), u"File open error.");
    EXPECT_EQ(player->OpenFile(low.c_str(), 0), 0);
    EXPECT_EQ(Error(), u"File open error.");
    FullTagInfo tags{};
    EXPECT_EQ(player->ReadFileFullTags(low.c_str(), 3, &tags, 0x20000), 0);

    ASSERT_EQ(player->OpenFile(U16(decoy).c_str(), 3), 1) << player->GetErrorTextA();
    EXPECT_EQ(player->QueueFile(low.c_str(), 3), 0);
    EXPECT_EQ(Error(), u"File open error.");
    EXPECT_EQ(player->SetOutputFile(out.c_str(), 3, 1), 0);
    EXPECT_EQ(Error(), u"Can't open save file.");
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(sim->Played(), Bytes(samples));
    EXPECT_FALSE(std::filesystem::exists(TempDir() / "lone-out-?.wav"));
}

// A name that stands for a FIFO holds no stream: every operation that reads
// one refuses it at once as a file that cannot be opened (an open for
// reading would wait for a writer), and an output named by one is refused
// as a file that cannot be created (writing would wait, once the pipe is
// full, for a reader, and Stop and CloseStream with it). Named with and
// without an extension: the name alone decides some formats, the content
// the others.
TEST_F(PlayerTest, FifoInputsAndOutputsAreRefusedAtOnce)
{
    const auto samples = Ramp(kFrames);
    const auto wave = TestFile(".wav", WaveImage(samples, kRate));
    const std::string bare = TestFifo("");
    const std::string named = TestFifo(".wav");
    ASSERT_FALSE(bare.empty());
    ASSERT_FALSE(named.empty());
    struct Case {
        const char* name;
        const std::string& fifo;
        std::function<int()> call;
        std::u16string error;
    };
    const Case cases[] = {
        {"detect", bare, [&] { return player->DetectFormat(U16(bare).c_str()); }, u"File open error."},
        {"open, detected", bare, [&] { return player->OpenFile(U16(bare).c_str(), 0); }, u"File open error."},
        {"open as WAVE", named, [&] { return player->OpenFile(U16(named).c_str(), 3); }, u"File open error."},
        {"queue behind a stream", named,
         [&] {
             if (!player->OpenFile(U16(wave).c_str(), 0))
                 return -1;
             return player->QueueFile(U16(named).c_str(), 0);
         },
         u"File open error."},
        {"full tags", named,
         [&] {
             FullTagInfo info{};
             return player->ReadFileFullTags(U16(named).c_str(), 0, &info, 0x20000);
         },
         u"File open error."},
        {"tags, detected", bare,
         [&] {
             TagInfo info{};
             return player->ReadFileTags(U16(bare).c_str(), 0, 2, &info);
         },
         u"Can't find ID3 tag"},
        {"tempo, detected", bare, [&] { return player->MeasureFileBpm(U16(bare).c_str(), 0, 0); }, u"File open error."},
        {"tempo as WAVE", named, [&] { return player->MeasureFileBpm(U16(named).c_str(), 3, 0); }, u"File open error."},
        {"output file", named,
         [&] {
             if (!player->OpenFile(U16(wave).c_str(), 0))
                 return -1;
             return player->SetOutputFile(U16(named).c_str(), 3, 0);
         },
         u"Can't open save file."},
        // A FIFO made after the setting: the playback thread finds it at play.
        {"output made a FIFO since it was set", named,
         [&] {
             std::filesystem::remove(named);
             if (!player->OpenFile(U16(wave).c_str(), 0) || !player->SetOutputFile(U16(named).c_str(), 3, 0) ||
                 mkfifo(named.c_str(), 0600) != 0)
                 return -1;
             const int played = player->Play();
             if (played)
                 WaitForEnd();  // a run writing into the FIFO ends only when it is read
             return played;
         },
         u"Can't open save file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int result = -1;
        EXPECT_TRUE(testsupport::ReturnsWithoutWaitingOn(c.fifo, [&] { result = c.call(); })) << "waited on the FIFO";
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Error(), c.error);
        player->CloseStream();
    }
}

// Queued files hold no descriptor: under the usual limit of 1,024 (set in a
// child of the test's own), 1,100 files queue behind the one open, and then
// a plain fopen and another player's open still work.
TEST_F(PlayerTest, QueuedFilesLeaveTheDescriptorsFree)
{
    const auto path = TestFile(".wav", WaveImage(Ramp(kFrames), kRate));
    const auto child = testsupport::RunInChild([&] {
        const rlimit limit{1024, 1024};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 2;
        if (player->OpenFile(U16(path).c_str(), 0) != 1)
            return 3;
        for (int i = 0; i < 1100; ++i) {
            if (player->QueueFile(U16(path).c_str(), 0) != 1) {
                std::fprintf(stderr, "follower %d: %s\n", i, player->GetErrorTextA());
                return 4;
            }
        }
        FILE* plain = std::fopen(path.c_str(), "rb");
        if (!plain) {
            std::perror("fopen");
            return 5;
        }
        std::fclose(plain);
        DAv3e* other = static_cast<DAv3e*>(CreateQEAudio());
        other->SetWaveOutSystem(sim);
        const int opened = other->OpenFile(U16(path).c_str(), 0);
        if (opened != 1)
            std::fprintf(stderr, "another player: %s\n", other->GetErrorTextA());
        other->Destroy();
        player->Destroy();
        player = nullptr;
        return opened == 1 ? 0 : 6;
    });
    EXPECT_TRUE(child.Exited(0)) << child.status << " " << child.stderrText;
}

// Opening, queueing and reading the tags of a file take memory by what is
// read, not by the file's size: a 512 MB file (sparse: silence) opens,
// queues, has its tags read and plays while the process may take only
// 64 MB more memory.
TEST_F(PlayerTest, LargeFilesOpenWithinASmallMemoryBudget)
{
    constexpr std::uint32_t kSize = 512u << 20;
    auto image = WaveImage({}, kRate);
    const std::uint32_t riff = kSize - 8;
    const std::uint32_t data = kSize - static_cast<std::uint32_t>(image.size());
    std::memcpy(&image[4], &riff, 4);
    std::memcpy(&image[40], &data, 4);
    const auto path = TestFile(".wav", image);
    ASSERT_EQ(truncate(path.c_str(), kSize), 0);

    DataBudget budget(64u << 20);
    ASSERT_EQ(player->OpenFile(U16(path).c_str(), 0), 1) << player->GetErrorTextA();
    EXPECT_EQ(player->QueueFile(U16(path).c_str(), 0), 1) << player->GetErrorTextA();
    FullTagInfo tags{};
    EXPECT_EQ(player->ReadFileFullTags(U16(path).c_str(), 0, &tags, 0x20000), 0);
    EXPECT_EQ(Error(), u"Can't find ID3 tag") << "the file was read, and holds no tag";
    ASSERT_EQ(player->Play(), 1);
    EXPECT_TRUE(sim->WaitWritten(4 * kFrames * 4, 20000));
    player->CloseStream();
}
