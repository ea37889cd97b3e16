// AAC streams whose configuration is learnt from decoding: HE-AAC and
// HE-AACv2 (committed fixtures, made by tools/make-he-aac-fixtures.sh: no
// Debian main encoder writes them), a damaged first frame. Each row plays the same
// bytes whole and as a managed stream (a first block of 64 KiB, then pieces
// of 4 KiB) and records what ffmpeg decodes from them.
//
// Priming: ffmpeg hands out every frame it decodes, the encoder's priming
// frame first. faad2 gives nothing for the first frame a codec decodes, so a
// stream plays ffmpeg's count less its first frame.
#include "tests/audio/AudioTestSupport.h"

#include "audio/decoders/WAudioDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace audiotest;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Data(const char* name)
{
    return ReadFile(std::string(ZR5_SOURCE_DIR) + "/tests/audio/decoders/data/" + name);
}

// 1 s of a sweep (and a tone on the right), LC by ffmpeg's encoder.
Bytes Lc(const std::string& rate, const char* channels)
{
    const std::string wav =
        MakeFixture("cfg-src-" + rate + "-" + channels + ".wav",
                    "sox -R -n -r " + rate + " -c " + channels + " -b 16 %o synth 1 sine 300:3000 sine 440 vol 0.4");
    return ReadFile(MakeFixture("cfg-lc-" + rate + "-" + channels + ".aac",
                                "ffmpeg -nostdin -v error -i '" + wav + "' -c:a aac -aac_pns 0 -f adts %o"));
}

std::uint32_t FrameLength(const Bytes& b, std::size_t at)
{
    return ((b[at + 3] & 3u) << 11) | (b[at + 4] << 3) | (b[at + 5] >> 5);
}

Bytes HeStereo()
{
    return Data("he-aac-stereo.aac");
}
Bytes HeMono()
{
    return Data("he-aac-mono.aac");
}
Bytes HeV2()
{
    return Data("he-aacv2.aac");
}
// One bit of the first frame's audio data flipped: faad2 refuses the frame.
Bytes DamagedFirstFrame()
{
    Bytes b = Lc("44100", "2");
    EXPECT_LT(40u, FrameLength(b, 0));
    b[40] ^= 0x08;
    return b;
}

struct ConfigCase {
    const char* name;
    Bytes (*make)();
    std::size_t ffmpegFrames;  // ffmpeg's frames from the same bytes
    std::uint32_t rate;        // reported, whole and managed
    std::uint32_t channels;
    std::size_t fileFrames;  // played whole
    std::size_t liveFrames;  // played managed
    int end;                 // the last answer of both
};

const ConfigCase kCases[] = {
    // 46 frames of 2,048 samples; faad2's first gives nothing
    {"HE-AAC stereo", HeStereo, 94208, 44100, 2, 92160, 92160, DECODER_END_OF_STREAM},
    {"HE-AAC mono", HeMono, 38912, 44100, 1, 36864, 36864, DECODER_END_OF_STREAM},
    // parametric stereo: a mono core that delivers stereo
    {"HE-AACv2", HeV2, 96256, 44100, 2, 94208, 94208, DECODER_END_OF_STREAM},
    // whole: the damaged frame's place plays as silence; managed: dropped
    // (ffmpeg drops it)
    {"a damaged first frame", DamagedFirstFrame, 45056, 44100, 2, 45056, 44032, DECODER_END_OF_STREAM},
};

// Output frames in `spf` steps, without the steps that are all silence.
std::vector<std::int16_t> WithoutSilentFrames(const std::vector<std::int16_t>& samples, std::size_t spf)
{
    std::vector<std::int16_t> out;
    for (std::size_t at = 0; at < samples.size(); at += 2 * spf) {
        const auto begin = samples.begin() + static_cast<std::ptrdiff_t>(at);
        const auto end = samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), at + 2 * spf));
        if (std::any_of(begin, end, [](std::int16_t v) { return v != 0; }))
            out.insert(out.end(), begin, end);
    }
    return out;
}

}  // namespace

TEST(AacConfiguration, WholeAndManagedPlayWhatTheFramesDeliver)
{
    for (const ConfigCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.make();
        ASSERT_FALSE(bytes.empty());
        // named by content: ffmpeg's decode is kept beside it
        const std::string path = TmpDir() + "/cfg-" +
            std::to_string(std::hash<std::string>{}(std::string(bytes.begin(), bytes.end()))) + ".aac";
        WriteFile(path, bytes);
        int channels = 0;
        const auto reference = FfmpegDecode(path, &channels);
        ASSERT_GT(channels, 0);
        EXPECT_EQ(c.ffmpegFrames, reference.size() / channels);

        Opened whole(bytes, sfAacADTS);
        ASSERT_EQ(1, whole.result);
        const StreamFormat* format = whole.decoder->GetFormat();
        EXPECT_EQ(c.rate, format->nSamplesPerSec);
        EXPECT_EQ(c.channels, format->nChannels);
        int wholeEnd = 0;
        const auto played = DecodeAll(*whole.decoder, 1000, &wholeEnd);
        EXPECT_EQ(c.fileFrames, played.size() / 2);
        EXPECT_EQ(c.end, wholeEnd);
        if (c.end == DECODER_END_OF_STREAM)
            EXPECT_EQ(c.fileFrames, format->nLength);
        else
            EXPECT_EQ(u"AACDecoder: This is not valid AAC stream.", Text(whole.decoder->GetErrorText()));

        LiveOpened live(bytes, sfAacADTS, 65536);
        ASSERT_EQ(1, live.result);
        EXPECT_EQ(c.rate, live.decoder->GetFormat()->nSamplesPerSec);
        EXPECT_EQ(c.channels, live.decoder->GetFormat()->nChannels);
        int liveEnd = 0;
        const auto streamed = PlayInPieces(live, 1000, 4096, &liveEnd);
        EXPECT_EQ(c.liveFrames, streamed.size() / 2);
        EXPECT_EQ(c.end, liveEnd);
        if (c.fileFrames == c.liveFrames) {
            EXPECT_TRUE(played == streamed);
        } else {                                    // a damaged frame's place: silence whole, nothing managed
            constexpr std::size_t kLcFrame = 1024;  // the damaged rows are LC
            EXPECT_TRUE(WithoutSilentFrames(played, kLcFrame) == WithoutSilentFrames(streamed, kLcFrame));
        }
    }
}
