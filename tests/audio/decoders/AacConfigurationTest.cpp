// AAC streams whose configuration is learnt from decoding, or changes on the
// way: HE-AAC and HE-AACv2 (committed fixtures, made by
// tools/make-he-aac-fixtures.sh: no Debian main encoder writes them), ADTS
// encodes joined with `cat`, a damaged first frame. Each row plays the same
// bytes whole and as a managed stream (a first block of 64 KiB, then pieces
// of 4 KiB) and records what ffmpeg decodes from them.
//
// Priming: ffmpeg hands out every frame it decodes, the encoder's priming
// frame first, and plays a later part at the first part's rate and channels.
// faad2 gives nothing for the first frame a codec decodes, so a stream plays
// ffmpeg's count less its first frame; at a join the new codec's first frame
// plays as silence in its place (where ffmpeg plays the second encode's
// priming), so a join costs nothing more.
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

Bytes Join(const Bytes& a, const Bytes& b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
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
Bytes MonoThenStereo()
{
    return Join(Lc("44100", "1"), Lc("44100", "2"));
}
Bytes StereoThenMono()
{
    return Join(Lc("44100", "2"), Lc("44100", "1"));
}
Bytes Lc22ThenHe()
{
    return Join(Lc("22050", "2"), HeStereo());
}
Bytes HeThenHeV2()
{
    return Join(HeStereo(), HeV2());
}
// Frames keep their duration, the rate does not: converted down.
Bytes HeThenLc22()
{
    return Join(HeStereo(), Lc("22050", "2"));
}
// One bit of the first frame's audio data flipped: faad2 refuses the frame.
Bytes DamagedFirstFrame()
{
    Bytes b = Lc("44100", "2");
    EXPECT_LT(40u, FrameLength(b, 0));
    b[40] ^= 0x08;
    return b;
}
// One stereo frame between the frames of a mono stream is damage, not a
// change: the frames behind it play on as mono.
Bytes OneStereoFrameInMono()
{
    const Bytes mono = Lc("44100", "1"), stereo = Lc("44100", "2");
    std::size_t at = 0;
    for (int i = 0; i < 20; ++i)
        at += FrameLength(mono, at);
    const std::size_t second = FrameLength(stereo, 0);
    Bytes out(mono.begin(), mono.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), stereo.begin() + static_cast<std::ptrdiff_t>(second),
               stereo.begin() + static_cast<std::ptrdiff_t>(second + FrameLength(stereo, second)));
    out.insert(out.end(), mono.begin() + static_cast<std::ptrdiff_t>(at), mono.end());
    return out;
}
// A frame lasts half as long after the join (2,048 samples at 44.1 kHz,
// then 1,024): the stream's frame table cannot keep its timing, so it ends
// there with an error.
Bytes HeThenLc44()
{
    return Join(HeStereo(), Lc("44100", "2"));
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
    // 45 + 45 frames of 1,024 samples; the stereo part mixed to mono
    {"mono LC then stereo LC", MonoThenStereo, 92160, 44100, 1, 91136, 91136, DECODER_END_OF_STREAM},
    {"stereo LC then mono LC", StereoThenMono, 92160, 44100, 2, 91136, 91136, DECODER_END_OF_STREAM},
    // 23 frames, then 46 of HE-AAC converted to 22,050 Hz
    {"LC 22,050 Hz then HE-AAC", Lc22ThenHe, 70656, 22050, 2, 69632, 69632, DECODER_END_OF_STREAM},
    {"HE-AAC then HE-AACv2", HeThenHeV2, 190464, 44100, 2, 188416, 188416, DECODER_END_OF_STREAM},
    {"HE-AAC then LC 22,050 Hz", HeThenLc22, 141312, 44100, 2, 139264, 139264, DECODER_END_OF_STREAM},
    // whole: the damaged frame's place plays as silence; managed: dropped
    // (ffmpeg drops it)
    {"a damaged first frame", DamagedFirstFrame, 45056, 44100, 2, 45056, 44032, DECODER_END_OF_STREAM},
    {"one stereo frame among mono frames", OneStereoFrameInMono, 47104, 44100, 1, 46080, 45056, DECODER_END_OF_STREAM},
    // the first part plays, then the error
    {"HE-AAC then LC 44,100 Hz", HeThenLc44, 140288, 44100, 2, 92160, 92160, DECODER_FAILED},
};

// Stretches of 1,024 frames that are all (nearly) silence.
std::size_t SilentChunks(const std::vector<std::int16_t>& samples, int channels)
{
    const std::size_t step = 1024 * static_cast<std::size_t>(channels);
    std::size_t silent = 0;
    for (std::size_t at = 0; at + step <= samples.size(); at += step)
        silent += std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(at),
                              samples.begin() + static_cast<std::ptrdiff_t>(at + step),
                              [](std::int16_t v) { return v >= -2 && v <= 2; });
    return silent;
}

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
        // Silent stretches: those ffmpeg plays, and at most three more (the
        // places of a damaged frame, of a new codec's first frame, of a
        // conversion's lead).
        EXPECT_LE(SilentChunks(played, 2), SilentChunks(reference, channels) + 3);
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

// A seek into the second part of a join, on a newly opened decoder (which
// has not met the join yet) and after playing through it, plays on as the
// whole decode does. An LC part plays exactly so. faad2's SBR keeps state
// across frames that the one frame decoded before a seek point does not
// rebuild, so an HE-AAC part differs for four frames and then by at most
// 2 (as a seek in a plain HE-AAC file does); its conversion to the stream's
// rate keeps the timing (a frame out would differ by the signal).
TEST(AacConfiguration, SeeksIntoTheSecondPartOfAJoin)
{
    struct SeekCase {
        const char* name;
        Bytes (*make)();
        std::uint32_t at;
        std::size_t settle;  // samples (interleaved) that may differ freely
        int most;            // the largest difference after them
    };
    const SeekCase cases[] = {
        {"mono LC then stereo LC", MonoThenStereo, 60000, 0, 0},
        {"stereo LC then mono LC", StereoThenMono, 50000, 0, 0},
        {"LC 22,050 Hz then HE-AAC", Lc22ThenHe, 40000, 2 * 4 * 1024, 2},
    };
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.make();
        Opened whole(bytes, sfAacADTS);
        ASSERT_EQ(1, whole.result);
        const auto all = DecodeAll(*whole.decoder, 1000);
        ASSERT_LT(std::size_t(c.at) * 2, all.size());
        for (bool playedFirst : {false, true}) {
            SCOPED_TRACE(playedFirst);
            Opened seeked(bytes, sfAacADTS);
            ASSERT_EQ(1, seeked.result);
            if (playedFirst)
                DecodeAll(*seeked.decoder, 1000);
            ASSERT_EQ(1, seeked.decoder->SeekSample(c.at));
            const auto rest = DecodeAll(*seeked.decoder, 1000);
            ASSERT_EQ(all.size() - std::size_t(c.at) * 2, rest.size());
            const auto middle = rest.begin() + static_cast<std::ptrdiff_t>(rest.size() / 2);
            EXPECT_TRUE(std::any_of(middle, middle + 2048, [](std::int16_t v) { return v != 0; }));
            int most = 0;
            for (std::size_t i = c.settle; i < rest.size(); ++i)
                most = std::max(most, std::abs(rest[i] - all[std::size_t(c.at) * 2 + i]));
            EXPECT_LE(most, c.most);
        }
    }
}
