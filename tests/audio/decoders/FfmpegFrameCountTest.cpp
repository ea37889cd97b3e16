// Files whose shape (junk, tags, parts joined, a damaged page) once made a
// decoder play other frames than ffmpeg decodes from the same bytes, or
// report another length than it played. Each fixture is made at test time;
// its row records the frames ffmpeg gives.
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

// The same two parts the other way round: 6 s at 32 kbit/s, then 6 s at
// 128 kbit/s. The estimate from the first frame (1,330,560 frames) is far
// too long.
Bytes TaglessCbrRising()
{
    TaglessCbrJoined();  // makes the parts
    return ReadFile(MakeFixture("count-rising.mp3",
                                "cat '" + TmpDir() + "/count-part2.mp3' '" + TmpDir() + "/count-part1.mp3' > %o"));
}

// The two tagless parts with 9 MiB of zeros between them (a file written
// with a gap): more than libmad is shown at once, so the search for the
// second part goes on from one window of the stream to the next.
Bytes TaglessPartsAGapApart()
{
    TaglessCbrJoined();  // makes the parts
    Bytes bytes = ReadFile(TmpDir() + "/count-part1.mp3");
    bytes.insert(bytes.end(), std::size_t(9) << 20, 0);
    const Bytes second = ReadFile(TmpDir() + "/count-part2.mp3");
    bytes.insert(bytes.end(), second.begin(), second.end());
    return bytes;
}

// Behind the last frame of a LAME-tagged stream, one whole layer I frame
// (MPEG-1, 44.1 kHz, 32 kbit/s: 32 bytes) of zeros: the stream no longer ends
// where its tag's byte count does, and the length counted at open (its
// padding left in) is longer than what plays.
Bytes LayerIFrameBehindLameTag()
{
    Bytes bytes = LameTagged();
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0x10, 0x00});
    bytes.insert(bytes.end(), 28, 0);
    return bytes;
}

// 3 s of Vorbis in three audio pages, with one bit flipped in the middle of
// audio page `page` (0: the first): the page fails its checksum and is
// dropped. The granule positions then promise samples the stream no longer
// holds: behind a lost first page they run ahead of the samples; a lost
// middle page leaves the last page's position, the length, 53,900 frames
// beyond them.
Bytes DamagedVorbisPage(int page)
{
    const std::string wav =
        MakeFixture("count-src3.wav", "sox -R -n -r 44100 -c 2 -b 16 %o synth 3 sine 300:3000 sine 440 vol 0.4");
    Bytes bytes = ReadFile(MakeFixture("count-vorbis.ogg", "oggenc -Q -o %o '" + wav + "'"));
    const auto nextPage = [&bytes](std::size_t from) {
        const auto at = std::search(bytes.begin() + std::ptrdiff_t(from) + 1, bytes.end(), std::begin("OggS"),
                                    std::begin("OggS") + 4);
        return static_cast<std::size_t>(at - bytes.begin());
    };
    // the identification header's page, the comment and setup headers' page
    std::size_t start = nextPage(nextPage(0));
    for (int i = 0; i < page; ++i)
        start = nextPage(start);
    const std::size_t end = nextPage(start);
    if (end >= bytes.size())
        return {};
    bytes[(start + end) / 2] ^= 0x08;
    return bytes;
}

Bytes DamagedFirstVorbisPage()
{
    return DamagedVorbisPage(0);
}

Bytes DamagedMiddleVorbisPage()
{
    return DamagedVorbisPage(1);
}

struct FrameCountCase {
    const char* name;
    std::uint32_t format;
    Bytes (*make)();
    std::size_t ffmpegFrames;  // what ffmpeg decodes from the same bytes
    // Each on a newly opened decoder: the rest plays as in the whole decode,
    // and reverse play from there gives the whole decode's start backwards.
    std::vector<std::uint32_t> seeks;
    // Each refused on a newly opened decoder (at or past the end, whatever
    // the length said at open); the stream then plays from its start.
    std::vector<std::uint32_t> refused;
    // Frames the decoder plays when they are not ffmpeg's (the row says why).
    std::size_t frames = 0;
};

const FrameCountCase kCases[] = {
    {"header-like junk behind a LAME-tagged stream", sfMp3, HeaderLikeJunkBehindLameTag, 48020, {100}, {}},
    {"an ID3v1 tag with a frame header in its text", sfMp3, Id3v1WithAHeaderInItsText, 48020, {}, {}},
    // the first seek lies inside the first frame, the second beyond the
    // estimated length, in the second part
    {"two tagless CBR files joined", sfMp3, TaglessCbrJoined, 532224, {100, 400000}, {}},
    // a seek into the second part, and seeks at and past the end, the last
    // two inside the estimate
    {"two tagless CBR files joined, the rate rising",
     sfMp3,
     TaglessCbrRising,
     532224,
     {400000},
     {532224, 1300000, 1330000}},
    {"9 MiB of zeros between two tagless CBR files", sfMp3, TaglessPartsAGapApart, 532224, {400000}, {}},
    // ffmpeg also decodes the layer I frame (384 samples of silence); the
    // decoder takes a frame of another layer behind the last one for junk
    {"a whole layer I frame behind a LAME-tagged stream", sfMp3, LayerIFrameBehindLameTag, 48404, {100}, {}, 48020},
    // the damaged page is dropped; the granule positions behind it are not
    // where the samples stand, so no seeks
    {"a damaged Vorbis page", sfOgg, DamagedFirstVorbisPage, 78476, {}, {}},
    {"a damaged middle Vorbis page", sfOgg, DamagedMiddleVorbisPage, 78400, {}, {}},
};

bool OutOfBounds(WAudioDecoder& decoder)
{
    const std::u16string text = Text(decoder.GetErrorText());
    const std::u16string tail = u"Seek position is out of bounds.";
    return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// The decoder plays the frames ffmpeg plays, whole and live alike, and its
// length is what it played once it has played it: a seek there fails. A seek
// lands on the frame that holds its sample, wherever an estimate put it.
TEST(FfmpegFrameCount, DecodersPlayTheFramesFfmpegPlays)
{
    for (const FrameCountCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.make();
        ASSERT_FALSE(bytes.empty());
        // named after the row: ffmpeg's decode is kept beside the file
        std::string path = TmpDir() + "/count-" + c.name + ".bin";
        std::replace(path.begin() + std::ptrdiff_t(TmpDir().size()) + 1, path.end(), ' ', '-');
        WriteFile(path, bytes);
        int channels = 0;
        const auto reference = FfmpegDecode(path, &channels);
        ASSERT_GT(channels, 0);
        EXPECT_EQ(c.ffmpegFrames, reference.size() / channels);

        const std::size_t frames = c.frames ? c.frames : c.ffmpegFrames;
        Opened whole(bytes, c.format);
        ASSERT_EQ(1, whole.result);
        const auto all = DecodeAll(*whole.decoder, 1000);
        EXPECT_EQ(frames, all.size() / 2);
        EXPECT_EQ(frames, whole.decoder->GetFormat()->nLength);
        // the end is where the decoding ended
        EXPECT_EQ(0, whole.decoder->SeekSample(static_cast<std::uint32_t>(frames)));
        EXPECT_TRUE(OutOfBounds(*whole.decoder));

        LiveOpened live(bytes, c.format, 4096);
        ASSERT_EQ(1, live.result);
        EXPECT_TRUE(all == PlayInPieces(live, 1000, 700));

        for (std::uint32_t at : c.refused) {
            SCOPED_TRACE(at);
            Opened refused(bytes, c.format);
            ASSERT_EQ(1, refused.result);
            EXPECT_EQ(0, refused.decoder->SeekSample(at));
            EXPECT_TRUE(OutOfBounds(*refused.decoder));
            EXPECT_EQ(frames, refused.decoder->GetFormat()->nLength);
            EXPECT_TRUE(all == DecodeAll(*refused.decoder, 1000));
        }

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
