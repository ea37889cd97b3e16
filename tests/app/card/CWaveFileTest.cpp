/*
 * Tests CWaveFile's opening, reading, writing and trimming of RIFF/WAVE files. Each case builds
 * the file's bytes in memory, writes them into a folder of the test's own, and compares what
 * CWaveFile reports and what stays on disk. PutId, PutU16 and PutU32 append fields low byte first.
 * FmtChunk and Chunk build chunks from those fields, and Riff wraps the chunks in the "RIFF" size
 * and the "WAVE" form type. Refused input must leave the file's bytes as they were. Written files
 * must end up as exactly the header plus the data written.
 */
#include "app/card/CWaveFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first: 0x12345678 is appended as 78 56 34 12.
void PutU32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutU16(Bytes& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Copies exactly four characters and no terminator, so id must hold at least four.
void PutId(Bytes& b, const char* id)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(id[i]));
}

// The defaults describe 48 kHz mono 16-bit PCM whose fields agree. blockAlign is 2 (1 channel × 16
// bits / 8) and byteRate is 96000 (48000 × 2). Each bad case changes one field to break one of
// these relations.
struct Fmt {
    std::uint16_t tag = 1, channels = 1;
    std::uint32_t rate = 48000, byteRate = 96000;
    std::uint16_t blockAlign = 2, bits = 16;
    std::uint32_t chunkSize = 16;
};

Bytes FmtChunk(const Fmt& f)
{
    Bytes b;
    PutId(b, "fmt ");
    PutU32(b, f.chunkSize);
    PutU16(b, f.tag);
    PutU16(b, f.channels);
    PutU32(b, f.rate);
    PutU32(b, f.byteRate);
    PutU16(b, f.blockAlign);
    PutU16(b, f.bits);
    // Keeps the 8-byte chunk header plus min(chunkSize, 16) body bytes. With chunkSize 14 the bits
    // field is cut off, leaving 22 bytes. With 16 or more the chunk stays at 24 bytes, so any
    // extra bytes must be appended by the caller.
    b.resize(8 + std::min<std::uint32_t>(f.chunkSize, 16), 0);
    return b;
}

// 0xFFFFFFFF means "use the body's real size"; any other value is written as given, so a chunk can
// claim more bytes than follow it.
Bytes Chunk(const char* id, const Bytes& body, std::uint32_t declared = 0xFFFFFFFFu)
{
    Bytes b;
    PutId(b, id);
    PutU32(b, declared == 0xFFFFFFFFu ? static_cast<std::uint32_t>(body.size()) : declared);
    b.insert(b.end(), body.begin(), body.end());
    // An odd body gets a zero pad byte that the declared size does not count. A 5-byte body
    // therefore takes 8 + 5 + 1 = 14 bytes.
    if (body.size() & 1)
        b.push_back(0);
    return b;
}

// The declared size counts "WAVE" and every chunk, which is the file size minus 8. For a canonical
// file with empty data that is 36.
Bytes Riff(const std::vector<Bytes>& chunks, std::uint32_t declaredSize = 0xFFFFFFFFu)
{
    Bytes body;
    PutId(body, "WAVE");
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    PutId(b, "RIFF");
    PutU32(b, declaredSize == 0xFFFFFFFFu ? static_cast<std::uint32_t>(body.size()) : declaredSize);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// A position-dependent pattern, so data read from a wrong offset fails the memcmp.
Bytes Samples(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return b;
}

class WaveFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is named after the current test and emptied first, so files left by an
        // earlier run cannot affect the case.
        m_dir = fs::path(ZR5_TEST_TMP_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }
    WString WPath(const std::string& name) const { return platform::Utf8ToUtf16(PathOf(name)); }
    void WriteFile(const std::string& name, const Bytes& bytes) const
    {
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before CWaveFile opens them.
        std::ofstream(PathOf(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Bytes ReadFile(const std::string& name) const
    {
        std::ifstream in(PathOf(name), std::ios::binary);
        // Reads raw bytes, zeros included; a file that cannot be opened gives an empty vector.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path m_dir;
};

}  // namespace

TEST_F(WaveFileTest, BadInputIsRefusedAndLeftUnchanged)
{
    const Bytes data = Samples(100);
    Fmt zeroAlign;
    zeroAlign.blockAlign = 0;
    Fmt wrongAlign;
    wrongAlign.blockAlign = 3;
    Fmt zeroRate;
    zeroRate.byteRate = 0;
    Fmt wrongRate;
    wrongRate.byteRate = 48000;
    Fmt threeChannels;
    threeChannels.channels = 3;
    threeChannels.blockAlign = 6;
    threeChannels.byteRate = 288000;
    Fmt bits24;
    bits24.bits = 24;
    bits24.blockAlign = 3;
    bits24.byteRate = 144000;
    Fmt floatTag;
    floatTag.tag = 3;
    Fmt shortFmt;
    shortFmt.chunkSize = 14;
    Fmt noRate;
    noRate.rate = 0;
    noRate.byteRate = 0;

    Bytes truncated = Riff({FmtChunk({}), Chunk("data", data)});
    // The full file is 44 + 100 = 144 bytes. Cutting 40 leaves a data chunk that declares 100
    // bytes but holds 60.
    truncated.resize(truncated.size() - 40);
    Bytes riffTooLong = Riff({FmtChunk({}), Chunk("data", data)}, 1000);
    // Adding the 8 header bytes to 0xFFFFFFF8 wraps a 32-bit sum to 0.
    Bytes riffHuge = Riff({FmtChunk({}), Chunk("data", data)}, 0xFFFFFFF8u);
    // LIST declares 0xFFFFFFFE bytes, so stepping past it (plus its pad byte) overflows a 32-bit
    // offset.
    Bytes hugeList = Riff({FmtChunk({}), Chunk("LIST", Bytes(10), 0xFFFFFFFFu - 1), Chunk("data", data)});
    Bytes hugeData = Riff({FmtChunk({}), Chunk("data", data, 0xFFFFFFF0u)});
    Bytes notWave = Riff({FmtChunk({}), Chunk("data", data)});
    // Offset 8 is the form type, after "RIFF" and the size.
    std::memcpy(notWave.data() + 8, "AVI ", 4);
    Bytes notRiff = Riff({FmtChunk({}), Chunk("data", data)});
    std::memcpy(notRiff.data(), "RIFX", 4);
    // A RIFF size of 2 cannot even hold the 4-byte "WAVE".
    Bytes riffTiny = Riff({FmtChunk({}), Chunk("data", data)}, 2);

    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"truncated data", truncated},
        {"riff size past the end", riffTooLong},
        {"riff size near 4 GiB", riffHuge},
        {"riff size below WAVE", riffTiny},
        {"huge chunk before data", hugeList},
        {"huge data size", hugeData},
        {"missing data chunk", Riff({FmtChunk({})})},
        {"missing fmt chunk", Riff({Chunk("data", data)})},
        {"fmt shorter than 16", Riff({FmtChunk(shortFmt), Chunk("data", data)})},
        {"zero block align", Riff({FmtChunk(zeroAlign), Chunk("data", data)})},
        {"block align not channels x bits", Riff({FmtChunk(wrongAlign), Chunk("data", data)})},
        {"zero byte rate", Riff({FmtChunk(zeroRate), Chunk("data", data)})},
        {"byte rate not rate x align", Riff({FmtChunk(wrongRate), Chunk("data", data)})},
        {"zero sample rate", Riff({FmtChunk(noRate), Chunk("data", data)})},
        {"three channels", Riff({FmtChunk(threeChannels), Chunk("data", data)})},
        {"24 bits", Riff({FmtChunk(bits24), Chunk("data", data)})},
        {"float format", Riff({FmtChunk(floatTag), Chunk("data", data)})},
        {"not WAVE", notWave},
        {"not RIFF", notRiff},
        {"seven bytes", Bytes{'R', 'I', 'F', 'F', 0, 0, 0}},
        {"one byte", Bytes{'R'}},
    };
    // The same file name is rewritten for every case, each with a fresh CWaveFile.
    for (const auto& c : cases) {
        WriteFile("bad.wav", c.bytes);
        CWaveFile wave;
        WaveFormatEx format;
        EXPECT_FALSE(wave.Open(WPath("bad.wav"), &format)) << c.name;
        EXPECT_EQ(wave.GetData(), nullptr) << c.name;
        // Close comes before the file is read back, so the comparison sees the file after
        // CWaveFile has let go of it.
        wave.Close();
        EXPECT_EQ(ReadFile("bad.wav"), c.bytes) << c.name << ": the file must stay as it was";
    }
}

// dataOffset is where the samples start. The canonical file has them at 44. A 26-byte LIST adds 8
// + 26, giving 78. A 5-byte junk chunk adds 8 + 5 + 1 pad, giving 58.
TEST_F(WaveFileTest, ChunksBeforeDataAreSkipped)
{
    const Bytes data = Samples(64);
    const struct {
        const char* name;
        Bytes bytes;
        std::size_t dataOffset;
    } cases[] = {
        {"canonical", Riff({FmtChunk({}), Chunk("data", data)}), 44},
        {"LIST between fmt and data", Riff({FmtChunk({}), Chunk("LIST", Bytes(26, 'x')), Chunk("data", data)}), 78},
        {"odd chunk with pad byte", Riff({FmtChunk({}), Chunk("junk", Bytes(5, 1)), Chunk("data", data)}), 58},
        {"fmt with extra bytes", Riff({FmtChunk({.chunkSize = 18}), Chunk("data", data)}), 44},
        {"chunk after data", Riff({FmtChunk({}), Chunk("data", data), Chunk("tail", Bytes(4))}), 44},
    };
    for (const auto& c : cases) {
        Bytes bytes = c.bytes;
        // FmtChunk caps the body at 16 bytes, so a declared size of 18 would swallow the data
        // chunk's header. This case is therefore rebuilt with a real 18-byte body.
        if (std::string(c.name) == "fmt with extra bytes") {
            // 18-byte fmt: 2 extra bytes after the 16 the format needs.
            bytes = Riff({[] {
                              Bytes f = FmtChunk({});
                              // f[4] is the size field's low byte. The two zeros pushed after it
                              // make the body match the 18 declared.
                              f[4] = 18;
                              f.push_back(0);
                              f.push_back(0);
                              return f;
                          }(),
                          Chunk("data", data)});
            // 12 bytes of RIFF header, 8 + 18 of fmt and 8 of data header give 46 before the
            // samples.
            ASSERT_EQ(bytes.size(), 46u + data.size());
        }
        WriteFile("good.wav", bytes);
        CWaveFile wave;
        WaveFormatEx format;
        ASSERT_TRUE(wave.Open(WPath("good.wav"), &format)) << c.name;
        EXPECT_EQ(format.channels, 1);
        EXPECT_EQ(format.samplesPerSec, 48000u);
        EXPECT_EQ(format.bitsPerSample, 16);
        EXPECT_EQ(wave.GetDataLength(), data.size()) << c.name;
        // Frames are bytes divided by blockAlign 2, so 64 bytes give 32 frames.
        EXPECT_EQ(wave.GetSampleFrames(), data.size() / 2);
        const std::size_t offset = std::string(c.name) == "fmt with extra bytes" ? 46 : c.dataOffset;
        EXPECT_EQ(wave.GetHeaderLength(), offset) << c.name;
        EXPECT_EQ(std::memcmp(wave.GetData(), data.data(), data.size()), 0) << c.name;
        EXPECT_FALSE(wave.IsWriting());
        wave.Close();
        EXPECT_EQ(ReadFile("good.wav"), bytes) << c.name << ": reading leaves the file as it was";
    }
}

TEST_F(WaveFileTest, NewFileIsWrittenAndTrimmed)
{
    WaveFormatEx format;
    format.formatTag = 1;
    format.channels = 1;
    format.samplesPerSec = 48000;
    format.bitsPerSample = 16;
    {
        CWaveFile wave;
        // Only formatTag, channels, rate and bits are set. The file must still equal Riff with the
        // default Fmt, so blockAlign 2 and avgBytesPerSec 96000 are derived from them.
        ASSERT_TRUE(wave.Open(WPath("empty.wav"), &format));
        EXPECT_TRUE(wave.IsWriting());
        // While writing, a new file is as large as the mapping; the end of the scope trims it to
        // the header plus the data.
        EXPECT_EQ(fs::file_size(PathOf("empty.wav")), CWaveFile::kNewFileMapping);
        WaveFormatEx other;
        // A second Open on an object that is already open returns TRUE but maps nothing new:
        // other.wav is never created.
        EXPECT_TRUE(wave.Open(WPath("other.wav"), &other)) << "already open: TRUE, first view kept";
        EXPECT_FALSE(fs::exists(PathOf("other.wav")));
    }
    Bytes header = ReadFile("empty.wav");
    ASSERT_EQ(header.size(), 44u);
    const Bytes expected = Riff({FmtChunk({}), Chunk("data", {})});
    EXPECT_EQ(header, expected);

    const Bytes samples = Samples(1000);
    {
        CWaveFile wave;
        ASSERT_TRUE(wave.Open(WPath("full.wav"), &format));
        EXPECT_EQ(wave.Write(samples.data(), 600), 600);
        EXPECT_EQ(wave.Write(samples.data() + 600, 400), 400);
        // The copy is taken while the file is still open, yet it must equal the trimmed file,
        // header sizes included.
        ASSERT_TRUE(wave.SaveCopyAs(WPath("copy.wav")));
    }
    EXPECT_EQ(ReadFile("full.wav"), Riff({FmtChunk({}), Chunk("data", samples)}));
    EXPECT_EQ(ReadFile("copy.wav"), ReadFile("full.wav"));

    CWaveFile wave;
    WaveFormatEx read;
    ASSERT_TRUE(wave.OpenForRead(WPath("full.wav"), &read));
    EXPECT_EQ(read.avgBytesPerSec, 96000u);
    EXPECT_EQ(read.blockAlign, 2);
    Bytes buffer(2000);
    // Asking for 2000 bytes returns only the 1000 the data chunk holds.
    EXPECT_EQ(wave.Read(buffer.data(), 2000), 1000);
    EXPECT_EQ(std::memcmp(buffer.data(), samples.data(), 1000), 0);
    // Write returns -1 on a file opened for reading.
    EXPECT_EQ(wave.Write(samples.data(), 10), -1) << "read mode";
}

TEST_F(WaveFileTest, ReadingNeverCreatesAFile)
{
    CWaveFile wave;
    WaveFormatEx format;
    format.channels = 1;
    format.samplesPerSec = 48000;
    format.bitsPerSample = 16;
    EXPECT_FALSE(wave.OpenForRead(WPath("missing.wav"), &format));
    // With a null format, Open on a missing path fails rather than creating a file.
    EXPECT_FALSE(wave.Open(WPath("missing.wav"), nullptr));
    EXPECT_FALSE(fs::exists(PathOf("missing.wav")));
    WriteFile("zero.wav", {});
    EXPECT_FALSE(wave.OpenForRead(WPath("zero.wav"), &format));
    EXPECT_EQ(fs::file_size(PathOf("zero.wav")), 0u);
    EXPECT_FALSE(wave.Open(u"", &format));
    // Opening the test's own folder as a file must fail.
    EXPECT_FALSE(wave.Open(platform::Utf8ToUtf16(m_dir.string()), &format)) << "a folder";
}

TEST_F(WaveFileTest, ReopenAndRemapKeepTheData)
{
    WaveFormatEx format;
    format.channels = 2;
    format.samplesPerSec = 44100;
    format.bitsPerSample = 16;
    CWaveFile wave;
    ASSERT_TRUE(wave.Open(WPath("grow.wav"), &format));
    const Bytes samples = Samples(4000);
    ASSERT_EQ(wave.Write(samples.data(), 4000), 4000);
    // Reopening for reading trims the file to 44 + 4000 bytes and maps the samples.
    ASSERT_TRUE(wave.ReopenForRead());
    EXPECT_EQ(fs::file_size(PathOf("grow.wav")), 4044u);
    EXPECT_EQ(std::memcmp(wave.GetData(), samples.data(), 4000), 0);
    // A mapping smaller than the data is refused and the current view kept.
    EXPECT_FALSE(wave.Remap(100)) << "smaller than the data";
    ASSERT_TRUE(wave.Remap(CWaveFile::kNewFileMapping + 4096));
    // After the larger Remap, writing continues after the first 4000 bytes, so the data holds the
    // samples twice.
    EXPECT_EQ(wave.Write(samples.data(), 4000), 4000);
    wave.Close();
    Bytes both = samples;
    both.insert(both.end(), samples.begin(), samples.end());
    Fmt stereo;
    stereo.channels = 2;
    stereo.rate = 44100;
    // 44100 Hz × 4 bytes per stereo frame.
    stereo.byteRate = 176400;
    stereo.blockAlign = 4;
    EXPECT_EQ(ReadFile("grow.wav"), Riff({FmtChunk(stereo), Chunk("data", both)}));
}

TEST_F(WaveFileTest, WriteStopsAtTheEndOfTheMapping)
{
    WaveFormatEx format;
    format.channels = 1;
    format.samplesPerSec = 8000;
    format.bitsPerSample = 8;
    CWaveFile wave;
    ASSERT_TRUE(wave.Open(WPath("fill.wav"), &format));
    const Bytes block(1 << 20, 0x80);
    DWORD written = 0;
    // Eleven 1 MiB writes reach past the mapping's end. The last ones are cut short, so the sum is
    // exactly the room after the 44-byte header.
    for (int i = 0; i < 11; ++i)
        written += static_cast<DWORD>(wave.Write(block.data(), static_cast<DWORD>(block.size())));
    EXPECT_EQ(written, CWaveFile::kNewFileMapping - 44);
    // Once the mapping is full, even a 1-byte write returns 0.
    EXPECT_EQ(wave.Write(block.data(), 1), 0);
    wave.Close();
    // Header and data fill the whole mapping, so trimming leaves the file at its full size.
    EXPECT_EQ(fs::file_size(PathOf("fill.wav")), CWaveFile::kNewFileMapping);
}

TEST_F(WaveFileTest, ReadsAFileMadeBySox)
{
    const std::string path = PathOf("sox.wav");
    const std::string command = "sox -n -r 48000 -c 1 -b 16 '" + path + "' synth 0.05 sine 440 2>/dev/null";
    // The test is skipped, not failed, when sox cannot be run.
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "sox not available";
    CWaveFile wave;
    WaveFormatEx format;
    ASSERT_TRUE(wave.OpenForRead(platform::Utf8ToUtf16(path), &format));
    EXPECT_EQ(format.samplesPerSec, 48000u);
    // 0.05 s × 48000 Hz = 2400 frames.
    EXPECT_EQ(wave.GetSampleFrames(), 2400u);
}
