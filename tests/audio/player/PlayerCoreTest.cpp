// The player's interface around playback: version, options, error texts,
// 8-bit twins, format detection, opening errors and untrusted input.
#include "tests/audio/player/PlayerTestSupport.h"

#include "audio/decoders/DecoderError.h"
#include "platform/Text.h"

using namespace playertest;
using namespace libQEAudio;

TEST_F(PlayerTest, VersionAndOptions)
{
    // Each case sets an option, expects a return of 1, then reads back the expected value.
    // {1,50,100} shows 50 read back as 100, while 0, 2000 and 0xFFFFFFFF are kept as given.
    EXPECT_EQ(player->GetVersionCode(), 202);
    struct Case {
        std::uint32_t id;
        std::uint32_t value;
        std::uint32_t read;
    } cases[] = {
        {1, 50, 100}, {1, 0, 0}, {1, 2000, 2000},   {1, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {2, 7, 7},    {3, 8, 8}, {4, 22050, 22050}, {5, 1, 1},
        {6, 8, 8},    {7, 1, 1}, {8, 300, 300},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(player->SetOption(c.id, c.value), 1);
        EXPECT_EQ(player->GetOption(c.id), c.read) << "option " << c.id;
    }
    // Option 9 reads 0.
    EXPECT_EQ(player->GetOption(9), 0u);
}

TEST_F(PlayerTest, UnknownOptionKeepsTheStreamAndTheError)
{
    const auto image = WaveImage(Ramp(1000), 44100);
    // Format code 1000 is refused for this memory image with "Unknown file format.".
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 1000), 0);
    EXPECT_EQ(Error(), u"Unknown file format.");
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    player->Pause();  // fails: sets "Wave output error."
    // An unknown option returns 0 without touching the earlier error text or the open stream.
    EXPECT_EQ(player->SetOption(9, 1), 0);
    EXPECT_EQ(Error(), u"Wave output error.");
    StreamDetails details{};
    player->GetStreamDetailsA(&details);
    EXPECT_EQ(details.nSampleRate, 44100u);  // still open
    // A known option, by contrast, closes the stream: the sample rate afterwards reads 0.
    EXPECT_EQ(player->SetOption(1, 500), 1);
    player->GetStreamDetailsA(&details);
    EXPECT_EQ(details.nSampleRate, 0u);  // a known option closes the stream
}

TEST_F(PlayerTest, ErrorTextsInBothForms)
{
    // Play needs an open stream. CloseStream with nothing open still returns 1 and resets the text
    // to "No error.".
    EXPECT_EQ(player->Play(), 0);
    EXPECT_EQ(Error(), u"Stream is closed.");
    EXPECT_STREQ(player->GetErrorTextA(), "Stream is closed.");
    EXPECT_EQ(player->CloseStream(), 1);
    EXPECT_EQ(Error(), u"No error.");
    EXPECT_STREQ(player->GetErrorTextA(), "No error.");
    // Null gains are refused by the equaliser stage, which the player reports as "Unknown error.".
    EXPECT_EQ(player->SetEqGains(0, nullptr, 10), 0);
    EXPECT_EQ(Error(), u"Unknown error.");
    EXPECT_STREQ(player->GetErrorTextA(), "Unknown error.");
}

TEST_F(PlayerTest, DetectionByNameAndByContent)
{
    const auto riff = WriteFile("noext-riff", {'R', 'I', 'F', 'F', 0, 0, 0, 0});
    // oggFlac carries "OggS" at offset 0 and "FLAC" at offset 29. ogg carries only the "OggS"
    // magic, with the rest zero.
    std::vector<std::uint8_t> oggFlac(40, 0), ogg(40, 0);
    std::memcpy(oggFlac.data(), "OggS", 4);
    std::memcpy(oggFlac.data() + 29, "FLAC", 4);
    std::memcpy(ogg.data(), "OggS", 4);
    const auto oggFlacFile = WriteFile("noext-oggflac", oggFlac);
    const auto oggFile = WriteFile("noext-ogg", ogg);
    const auto flac = WriteFile("noext-flac", {'f', 'L', 'a', 'C', 1, 2});
    const auto mpeg = WriteFile("noext-mpeg", {0xFF, 0xFB, 0x90, 0x00, 0, 0, 0, 0});
    const auto empty = WriteFile("noext-empty", {});
    const auto shortOgg = WriteFile("noext-shortogg", {'O', 'g', 'g', 'S', 0});
    struct Case {
        std::u16string path;
        int format;
        const char16_t* error;
    } cases[] = {
        {u"/nowhere/SONG.MP3", 1, u"No error."},
        {u"/nowhere/a.b.ogg", 2, u"No error."},
        {u"/nowhere/x.Wav", 3, u"No error."},
        {u"/nowhere/x.flac", 5, u"No error."},
        {u"/nowhere/x.oga", 6, u"No error."},
        {u"/nowhere/x.ac3", 7, u"No error."},
        {u"/nowhere/x.aac", 8, u"No error."},
        {U16(riff), 3, u"No error."},
        {U16(oggFlacFile), 6, u"No error."},
        {U16(oggFile), 2, u"No error."},
        {U16(shortOgg), 2, u"No error."},
        {U16(flac), 5, u"No error."},
        {U16(mpeg), 0, u"Unknown file format."},
        {U16(empty), 0, u"Unknown file format."},
        {u"/nowhere/missing", 0, u"File open error."},
        {u"wavein://", 9, u"No error."},
    };
    // The /nowhere paths do not exist, yet they still get a format: an extension is matched
    // without opening the file and regardless of case (SONG.MP3, x.Wav). Files without an
    // extension are read and detected by content. The "OggS" magic alone gives 2 even in a 5-byte
    // file. The MPEG-looking bytes and the empty file give 0 with "Unknown file format.". A
    // missing file without an extension gives "File open error.".
    for (const auto& c : cases) {
        EXPECT_EQ(player->DetectFormat(c.path.c_str()), c.format) << platform::Utf16ToUtf8(c.path);
        EXPECT_EQ(Error(), c.error) << platform::Utf16ToUtf8(c.path);
    }
    // A null path is refused with the invalid-parameters text.
    EXPECT_EQ(player->DetectFormat(nullptr), 0);
    EXPECT_EQ(Error(), u"Invalid function parameters.");
    EXPECT_EQ(player->DetectFormatA("/nowhere/song.mp3"), 1);
}

// Chinese names through the 8-bit twins: converted with the ANSI code page
// into a buffer of the size the text needs.
TEST_F(PlayerTest, AnsiTwinsConvertWithTheAnsiCodePage)
{
    // Under the UTF-8 code page the narrow form of the Chinese path passes through as it is.
    platform::SetAnsiCodePage("UTF-8");
    const auto samples = Ramp(3000);
    const auto path = WriteFile("音效测试.wav", WaveImage(samples, 44100));
    EXPECT_EQ(player->OpenFileA(path.string().c_str(), 0), 1) << player->GetErrorTextA();
    EXPECT_EQ(player->OpenFileA(nullptr, 0), 0);
    EXPECT_EQ(Error(), u"Invalid function parameters.");
    // Under GBK the name is converted from UTF-16 into GBK bytes. OpenFileA must map them back
    // with the same code page to find the file.
    platform::SetAnsiCodePage("GBK");
    const std::string gbk = *platform::WideToMultiByte(CP_ACP, platform::Utf8ToUtf16(path.string()));
    EXPECT_EQ(player->OpenFileA(gbk.c_str(), 0), 1) << player->GetErrorTextA();
    platform::SetAnsiCodePage("");
}

TEST_F(PlayerTest, OpeningErrors)
{
    EXPECT_EQ(player->OpenFile(nullptr, 0), 0);
    EXPECT_EQ(Error(), u"Invalid function parameters.");
    // A missing file gives "File open error." for both the WAVE and the AC-3 name when the format
    // is 0.
    EXPECT_EQ(player->OpenFile(u"/nowhere/missing.wav", 0), 0);
    EXPECT_EQ(Error(), u"File open error.");
    EXPECT_EQ(player->OpenFile(u"/nowhere/missing.ac3", 0), 0);
    EXPECT_EQ(Error(), u"File open error.");
    // With format 10 the same missing file reports "Decoder creation fail." instead.
    EXPECT_EQ(player->OpenFile(u"/nowhere/missing.ac3", 10), 0);
    EXPECT_EQ(Error(), u"Decoder creation fail.");
    const std::uint8_t byte = 0;
    // A zero-length block counts as invalid parameters. One byte with format 0 goes to content
    // detection, which finds nothing.
    EXPECT_EQ(player->OpenMemory(1, 0, &byte, 0, 3), 0);
    EXPECT_EQ(Error(), u"Invalid function parameters.");
    EXPECT_EQ(player->OpenMemory(1, 0, &byte, 1, 0), 0);
    EXPECT_EQ(Error(), u"Unknown file format.");
    EXPECT_EQ(player->AppendStreamData(&byte, 1), 0);
    EXPECT_EQ(Error(), u"Stream is closed.");
    const auto image = WaveImage(Ramp(100), 44100);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    // Appending needs a managed stream; this stream was opened with different flags, so the append
    // is refused.
    EXPECT_EQ(player->AppendStreamData(&byte, 1), 0);
    EXPECT_EQ(Error(), u"This function is supported only on managed stream.");
    EXPECT_EQ(player->IsBlockQueued(&byte), 1);
    // The words are prefilled with 5 so the check shows the call wrote zeros into both.
    std::uint32_t words[2] = {5, 5};
    EXPECT_EQ(player->GetStreamBacklog(words), 0u);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);
}

// Untrusted files through OpenFile (detected by name and by content) and
// through OpenMemory: "File open error." for an empty file, "Unknown file
// format." when content detection finds no format, and otherwise the WAVE
// decoder's "not valid WAVE stream" text; never a crash or a hang. (A data
// chunk cut short or of a size never written plays what the file holds: see
// the WAVE decoder's tests.)
TEST_F(PlayerTest, BadInputTable)
{
    const auto good = WaveImage(Ramp(2000), 44100);
    // The first 30 bytes only, which cuts the header short.
    auto truncatedHeader = std::vector<std::uint8_t>(good.begin(), good.begin() + 30);
    auto wrongMagic = good;
    // RIFX is not taken as RIFF, so the bare copy fails content detection with "Unknown file
    // format.".
    std::memcpy(wrongMagic.data(), "RIFX", 4);
    auto wrongForm = good;
    // The RIFF magic is intact, so content detection picks WAVE and the decoder rejects the form.
    std::memcpy(wrongForm.data() + 8, "WAVX", 4);
    // Bytes 16–19 hold the fmt chunk size, little-endian; here it is set far beyond the file's
    // length.
    auto hugeHeader = good;
    hugeHeader[16] = hugeHeader[17] = hugeHeader[18] = 0xFF;  // fmt chunk size ~16 MB
    hugeHeader[19] = 0x7F;
    const std::u16string invalid = DecoderError::TextOf(DecoderKind::Wave, WaveError::kInvalidStream);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char16_t* fileError;    // through OpenFile, named .wav
        const char16_t* detectError;  // through OpenFile, no extension (content detection)
    } cases[] = {
        {"empty", {}, u"File open error.", u"Unknown file format."},
        {"short", {'R', 'I'}, invalid.c_str(), u"Unknown file format."},
        {"truncated-header", truncatedHeader, invalid.c_str(), invalid.c_str()},
        {"wrong-magic", wrongMagic, invalid.c_str(), u"Unknown file format."},
        {"wrong-form", wrongForm, invalid.c_str(), invalid.c_str()},
        {"huge-header", hugeHeader, invalid.c_str(), invalid.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is written twice. The .wav name picks the WAVE decoder by its extension. The
        // bare name with format 1000 takes the content-detection path, as the detectError column
        // describes.
        const auto named = WriteFile(std::string(c.name) + ".wav", c.bytes);
        const auto bare = WriteFile(std::string(c.name) + "-bare", c.bytes);
        EXPECT_EQ(player->OpenFile(U16(named).c_str(), 0), 0);
        EXPECT_EQ(Error(), std::u16string(c.fileError));
        EXPECT_EQ(player->OpenFile(U16(bare).c_str(), 1000), 0);
        EXPECT_EQ(Error(), std::u16string(c.detectError));
        // Empty input is skipped here because a zero-length OpenMemory fails on its parameters
        // instead (see OpeningErrors).
        if (!c.bytes.empty()) {
            EXPECT_EQ(player->OpenMemory(1, 0, c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), 3), 0);
            EXPECT_EQ(Error(), invalid);
        }
        // A failed open leaves no stream behind, so Play reports it closed.
        EXPECT_EQ(player->Play(), 0);
        EXPECT_EQ(Error(), u"Stream is closed.");
    }
    // The player is still usable afterwards.
    ASSERT_EQ(player->OpenMemory(1, 0, good.data(), static_cast<std::uint32_t>(good.size()), 3), 1);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
}

TEST_F(PlayerTest, OutputDevicesComeFromTheWaveOutputLayer)
{
    // A fresh simulated system with two devices, named sim0 and sim1.
    sim = std::make_shared<platform::SimWaveOutSystem>(platform::SimWaveOutOptions{.deviceCount = 2});
    player->SetWaveOutSystem(sim);
    EXPECT_EQ(player->ScanOutputDevices(), 2);
    OutputDeviceInfo info{};
    ASSERT_EQ(player->GetOutputDevice(1, &info), 1);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(info.pName)), u"sim1");
    ASSERT_EQ(player->GetOutputDeviceA(0, &info), 1);
    EXPECT_STREQ(static_cast<const char*>(info.pName), "sim0");
    // Index 2 is one past the two scanned devices.
    EXPECT_EQ(player->GetOutputDeviceA(2, &info), 0);
    EXPECT_EQ(Error(), u"Invalid function parameters.");
    EXPECT_EQ(player->SelectOutputDevice(1), 1);
    // 5 is out of range and refused, while -1 is accepted.
    EXPECT_EQ(player->SelectOutputDevice(5), 0);
    EXPECT_EQ(player->SelectOutputDevice(-1), 1);
}

// A decoder whose set-up fails does not stay current: the next open of
// another format gets a decoder of its own and plays correctly.
TEST_F(PlayerTest, FailedDecoderSetUpLeavesNothingBehind)
{
    ASSERT_EQ(player->SetOption(4, 0), 1);  // raw PCM at 0 Hz: its decoder refuses to start
    const std::vector<std::uint8_t> raw(400, 1);
    // Format 4 is the raw PCM decoder, which fails to start at the 0 Hz rate set above.
    EXPECT_EQ(player->OpenMemory(1, 0, raw.data(), static_cast<std::uint32_t>(raw.size()), 4), 0);
    EXPECT_EQ(Error(), std::u16string(DecoderError::TextOf(DecoderKind::Pcm, PcmError::kRate)));
    const auto samples = Ramp(3000);
    const auto image = WaveImage(samples, 44100);
    ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3), 1);
    ASSERT_EQ(player->Play(), 1);
    ASSERT_TRUE(WaitForEnd());
    // The played bytes match the WAVE samples exactly, so nothing from the failed PCM set-up
    // reached the output.
    EXPECT_EQ(sim->Played(), Bytes(samples));
}
