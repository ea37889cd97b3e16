// Files whose shape (junk, tags, parts joined) once made a decoder play other
// frames than ffmpeg decodes from the same bytes. Each fixture is made at test
// time; its row records the frames ffmpeg gives.
#include "tests/audio/AudioTestSupport.h"

#include "audio/decoders/WAudioDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace audiotest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// 1.0889 s of a sweep and a tone, encoded by LAME at 128 kbit/s: an Info
// frame with a LAME tag (delay, padding and frame count) leads the audio.
Bytes LameTagged()
{
    const std::string wav =
        MakeFixture("count-src.wav", "sox -R -n -r 44100 -c 2 -b 16 %o synth 1.0889 sine 300:3000 sine 440 vol 0.4");
    return ReadFile(MakeFixture("count-lame.mp3", "lame --quiet -b 128 '" + wav + "' %o"));
}

// Behind the last frame, bytes that begin as a header of the stream's kind
// (MPEG-1 layer III, 44.1 kHz, 128 kbit/s) but hold too few bytes for its
// frame.
Bytes HeaderLikeJunkBehindLameTag()
{
    Bytes bytes = LameTagged();
    bytes.insert(bytes.end(), {0xFF, 0xFB, 0x90, 0x64});
    std::uint32_t state = 12345;
    for (int i = 0; i < 60; ++i) {
        state = state * 1103515245u + 12345u;
        bytes.push_back(static_cast<std::uint8_t>(state >> 16));
    }
    return bytes;
}

// An ID3v1 tag whose album text holds a layer I header (48 kHz, 64 kbit/s:
// a 64-byte frame) 64 bytes into the tag: its "frame" ends where the tag does.
Bytes Id3v1WithAHeaderInItsText()
{
    Bytes bytes = LameTagged();
    Bytes tag(128, 0);
    std::copy_n("TAGShaped", 9, tag.begin());
    const std::uint8_t header[] = {0xFF, 0xFF, 0x24, 0xC0};
    std::copy(std::begin(header), std::end(header), tag.begin() + 64);
    tag[127] = 0xFF;  // no genre
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    return bytes;
}

// Two CBR files without tag frames joined with `cat`: 6 s at 128 kbit/s,
// then 6 s at 32 kbit/s. The length estimated from the first frame's
// bitrate (332,928 frames) falls short of the frames.
Bytes TaglessCbrJoined()
{
    const std::string wav =
        MakeFixture("count-src6.wav", "sox -R -n -r 44100 -c 2 -b 16 %o synth 6 sine 300:3000 sine 440 vol 0.4");
    const std::string first = MakeFixture("count-part1.mp3", "lame --quiet -t -b 128 '" + wav + "' %o");
    const std::string second = MakeFixture("count-part2.mp3", "lame --quiet -t -b 32 --resample 44.1 '" + wav + "' %o");
    return ReadFile(MakeFixture("count-joined.mp3", "cat '" + first + "' '" + second + "' > %o"));
}

struct FrameCountCase {
    const char* name;
    std::uint32_t format;
    Bytes (*make)();
    std::size_t ffmpegFrames;  // what ffmpeg decodes from the same bytes
    // Each on a newly opened decoder: the rest plays as in the whole decode,
    // and reverse play from there gives the whole decode's start backwards.
    std::vector<std::uint32_t> seeks;
};

const FrameCountCase kCases[] = {
    {"header-like junk behind a LAME-tagged stream", sfMp3, HeaderLikeJunkBehindLameTag, 48020, {100}},
    {"an ID3v1 tag with a frame header in its text", sfMp3, Id3v1WithAHeaderInItsText, 48020, {}},
    // the first seek lies inside the first frame, the second beyond the
    // estimated length, in the second part
    {"two tagless CBR files joined", sfMp3, TaglessCbrJoined, 532224, {100, 400000}},
};

}  // namespace

// The decoder plays the frames ffmpeg plays, whole and live alike, and its
// length is what it played once it has played it.
TEST(FfmpegFrameCount, DecodersPlayTheFramesFfmpegPlays)
{
    for (const FrameCountCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.make();
        ASSERT_FALSE(bytes.empty());
        const std::string path = TmpDir() + "/count-" + std::to_string(&c - kCases) + ".bin";
        WriteFile(path, bytes);
        int channels = 0;
        const auto reference = FfmpegDecode(path, &channels);
        ASSERT_GT(channels, 0);
        EXPECT_EQ(c.ffmpegFrames, reference.size() / channels);

        Opened whole(bytes, c.format);
        ASSERT_EQ(1, whole.result);
        const auto all = DecodeAll(*whole.decoder, 1000);
        EXPECT_EQ(c.ffmpegFrames, all.size() / 2);
        EXPECT_EQ(c.ffmpegFrames, whole.decoder->GetFormat()->nLength);

        LiveOpened live(bytes, c.format, 4096);
        ASSERT_EQ(1, live.result);
        EXPECT_TRUE(all == PlayInPieces(live, 1000, 700));

        for (std::uint32_t at : c.seeks) {
            SCOPED_TRACE(at);
            ASSERT_LT(std::size_t(at) * 2, all.size());
            Opened seeked(bytes, c.format);
            ASSERT_EQ(1, seeked.result);
            ASSERT_EQ(1, seeked.decoder->SeekSample(at));
            const auto rest = DecodeAll(*seeked.decoder, 1000);
            EXPECT_TRUE(std::equal(rest.begin(), rest.end(), all.begin() + std::ptrdiff_t(at) * 2, all.end()));

            ASSERT_EQ(1, seeked.decoder->SeekSample(at));
            ASSERT_EQ(1, seeked.decoder->SetReverse(1));
            const auto backward = DecodeAll(*seeked.decoder, 1000);
            ASSERT_EQ(std::size_t(at) * 2, backward.size());
            for (std::size_t i = 0; i < at; ++i)
                ASSERT_TRUE(all[2 * i] == backward[2 * (at - 1 - i)] &&
                            all[2 * i + 1] == backward[2 * (at - 1 - i) + 1])
                    << i;
        }
    }
}
