// The line-in source on the simulated wave-in layer (recording, the kept
// span, starvation, a device that goes away, recording-source selection),
// through the player (input devices, "wavein://" sources), and one recording
// through real ALSA capture from the file plugin's infile.
#include "tests/audio/player/PlayerTestSupport.h"

#include "audio/wavein/WWaveIn.h"
#include "platform/sim/SimWaveIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

using namespace playertest;
using platform::CaptureItem;

namespace {

// Frames whose samples count up from `first`, distinct on each channel.
std::vector<std::uint8_t> Counting(std::uint32_t first, std::uint32_t frames)
{
    // Each frame is four bytes: the left sample is i*3 and the right is its bitwise complement,
    // both 16-bit little-endian. Frame 2 gives left 6 (06 00) and right 0xFFF9 (F9 FF). Truncating
    // to 16 bits makes the pattern wrap once i*3 passes 65535.
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = first; i < first + frames; ++i) {
        const auto l = static_cast<std::uint16_t>(i * 3);
        const auto r = static_cast<std::uint16_t>(~(i * 3));
        bytes.insert(bytes.end(),
                     {static_cast<std::uint8_t>(l), static_cast<std::uint8_t>(l >> 8), static_cast<std::uint8_t>(r),
                      static_cast<std::uint8_t>(r >> 8)});
    }
    return bytes;
}

// The decoder is created with new and is ended only by Close followed by Destroy in the
// destructor. options holds a raw pointer to the system, which the shared_ptr member keeps alive
// for the fixture's whole life.
struct LineIn {
    std::shared_ptr<platform::SimWaveInSystem> system = std::make_shared<platform::SimWaveInSystem>();
    WWaveIn* decoder = new WWaveIn();
    LineInOptions options;

    LineIn() { options.system = system.get(); }
    ~LineIn()
    {
        decoder->Close();
        decoder->Destroy();
    }
    int Open()
    {
        // Initialize gets the options by address as an integer, so options must stay in place for
        // as long as the decoder can read it. A failed Initialize yields 0 without calling
        // OpenStream.
        if (!decoder->Initialize(reinterpret_cast<std::uintptr_t>(&options), 0, 0, 0))
            return 0;
        return decoder->OpenStream(nullptr, 0, 0, 0);
    }
    // Waits until the capture thread has handed over everything fed.
    std::vector<std::uint8_t> Read(std::uint32_t frames, int* result = nullptr)
    {
        // Frames are 16-bit stereo, so a request takes frames*4 bytes. On DECODER_OK the vector is
        // cut to the nFrames the decoder filled in; on any other result it is emptied.
        std::vector<std::uint8_t> out(frames * 4);
        DecodeRequest r{};
        r.pSamples = out.data();
        r.nFrames = frames;
        const int got = decoder->DecodeChunk(&r);
        if (result)
            *result = got;
        out.resize(got == DECODER_OK ? r.nFrames * 4 : 0);
        return out;
    }
};

std::u16string Text(const char16_t* t)
{
    // A null error text becomes "(null)", so a comparison never builds a string from a null
    // pointer.
    return t ? std::u16string(t) : std::u16string(u"(null)");
}

TEST(WaveIn, BufferSpanBelow50msIsRefused)
{
    LineIn in;
    // 49 ms is refused and 50 ms accepted, which puts the lower limit at exactly 50 ms.
    in.options.bufferMs = 49;
    EXPECT_EQ(0, in.Open());
    EXPECT_EQ(u"WaveIN: Wave buffer too small.", Text(in.decoder->GetErrorText()));
    in.options.bufferMs = 50;
    EXPECT_EQ(1, in.Open());
}

TEST(WaveIn, RecordedSamplesReachTheDecoderIntact)
{
    LineIn in;
    ASSERT_EQ(1, in.Open());
    const StreamFormat f = *in.decoder->GetFormat();
    EXPECT_EQ(44100u, f.nSamplesPerSec);
    EXPECT_EQ(2u, f.nChannels);
    // 44100 samples/s × 2 channels × 16 bits = 1411200 bit/s. A length of 0 marks live input with
    // no end.
    EXPECT_EQ(1411200u, f.nAvgBitrate);
    EXPECT_EQ(0u, f.nLength);
    EXPECT_STREQ("WaveIn://unknown", f.pchDescription);
    // The simulated device must be opened with the decoder's own capture buffer size in frames.
    EXPECT_EQ(in.system->LastBufferFrames(), WWaveIn::kBufferFrames);
    const auto fed = Counting(0, WWaveIn::kBufferFrames * 3);
    in.system->Feed(fed.data(), fed.size());
    std::vector<std::uint8_t> got;
    for (int i = 0; i < 5; ++i) {
        // Three buffers are read back in five equal requests, so requests cut across the capture
        // buffer boundaries and the decoder must join the pieces.
        const auto part = in.Read(WWaveIn::kBufferFrames * 3 / 5);  // chunks across the capture buffers
        got.insert(got.end(), part.begin(), part.end());
    }
    ASSERT_EQ(fed.size(), got.size());
    EXPECT_TRUE(fed == got);
    // Seeking reports success on live input, while reverse play and tags are refused with the
    // error texts checked below.
    EXPECT_EQ(1, in.decoder->SeekSample(12345));
    EXPECT_EQ(0, in.decoder->SetReverse(1));
    EXPECT_EQ(u"WaveIn: Reverse mod is not supported on managed stream.", Text(in.decoder->GetErrorText()));
    EXPECT_EQ(nullptr, in.decoder->ReadTags(2, 0, 0, 0, 0));
    EXPECT_EQ(u"WaveIn: Function not supported in this decoder.", Text(in.decoder->GetErrorText()));
}

TEST(WaveIn, OnlyTheLastSpanIsKeptAfterAStall)
{
    LineIn in;
    in.options.bufferMs = 1000;
    ASSERT_EQ(1, in.Open());
    // Three seconds are fed, but bufferMs 1000 keeps only one second. Only whole capture buffers
    // are handed over, so full rounds the fed frame count down to a multiple of kBufferFrames.
    const std::uint32_t frames = 44100 * 3;
    const auto fed = Counting(0, frames);
    in.system->Feed(fed.data(), fed.size());
    const std::uint32_t full = frames / WWaveIn::kBufferFrames * WWaveIn::kBufferFrames;
    ASSERT_TRUE(in.system->WaitHandedOver()) << "the capture thread kept the three seconds";
    const std::vector<std::uint8_t> got = in.Read(44100);
    ASSERT_EQ(176400u, got.size());
    // The one second kept is the 44100 frames that end at full. 44100 frames × 4 bytes is the
    // 176400 checked above.
    const auto expected = Counting(full - 44100, 44100);
    EXPECT_EQ(expected, got);
}

TEST(WaveIn, StarvedReaderGetsSilenceNotTheEnd)
{
    LineIn in;
    ASSERT_EQ(1, in.Open());
    int result = -1;
    const auto start = std::chrono::steady_clock::now();
    // Nothing is fed, yet the read must wait at least 80 ms and then return DECODER_OK with 1000
    // frames of zero bytes (4000 bytes), not the end of the stream.
    const auto got = in.Read(1000, &result);
    EXPECT_EQ(DECODER_OK, result);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(80));
    ASSERT_EQ(4000u, got.size());
    EXPECT_EQ(std::vector<std::uint8_t>(4000, 0), got);
}

TEST(WaveIn, DeviceThatGoesAwayEndsTheStreamWithAnError)
{
    LineIn in;
    ASSERT_EQ(1, in.Open());
    const auto fed = Counting(0, WWaveIn::kBufferFrames);
    in.system->Feed(fed.data(), fed.size());
    // Each WaitHandedOver makes sure the data, and then the loss, reached the decoder before the
    // reads, so the checks do not race the capture thread.
    ASSERT_TRUE(in.system->WaitHandedOver());
    in.system->Unplug();
    ASSERT_TRUE(in.system->WaitHandedOver()) << "the loss was delivered";
    int result = -1;
    // A request for two buffers gets only the one buffer recorded and still returns OK. Only the
    // next read reports the failure.
    EXPECT_EQ(fed, in.Read(WWaveIn::kBufferFrames * 2, &result)) << "what was recorded comes first";
    EXPECT_EQ(DECODER_OK, result);
    in.Read(100, &result);
    EXPECT_EQ(DECODER_FAILED, result);
    EXPECT_EQ(u"WaveIn: Can't open wave input.", Text(in.decoder->GetErrorText()));
}

// Through the player: the stream ends, and the player says why.
TEST_F(PlayerTest, LineInWhoseDeviceGoesAwayStopsWithTheDeviceError)
{
    auto input = std::make_shared<platform::SimWaveInSystem>();
    player->SetWaveInSystem(input);
    ASSERT_EQ(1,
              player->SetEventCallback(&EventLog::Callback, libQEAudio::MsgStopAsync,
                                       reinterpret_cast<std::uintptr_t>(&log)));
    // The callback is registered for MsgStopAsync only, with the test's log as context, so the
    // wait below counts stop events alone.
    ASSERT_EQ(1, player->OpenFile(u"wavein://", 0)) << player->GetErrorTextA();
    ASSERT_EQ(1, player->Play());
    const auto fed = Counting(0, WWaveIn::kBufferFrames * 2);
    input->Feed(fed.data(), fed.size());
    // Waiting until the simulated output has written as many bytes as were fed shows the line-in
    // data played through before the device is pulled.
    ASSERT_TRUE(sim->WaitWritten(fed.size(), 20000));
    input->Unplug();
    ASSERT_TRUE(WaitUntil([&] { return log.Count(libQEAudio::MsgStopAsync) == 1; }));
    EXPECT_EQ(u"WaveIn: Can't open wave input.", Error());
    EXPECT_EQ(0u, Status().fPlay);
}

TEST(WaveIn, CloseStopsRecordingWhileTheCardDelivers)
{
    LineIn in;
    ASSERT_EQ(1, in.Open());
    EXPECT_TRUE(in.system->Recording());
    // The feeder keeps pushing 200 buffers while the test reads and then closes. Close has to stop
    // recording even while the device is still delivering.
    std::thread feeder([&] {
        const auto block = Counting(0, WWaveIn::kBufferFrames);
        for (int i = 0; i < 200; ++i)
            in.system->Feed(block.data(), block.size());
    });
    in.Read(500);
    in.decoder->Close();
    feeder.join();
    EXPECT_FALSE(in.system->Recording());
    // After Close the format's sample rate reads 0.
    EXPECT_EQ(0u, in.decoder->GetFormat()->nSamplesPerSec);
}

struct SelectionCase {
    const char* label;
    std::uint32_t source;
    const char* name;
    std::uint32_t volume;
    // selected is an index in SetItems order, 0 to 4.
    int selected;   // item index, -1 none
    // -1 means VolumeOf reports the item's volume as never set.
    int volumeSet;  // -1: left alone
    const char* description;
};

const SelectionCase kSelections[] = {
    {"mic by kind", 2, nullptr, 200, 1, -1, "Microphone"},
    {"mic by line name", 2, "Front Mic", 50, 2, 50, "Front Mic"},
    {"item text ignoring case", 0, "cd player", 100, 3, 100, "cd player"},
    {"line by its names", 0, nullptr, 0, 4, 0, "Line In"},
    {"source left alone", 15, nullptr, 50, -1, -1, "WaveIn://unknown"},
    {"unknown name", 2, "Nowhere", 50, -1, -1, "WaveIn://unknown"},
    {"user source", 14, nullptr, 50, -1, -1, "WaveIn://unknown"},
};

class WaveInSelection : public testing::TestWithParam<SelectionCase> {};

TEST_P(WaveInSelection, ChoosesTheItemAndItsVolume)
{
    const SelectionCase& c = GetParam();
    LineIn in;
    in.system->SetItems({
        {"Stereo Mix", "Stereo Mix", "Stereo Mix", platform::MixerWaveOut},
        {"Rear Mic", "Rear Mic", "Rear Microphone", platform::MixerMicrophone},
        {"Front Mic", "Front Mic", "Front Microphone", platform::MixerMicrophone},
        {"CD Player", "CD", "CD Audio", platform::MixerUndefined},
        {"Line In", "Line", "Line Input", platform::MixerUndefined},
    });
    in.options.source = c.source;
    in.options.name = c.name;
    in.options.volume = c.volume;
    ASSERT_EQ(1, in.Open());
    EXPECT_EQ(c.selected, in.system->SelectedItem());
    if (c.selected >= 0) {
        EXPECT_EQ(c.volumeSet, in.system->VolumeOf(static_cast<std::size_t>(c.selected)));
    }
    EXPECT_STREQ(c.description, in.decoder->GetFormat()->pchDescription);
}

INSTANTIATE_TEST_SUITE_P(Sources, WaveInSelection, testing::ValuesIn(kSelections),
                         [](const testing::TestParamInfo<SelectionCase>& info) {
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so "mic by kind" becomes "mic_by_kind".
                             std::string n = info.param.label;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST_F(PlayerTest, InputDevicesAreListedAndChosen)
{
    auto input = std::make_shared<platform::SimWaveInSystem>(
        std::vector<platform::WaveInDeviceInfo>{{"hw:CARD=One,DEV=0", "One", 2}, {"hw:CARD=Two,DEV=0", "Two", 1}});
    player->SetWaveInSystem(input);
    // Two devices are listed, with indices 0 and 1. Index 2 is refused both when reading and when
    // selecting, and so is -2.
    EXPECT_EQ(2, player->ScanInputDevices());
    libQEAudio::InputDeviceInfo info{};
    ASSERT_EQ(1, player->GetInputDevice(1, &info));
    EXPECT_EQ(u"hw:CARD=Two,DEV=0", std::u16string(static_cast<const char16_t*>(info.pName)));
    EXPECT_EQ(1u, info.nChannels);
    EXPECT_EQ(0, player->GetInputDeviceA(2, &info));
    EXPECT_EQ(0, player->SelectInputDevice(2));
    EXPECT_EQ(0, player->SelectInputDevice(-2));
    ASSERT_EQ(1, player->SelectInputDevice(1));

    input->SetItems({{"Mic", "Mic", "Microphone", platform::MixerMicrophone}});
    // src=mic;volume=40 selects the only item, index 0, and sets its volume to 40 on the device
    // chosen above (index 1).
    ASSERT_EQ(1, player->OpenFile(u"wavein://src=mic;volume=40", 0)) << player->GetErrorTextA();
    EXPECT_EQ(1, input->LastOpenedDevice());
    EXPECT_EQ(0, input->SelectedItem());
    EXPECT_EQ(40, input->VolumeOf(0));
    EXPECT_TRUE(input->Recording());
    // Closing the stream through the player stops the recording.
    player->CloseStream();
    EXPECT_FALSE(input->Recording());
}

// The ALSA layer with a count of the bytes its capture thread delivered, so
// a read waits for what it takes instead of racing the capture thread (a
// read that finds too little within about 96 ms hands out silence).
class CountingAlsaWaveIn final : public platform::WaveInSystem {
public:
    std::vector<platform::WaveInDeviceInfo> ListDevices() override { return m_alsa->ListDevices(); }
    std::unique_ptr<platform::WaveInDevice> Open(int deviceId, const platform::WaveInFormat& format,
                                                 std::uint32_t bufferFrames, platform::WaveInCallback callback,
                                                 void* context) override
    {
        // The decoder's callback and context are stored, and the ALSA layer gets OnCapture with
        // this object instead. So this object must outlive the device it opens.
        m_callback = callback;
        m_context = context;
        return m_alsa->Open(deviceId, format, bufferFrames, &CountingAlsaWaveIn::OnCapture, this);
    }
    std::unique_ptr<platform::WaveInMixer> OpenMixer(int deviceId) override { return m_alsa->OpenMixer(deviceId); }
    std::uint64_t Delivered() const { return m_delivered; }

private:
    static void OnCapture(void* context, platform::WaveInEvent event, const std::uint8_t* data, std::uint32_t bytes)
    {
        auto* self = static_cast<CountingAlsaWaveIn*>(context);
        // The decoder's callback runs first and the count is raised after it. Delivered therefore
        // never runs ahead of what the decoder holds.
        self->m_callback(self->m_context, event, data, bytes);
        if (event == platform::WaveInEvent::Data)
            self->m_delivered += bytes;  // after the decoder has queued them
    }

    std::shared_ptr<platform::WaveInSystem> m_alsa = platform::CreateAlsaWaveInSystem();
    platform::WaveInCallback m_callback = nullptr;
    void* m_context = nullptr;
    // Atomic because the capture thread adds to it while the test thread reads it through
    // Delivered.
    std::atomic<std::uint64_t> m_delivered{0};
};

// Real ALSA capture: the default device reads the file plugin's infile.
TEST(WaveInAlsa, RecordingFromTheFilePluginArrivesIntact)
{
    namespace fs = std::filesystem;
    const fs::path home = fs::path(ZR5_TEST_TMP_DIR) / "alsa-capture-home";
    fs::create_directories(home);
    const fs::path infile = home / "recorded.raw";
    // Half a second is 22050 frames, or 88200 bytes.
    const auto fed = Counting(0, 44100 / 2);
    {
        std::ofstream out(infile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(fed.data()), static_cast<std::streamsize>(fed.size()));
        std::ofstream rc(home / ".asoundrc");
        // The default PCM becomes the ALSA file plugin. Capture reads the raw infile, and playback
        // goes to the null PCM and /dev/null.
        rc << "pcm.!default { type file slave.pcm \"null\" file \"/dev/null\" infile \"" << infile.string()
           << "\" format \"raw\" }\n";
    }
    // ALSA finds .asoundrc through HOME, so both variables point into the temporary directory.
    // setenv changes them for the whole test process.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);

    CountingAlsaWaveIn alsa;
    WWaveIn* decoder = new WWaveIn();
    LineInOptions options;  // the ALSA layer, default device
    options.system = &alsa;
    // Ten seconds kept: a reader the machine holds up loses nothing of the
    // half second fed while the capture goes on in real time.
    options.bufferMs = 10000;
    ASSERT_EQ(1, decoder->Initialize(reinterpret_cast<std::uintptr_t>(&options), 0, 0, 0));
    ASSERT_EQ(1, decoder->OpenStream(nullptr, 0, 0, 0))
        << std::string(Text(decoder->GetErrorText()).begin(), Text(decoder->GetErrorText()).end());
    std::vector<std::uint8_t> got;
    // 2205 frames is 50 ms at 44100 Hz. The half second needs 10 chunks, and 100 is an upper bound
    // on the loop.
    std::vector<std::uint8_t> chunk(4 * 2205);
    for (int i = 0; i < 100 && got.size() < fed.size(); ++i) {
        // Each read waits until the capture thread has delivered enough bytes for the whole chunk.
        // Otherwise a slow capture would trigger the silence that a starved read hands out.
        ASSERT_TRUE(WaitUntil([&] { return alsa.Delivered() >= got.size() + chunk.size(); }))
            << "the capture stopped at " << alsa.Delivered() << " bytes";
        DecodeRequest r{};
        r.pSamples = chunk.data();
        r.nFrames = 2205;
        ASSERT_EQ(DECODER_OK, decoder->DecodeChunk(&r));
        got.insert(got.end(), chunk.begin(), chunk.begin() + r.nFrames * 4);
    }
    decoder->Close();
    decoder->Destroy();
    // Anything read beyond the fed length is cut off before the comparison.
    got.resize(std::min(got.size(), fed.size()));
    EXPECT_EQ(fed, got);
}

}  // namespace
