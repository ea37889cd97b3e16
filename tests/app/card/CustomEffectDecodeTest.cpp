// The decoder worker of a custom effect: libmad's samples to 16-bit, the
// seconds limit, the temporary WAVE file and the finished event.
#include "tests/app/AppTestSupport.h"

#include "app/card/CLibmadDecoder.h"
#include "app/card/CWaveFile.h"
#include "app/card/EffectConverter.h"

#include <condition_variable>
#include <mutex>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Keeps the finished events the worker posts.
class EventCatcher {
public:
    // The callback may be called from another thread, hence the mutex. AddRef keeps each event
    // alive after the call returns, and notify_all wakes a waiting Wait.
    CLibmadDecoder::Poster Poster()
    {
        return [this](EventDecoderFinsh* evt) {
            evt->AddRef();
            std::lock_guard lock(m_mutex);
            m_events.emplace_back(evt);
            m_changed.notify_all();
        };
    }
    // The next event, or null after 20 s.
    SOUI::SAutoRefPtr<EventDecoderFinsh> Wait()
    {
        std::unique_lock lock(m_mutex);
        // The predicate makes the wait end early only when an event Wait has not yet returned is
        // present. It returns false only when 20 s pass without one.
        if (!m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_taken < m_events.size(); }))
            return nullptr;
        // Events are handed out in the order they were posted. The Release drops the reference
        // Poster added, leaving the one the returned pointer holds.
        SOUI::SAutoRefPtr<EventDecoderFinsh> evt(m_events[m_taken++]);
        m_events[m_taken - 1]->Release();
        return evt;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Every event ever posted stays in the vector; m_taken counts those Wait has returned.
    std::vector<EventDecoderFinsh*> m_events;
    std::size_t m_taken = 0;
};

class CustomEffectDecodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_tmp = m_scratch.Path() / "tmp";
        fs::create_directories(m_tmp);
        ::setenv("TMPDIR", m_tmp.c_str(), 1);
        // The poster is set before any StartDecode, so no finished event can be missed.
        m_decoder.SetPoster(m_catcher.Poster());
    }
    void TearDown() override { ::unsetenv("TMPDIR"); }

    std::string Mp3(const std::string& name, const std::string& soxArgs, int seconds)
    {
        const std::string path = (m_scratch.Path() / name).string();
        // sox's WAVE output goes through a pipe into lame at 128 kbit/s. The shell reports lame's
        // status as the pipeline's, and a failure gives an empty path.
        const std::string cmd = "sox -q -n " + soxArgs + " -b 16 -t wav - synth " + std::to_string(seconds) +
            " sine 1000 vol 0.5 | lame --silent -b 128 - '" + path + "'";
        return std::system(cmd.c_str()) == 0 ? path : std::string();
    }
    SOUI::SAutoRefPtr<EventDecoderFinsh> Decode(const std::string& path, int seconds)
    {
        // Each decode is expected to end in exactly one finished event. A time-out is reported as
        // a failure, and the null pointer is still returned.
        EXPECT_TRUE(m_decoder.StartDecode(seconds, platform::Utf8ToUtf16(path)));
        auto evt = m_catcher.Wait();
        EXPECT_NE(evt.get(), nullptr);
        return evt;
    }
    int TempFiles() const
    {
        int n = 0;
        for (const auto& e : fs::directory_iterator(m_tmp))
            n += e.path().filename().string().rfind("QeWavForm", 0) == 0;
        return n;
    }

    apptest::ScratchFolder m_scratch;
    fs::path m_tmp;
    EventCatcher m_catcher;
    CLibmadDecoder m_decoder;
};

}  // namespace

TEST(ScalePcm16, RoundsClipsAndInterleaves)
{
    struct Case {
        mad_fixed_t in;
        std::int16_t out;
    };
    // MAD_F_ONE is libmad's 1.0, with 28 fraction bits, so one 16-bit step is 0x2000. 0x1000 is
    // half a step and rounds to 1, while 0xFFF rounds to 0. ±2.0 clip to 32767 and -32768, and 1.0
    // itself clips to 32767.
    const Case cases[] = {
        {MAD_F_ONE, 32767},     {-MAD_F_ONE, -32768},     {0x00001000, 1},        {0x00000FFF, 0}, {0, 0},
        {2 * MAD_F_ONE, 32767}, {-2 * MAD_F_ONE, -32768}, {MAD_F_ONE / 2, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        BYTE mono[2] = {};
        // A null first argument means mono. The return value is the byte count: 1 sample × 2
        // bytes.
        ASSERT_EQ(ScalePcm16(nullptr, mono, 1, &c.in, 1.0f), 2);
        EXPECT_EQ(static_cast<std::int16_t>(mono[0] | (mono[1] << 8)), c.out);
    }
    const mad_fixed_t left[2] = {MAD_F_ONE, 0};
    const mad_fixed_t right[2] = {-MAD_F_ONE, MAD_F_ONE / 2};
    BYTE stereo[8] = {};
    // 2 frames × 2 channels × 2 bytes = 8.
    ASSERT_EQ(ScalePcm16(right, stereo, 2, left, 1.0f), 8);
    // Left then right, each low byte first. Frame 0 is 7FFF and 8000; frame 1 is 0000 and 4000.
    const BYTE expected[8] = {0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00, 0x00, 0x40};
    EXPECT_TRUE(std::equal(stereo, stereo + 8, expected));
}

TEST_F(CustomEffectDecodeTest, StereoStopsAtTheLimitIntoAPrivateWaveFile)
{
    const std::string mp3 = Mp3("long.mp3", "-r 44100 -c 2", 20);
    ASSERT_FALSE(mp3.empty());
    auto evt = Decode(mp3, 15);
    ASSERT_TRUE(evt->success);
    EXPECT_TRUE(evt->cut);
    EXPECT_EQ(evt->decoder, &m_decoder);
    EXPECT_EQ(evt->run, m_decoder.RunId());
    // The temporary file is in TMPDIR, its name starts with the prefix, and only its owner may
    // read and write it.
    EXPECT_EQ(fs::path(evt->wavePath).parent_path(), m_tmp);
    EXPECT_EQ(fs::path(evt->wavePath).filename().string().rfind("QeWavForm", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(evt->wavePath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    CWaveFile wave;
    WaveFormatEx format;
    ASSERT_TRUE(wave.OpenForRead(platform::Utf8ToUtf16(evt->wavePath), &format));
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.samplesPerSec, 44100u);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(format.blockAlign, 4);
    // The frame that reaches 15 whole seconds is kept, no more.
    EXPECT_GE(wave.GetSampleFrames(), 15u * 44100u);
    // 1152 is the sample count of an MPEG-1 Layer III frame. Stopping after the frame that reaches
    // 15 s leaves fewer than one frame over.
    EXPECT_LT(wave.GetSampleFrames(), 15u * 44100u + 1152u);
    // The header's total length equals the size on disk, so the file was trimmed to header plus
    // data.
    EXPECT_EQ(wave.GetTotalLength(), static_cast<DWORD>(st.st_size));
    wave.Close();

    // Cleanup must delete the temporary file.
    m_decoder.Cleanup();
    EXPECT_EQ(TempFiles(), 0);
}

TEST_F(CustomEffectDecodeTest, ShortMonoDecodesWholeWithMonoFormat)
{
    const std::string mp3 = Mp3("mono.mp3", "-r 32000 -c 1", 2);
    ASSERT_FALSE(mp3.empty());
    auto evt = Decode(mp3, 15);
    ASSERT_TRUE(evt->success);
    EXPECT_FALSE(evt->cut);
    CWaveFile wave;
    WaveFormatEx format;
    ASSERT_TRUE(wave.OpenForRead(platform::Utf8ToUtf16(evt->wavePath), &format));
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.blockAlign, 2);
    // 32000 Hz × 2 bytes per mono frame.
    EXPECT_EQ(format.avgBytesPerSec, 64000u);
    EXPECT_GE(wave.GetSampleFrames(), 2u * 32000u);
}

TEST_F(CustomEffectDecodeTest, DecodingEndsWhereTheFormatChanges)
{
    const std::string a = Mp3("a.mp3", "-r 44100 -c 2", 2);
    const std::string b = Mp3("b.mp3", "-r 32000 -c 2", 2);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    const std::string both = (m_scratch.Path() / "both.mp3").string();
    // The two MP3 files are joined byte for byte into one stream whose sample rate changes
    // halfway.
    std::ofstream(both, std::ios::binary) << apptest::ReadBytes(a) << apptest::ReadBytes(b);
    auto evt = Decode(both, 15);
    ASSERT_TRUE(evt->success);
    CWaveFile wave;
    WaveFormatEx format;
    ASSERT_TRUE(wave.OpenForRead(platform::Utf8ToUtf16(evt->wavePath), &format));
    // The decoder stops at the first frame whose format differs, so the second file's 32 kHz never
    // appears.
    EXPECT_EQ(format.samplesPerSec, 44100u);
    // Only the first file's two seconds (and its encoder padding).
    EXPECT_LT(wave.GetSampleFrames(), 2u * 44100u + 4u * 1152u);
}

TEST_F(CustomEffectDecodeTest, UnreadableInputFailsAndLeavesNoFile)
{
    const std::string folder = (m_scratch.Path() / "a-folder.mp3").string();
    fs::create_directories(folder);
    // A missing path, an empty file and a folder named like an MP3.
    const std::string inputs[] = {(m_scratch.Path() / "missing.mp3").string(), m_scratch.Touch("empty.mp3"), folder};
    for (const std::string& path : inputs) {
        SCOPED_TRACE(path);
        auto evt = Decode(path, 15);
        EXPECT_FALSE(evt->success);
        // A failed decode names no file and leaves no temporary file after any of the three
        // inputs.
        EXPECT_TRUE(evt->wavePath.empty());
        EXPECT_EQ(TempFiles(), 0);
    }
}

TEST(EffectConverterTest, ImageIsCutToTheTransferCapWithAMatchingHeader)
{
    // The image data holds whole 16-bit samples, and data plus the 44-byte header equals the
    // transfer cap.
    EXPECT_EQ(kMaxImageDataBytes % 2, 0u);
    EXPECT_EQ(kMaxImageDataBytes + kWaveHeaderBytes, kMaxEffectBytes);
    EffectConverter converter;
    std::vector<BYTE> samples(100, 7);
    DWORD length = 0;
    const BYTE* image = converter.BuildWaveImage(100, samples.data(), {1, 48000, 16}, &length);
    ASSERT_NE(image, nullptr);
    // 44 header bytes + 100 data bytes.
    EXPECT_EQ(length, 144u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image), 4), "RIFF");
    EXPECT_EQ(image[40], 100);
    // Bytes 28 to 30 hold avgBytesPerSec: 48000 × 1 × 2 = 96000.
    EXPECT_EQ(image[28] | (image[29] << 8) | (image[30] << 16), 96000);
}

TEST(EffectConverterTest, ConvertsDecodedFilesOfEachWidthAndRefusesTheRest)
{
    apptest::ScratchFolder scratch;
    struct Case {
        const char* soxFormat;  // sox output options
        int seconds;
        bool converts;
    };
    const Case cases[] = {
        {"-r 44100 -c 2 -b 16", 1, true},  {"-r 22050 -c 1 -b 8", 1, true},
        {"-r 32000 -c 2 -b 32", 1, true},  {"-r 48000 -c 1 -b 16", 20, true},  // cut to the key's 15 s, then to the cap
        {"-r 16000 -c 1 -b 16", 12, true}, {"-r 44100 -c 2 -b 24", 1, false},
        {"-r 44100 -c 3 -b 16", 1, false}, {"-r 44100 -c 1 -b 16", 0, false},
    };
    EffectConverter converter;
    // Key index 1 selects KeySecondsLimit[1] as the cut.
    converter.SetKeyIndex(1);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.soxFormat) + " " + std::to_string(c.seconds) + " s");
        const std::string path = (scratch.Path() / ("in" + std::to_string(n++) + ".wav")).string();
        if (c.seconds == 0) {
            // A header and no sound (sox's synth 0 would never end).
            WaveFormatEx format;
            format.formatTag = 1;
            format.channels = 1;
            format.samplesPerSec = 44100;
            format.bitsPerSample = 16;
            BYTE header[44];
            // Writes a 44-byte header whose data chunk is empty, so the converter sees a valid
            // file with no samples.
            CWaveFile::FillCanonicalHeader(header, format, 0);
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
        } else {
            // "wavpcm": plain PCM headers (format tag 1) at every width.
            const std::string cmd = std::string("sox -q -n ") + c.soxFormat + " -t wavpcm '" + path + "' synth " +
                std::to_string(c.seconds) + " sine 500 vol 0.5";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
        }
        const std::string before = apptest::ReadBytes(path);
        DWORD length = 0;
        const BYTE* image = converter.ConvertForDevice(platform::Utf8ToUtf16(path), &length);
        // Converting only reads its input: the file's bytes stay the same.
        EXPECT_EQ(apptest::ReadBytes(path), before);
        if (!c.converts) {
            EXPECT_EQ(image, nullptr);
            continue;
        }
        ASSERT_NE(image, nullptr);
        const std::uint32_t data =
            image[40] | (image[41] << 8) | (image[42] << 16) | (static_cast<std::uint32_t>(image[43]) << 24);
        EXPECT_EQ(length, data + 44);
        EXPECT_EQ(image[22], 1);  // mono
        // At most the key's 15 s, and at most what the transfer sends.
        const double seconds = std::min(c.seconds, KeySecondsLimit[1]);
        // Every accepted input becomes 48 kHz mono 16-bit at 96000 bytes a second. At 12 s that is
        // 1,152,000 bytes. At 20 s the 15-second key limit gives 1,440,000, above
        // kMaxImageDataBytes (1,400,000 − 44), so the cap applies. The 4-byte tolerance allows for
        // resampling.
        EXPECT_NEAR(data, std::min(seconds * 96000, static_cast<double>(kMaxImageDataBytes)), 4.0);
    }
}
