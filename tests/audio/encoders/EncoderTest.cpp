// The encoders on their own: each output decodes back (with ffmpeg) to the
// source's length within the codec's delay and close to the source; WAVE
// and headerless PCM are exact; FLAC's stream info holds the total samples
// and the MD5; a write refused part way is reported, never taken for a
// complete file.
#include "audio/encoders/WAudioEncoder.h"
#include "audio/encoders/WWaveEncoder.h"
#include "platform/WritableFile.h"
#include "tests/audio/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 44100;

struct EncoderDeleter {
    void operator()(WAudioEncoder* e) const { e->Destroy(); }
};
using EncoderPtr = std::unique_ptr<WAudioEncoder, EncoderDeleter>;

// Two tones a channel, so that joint stereo and the psychoacoustics have
// something to do.
std::vector<std::int16_t> Music(std::uint32_t frames)
{
    std::vector<std::int16_t> s(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        s[2 * i] =
            static_cast<std::int16_t>(7000 * std::sin(2 * M_PI * 440 * t) + 2000 * std::sin(2 * M_PI * 1250 * t));
        s[2 * i + 1] =
            static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 660 * t) + 2500 * std::sin(2 * M_PI * 97 * t));
    }
    return s;
}

EncoderIo FileIo(platform::WritableFile& file)
{
    EncoderIo io;
    io.read = [](void* b, std::uint32_t n, void* u) { return static_cast<platform::WritableFile*>(u)->Read(b, n); };
    io.write = [](const void* b, std::uint32_t n, void* u) {
        return static_cast<platform::WritableFile*>(u)->Write(b, n);
    };
    io.seek = [](std::uint64_t o, void* u) { return static_cast<platform::WritableFile*>(u)->Seek(o); };
    io.tell = [](void* u) { return static_cast<platform::WritableFile*>(u)->Tell(); };
    io.user = &file;
    return io;
}

// Encodes the samples in pieces of `piece` frames into a file; "" on
// success, else the encoder's error text.
std::string EncodeToFile(std::uint32_t id, const std::string& path, const std::vector<std::int16_t>& samples,
                         std::uint32_t piece = 2205)
{
    EncoderPtr encoder(CreateEncoder(id));
    if (!encoder)
        return "no encoder";
    platform::WritableFile file;
    if (!file.Create(path))
        return "cannot create " + path;
    auto text = [&] {
        std::u16string t = encoder->GetErrorText();
        return std::string(t.begin(), t.end());
    };
    if (!encoder->Initialize(kRate, 2, 16, FileIo(file)))
        return text();
    const std::uint32_t frames = static_cast<std::uint32_t>(samples.size() / 2);
    for (std::uint32_t at = 0; at < frames; at += piece)
        if (!encoder->Encode(samples.data() + 2 * at, std::min(piece, frames - at)))
            return text();
    if (!encoder->Finish())
        return text();
    return "";
}

std::vector<std::int16_t> Decode(const std::string& path)
{
    std::filesystem::remove(path + ".ffmpeg.raw");
    std::filesystem::remove(path + ".ffmpeg.ch");
    return audiotest::FfmpegDecode(path);
}

// Signal-to-noise ratio in dB of `got` against `want`, `got` taken from
// frame `lag` on, over the frames both have.
double SnrDb(const std::vector<std::int16_t>& want, const std::vector<std::int16_t>& got, std::size_t lag)
{
    double signal = 0, noise = 0;
    const std::size_t n = std::min(want.size(), got.size() > 2 * lag ? got.size() - 2 * lag : 0);
    for (std::size_t i = 0; i < n; ++i) {
        const double d = double(got[i + 2 * lag]) - want[i];
        signal += double(want[i]) * want[i];
        noise += d * d;
    }
    return noise == 0 ? 200 : 10 * std::log10(signal / noise);
}

// The lag (in frames, 0 to `maxLag`) at which the decoded output lines up best.
std::size_t BestLag(const std::vector<std::int16_t>& want, const std::vector<std::int16_t>& got, std::size_t maxLag)
{
    std::size_t best = 0;
    double bestSnr = -1e9;
    for (std::size_t lag = 0; lag <= maxLag; ++lag) {
        const double snr = SnrDb(std::vector<std::int16_t>(want.begin(), want.begin() + 8192),
                                 std::vector<std::int16_t>(got.begin() + std::min(got.size(), 2 * lag), got.end()), 0);
        if (snr > bestSnr) {
            bestSnr = snr;
            best = lag;
        }
    }
    return best;
}

struct LossyCase {
    std::uint32_t id;
    const char* file;
    std::size_t maxLead;   // frames the decoder may put before the audio
    std::size_t maxExtra;  // frames the decoded output may run longer, after the lead
    double minSnr;
};

class LossyRoundTrip : public testing::TestWithParam<LossyCase> {};

TEST_P(LossyRoundTrip, DecodesBackToTheLengthAndCloseToTheSource)
{
    const LossyCase& c = GetParam();
    const auto source = Music(kRate * 2 + 777);
    const std::string path = audiotest::TmpDir() + "/" + c.file;
    ASSERT_EQ(EncodeToFile(c.id, path, source), "");
    const auto decoded = Decode(path);
    ASSERT_FALSE(decoded.empty());
    const std::size_t lag = BestLag(source, decoded, c.maxLead);
    const std::size_t frames = decoded.size() / 2;
    EXPECT_GE(frames, source.size() / 2 + lag);
    EXPECT_LE(frames, source.size() / 2 + lag + c.maxExtra);
    EXPECT_GT(SnrDb(source, decoded, lag), c.minSnr) << "lag " << lag;
}

// MP3 carries its delay and padding in the LAME tag and Vorbis in its
// granule positions, so ffmpeg gives their exact length; ADTS has no such
// record: FAAC's 1024 priming frames lead and the last frame is padded.
INSTANTIATE_TEST_SUITE_P(Encoders, LossyRoundTrip,
                         testing::Values(LossyCase{encMp3, "rt.mp3", 0, 0, 15},
                                         LossyCase{encVorbis, "rt.ogg", 0, 0, 15},
                                         LossyCase{encAacAdts, "rt.aac", 2048, 2048, 12}),
                         [](const auto& info) { return std::string(info.param.file).substr(3); });

std::uint32_t Read32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
std::uint16_t Read16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

TEST(WaveEncoder, WaveOutputIsTheCanonicalHeaderAndTheSamplesByteForByte)
{
    const auto source = Music(12345);
    const std::string path = audiotest::TmpDir() + "/exact.wav";
    ASSERT_EQ(EncodeToFile(encWave, path, source, 1000), "");
    const auto file = audiotest::ReadFile(path);
    const std::uint32_t n = 12345;
    ASSERT_EQ(file.size(), 44u + 4 * n);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(Read32(file, 4), 4 * n + 36);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Read32(file, 16), 16u);
    EXPECT_EQ(Read16(file, 20), 1);
    EXPECT_EQ(Read16(file, 22), 2);
    EXPECT_EQ(Read32(file, 24), kRate);
    EXPECT_EQ(Read32(file, 28), 176400u);
    EXPECT_EQ(Read16(file, 32), 4);
    EXPECT_EQ(Read16(file, 34), 16);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(Read32(file, 40), 4 * n);
    EXPECT_EQ(std::memcmp(file.data() + 44, source.data(), 4 * n), 0);
}

TEST(WaveEncoder, HeaderlessOutputIsExactlyTheSamples)
{
    const auto source = Music(4321);
    const std::string path = audiotest::TmpDir() + "/exact.pcm";
    ASSERT_EQ(EncodeToFile(encPcm, path, source, 999), "");
    const auto file = audiotest::ReadFile(path);
    ASSERT_EQ(file.size(), 4u * 4321);
    EXPECT_EQ(std::memcmp(file.data(), source.data(), file.size()), 0);
}

// The 32-bit RIFF size cannot describe more: the encoder refuses to grow
// past it instead of writing a header that lies.
TEST(WaveEncoder, WaveRefusesToGrowPastTheRiffLimit)
{
    EncoderPtr encoder(CreateWaveEncoder());
    std::uint64_t written = 0;
    EncoderIo io;
    io.write = [](const void*, std::uint32_t n, void* u) {
        *static_cast<std::uint64_t*>(u) += n;
        return n;
    };
    io.seek = [](std::uint64_t, void*) { return true; };
    io.user = &written;
    ASSERT_EQ(encoder->Initialize(kRate, 2, 16, io), 1);
    const std::uint32_t frames = 1u << 22;  // 16 MiB a call, never touched by the counting writer
    static const std::vector<std::int16_t> block(std::size_t(frames) * 2);
    int calls = 0;
    while (encoder->Encode(block.data(), frames))
        ++calls;
    EXPECT_EQ(std::uint64_t(calls) * frames * 4, (WWaveEncoder::kMaxDataBytes / (frames * 4)) * frames * 4);
    EXPECT_EQ(std::u16string(encoder->GetErrorText()), u"WWaveEncoder::WAVE file size limit reached.");
    EXPECT_LE(written - 44, WWaveEncoder::kMaxDataBytes);
}

// STREAMINFO of a FLAC stream at `at` (just after "fLaC"): total samples
// and the MD5 as hex.
void ReadStreamInfo(const std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t* total, std::string* md5)
{
    ASSERT_LT(at + 4 + 34, b.size());
    const std::size_t s = at + 4;  // past the metadata block header
    *total = (std::uint64_t(b[s + 13] & 0x0F) << 32) | (std::uint64_t(b[s + 14]) << 24) | (b[s + 15] << 16) |
        (b[s + 16] << 8) | b[s + 17];
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", b[s + 18 + i]);
    *md5 = hex;
}

std::string Md5Of(const std::string& path)
{
    const std::string out = path + ".md5";
    EXPECT_TRUE(audiotest::Run("md5sum '" + path + "' | cut -c1-32 > '" + out + "'"));
    auto text = audiotest::ReadFile(out);
    return std::string(text.begin(), text.begin() + std::min<std::size_t>(32, text.size()));
}

// Native FLAC and FLAC in Ogg both come back with their stream info
// patched: the total samples and the MD5 of the source samples; both decode
// back bit-exact.
TEST(FlacEncoder, StreamInfoHoldsTotalsAndMd5AndDecodingIsLossless)
{
    const auto source = Music(kRate + 4321);
    const std::string pcm = audiotest::TmpDir() + "/flac-source.pcm";
    audiotest::WriteFile(
        pcm,
        std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(source.data()),
                                  reinterpret_cast<const std::uint8_t*>(source.data()) + source.size() * 2));
    const std::string md5 = Md5Of(pcm);
    for (auto [id, name] : {std::pair{encFlac, "info.flac"}, std::pair{encOggFlac, "info.oga"}}) {
        SCOPED_TRACE(name);
        const std::string path = audiotest::TmpDir() + "/" + name;
        ASSERT_EQ(EncodeToFile(id, path, source), "");
        const auto file = audiotest::ReadFile(path);
        const auto at = std::search(file.begin(), file.end(), std::begin("fLaC"), std::end("fLaC") - 1);
        ASSERT_NE(at, file.end());
        std::uint64_t total = 0;
        std::string got;
        ReadStreamInfo(file, static_cast<std::size_t>(at - file.begin()) + 4, &total, &got);
        EXPECT_EQ(total, source.size() / 2);
        EXPECT_EQ(got, md5);
        EXPECT_EQ(Decode(path), source);
    }
}

// A writer that accepts `limit` bytes and then fails, like a disk that
// fills up.
struct FillingDisk {
    std::uint64_t limit;
    std::uint64_t taken = 0;
    static std::uint32_t Write(const void*, std::uint32_t n, void* u)
    {
        auto* d = static_cast<FillingDisk*>(u);
        const std::uint64_t room = d->limit > d->taken ? d->limit - d->taken : 0;
        const auto done = static_cast<std::uint32_t>(std::min<std::uint64_t>(room, n));
        d->taken += done;
        return done;
    }
};

TEST(Encoders, AWriteRefusedPartWayIsReported)
{
    struct Case {
        std::uint32_t id;
        const char16_t* text;
    } cases[] = {
        {encWave, u"WWaveEncoder::File write error."},   {encPcm, u"WWaveEncoder::File write error."},
        {encMp3, u"WMp3Encoder::File write error."},     {encVorbis, u"WVorbisEncoder::File write error."},
        {encFlac, u"WFLACEncoder::File write error."},   {encOggFlac, u"WFLACEncoder::File write error."},
        {encAacAdts, u"WAACEncoder::File write error."},
    };
    const auto source = Music(kRate);
    for (const auto& c : cases) {
        for (std::uint64_t limit : {0ull, 1000ull, 4000ull}) {
            SCOPED_TRACE(testing::Message() << "id " << c.id << " limit " << limit);
            EncoderPtr encoder(CreateEncoder(c.id));
            FillingDisk disk{limit};
            EncoderIo io;
            io.write = &FillingDisk::Write;
            io.seek = [](std::uint64_t, void*) { return true; };
            io.tell = [](void* u) { return static_cast<std::int64_t>(static_cast<FillingDisk*>(u)->taken); };
            io.read = [](void*, std::uint32_t, void*) { return 0u; };
            io.user = &disk;
            bool ok = encoder->Initialize(kRate, 2, 16, io) != 0;
            for (std::uint32_t at = 0; ok && at < kRate; at += 2205)
                ok = encoder->Encode(source.data() + 2 * at, 2205) != 0;
            if (ok)
                ok = encoder->Finish() != 0;
            EXPECT_FALSE(ok);
            EXPECT_EQ(std::u16string(encoder->GetErrorText()), c.text);
        }
    }
}

TEST(Encoders, EncodeBeforeInitializeIsRefusedAndFactoryKnowsItsIds)
{
    for (std::uint32_t id = 0; id < 12; ++id) {
        SCOPED_TRACE(id);
        EncoderPtr encoder(CreateEncoder(id));
        EXPECT_EQ(encoder != nullptr, IsEncoderId(id));
        if (!encoder)
            continue;
        const std::int16_t frame[2] = {1, 2};
        EXPECT_EQ(encoder->Encode(frame, 1), 0);
        const std::u16string text = encoder->GetErrorText();
        EXPECT_NE(text.find(u"Encoder is not ready."), std::u16string::npos);
        EXPECT_EQ(encoder->Finish(), 1);
    }
    EXPECT_FALSE(IsEncoderId(7));
}

}  // namespace
