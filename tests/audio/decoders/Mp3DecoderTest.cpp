#include "tests/audio/AudioTestSupport.h"

#include "audio/decoders/WAudioDecoder.h"
#include "audio/WBlockQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace audiotest;

namespace {

// A decoder open on a file's bytes (kept alive with it).
struct OpenMp3 {
    std::vector<std::uint8_t> bytes;
    WBlockQueue queue;
    DecoderPtr decoder;

    OpenMp3(std::vector<std::uint8_t> data, int scan = 0, int index = 0) : bytes(std::move(data))
    {
        decoder.reset(CreateDecoder(sfMp3));
        EXPECT_EQ(1, decoder->Initialize(scan, index, 0, 0));
        queue.Reset(0);
        queue.PushBack(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        opened = decoder->OpenStream(&queue, 0, 0, 0) == 1;
    }
    bool opened = false;
};

std::string Source(const std::string& name, const char* rate, const char* channels)
{
    return MakeFixture(name,
                       std::string("sox -R -n -r ") + rate + " -c " + channels +
                           " -b 16 %o synth 1.3 sine 300:3000 sine 440 remix - vol 0.4");
}

// Stereo whose channels differ for its first 5 ms, then agree: a
// joint-stereo encoder codes the first audio frame L/R and the rest M/S, so
// the mode extension changes between the first frames.
std::string BurstSource()
{
    return MakeFixture("src-burst.wav",
                       "sox -R -n -r 44100 -c 2 -b 16 %o synth 0.005 whitenoise pinknoise vol 0.5 "
                       ": synth 0.6 sine 440 sine 440 vol 0.5");
}

struct Mp3Case {
    const char* name;
    const char* rate;
    const char* channels;
    const char* lameArgs;  // NULL: made by ffmpeg with ffmpegArgs
    bool gapless;          // LAME-format tag: delay and padding are removed
    const char* description;
    bool burst = false;  // from BurstSource()
    const char* ffmpegArgs = "-c:a mp2 -b:a 192k";
};

const Mp3Case kCases[] = {
    {"cbr44.mp3", "44100", "2", "-b 128", true, "MPEG 1 LAYER III JOINT STEREO"},
    {"vbr44.mp3", "44100", "2", "-V 4", true, "MPEG 1 LAYER III JOINT STEREO"},
    {"cbr44-crc.mp3", "44100", "2", "-p -b 160", true, "MPEG 1 LAYER III JOINT STEREO"},  // CRC-protected frames
    {"cbr44-notag.mp3", "44100", "2", "-t -b 128", false, "MPEG 1 LAYER III JOINT STEREO"},
    {"cbr48-notag-mono.mp3", "48000", "1", "-t -b 64", false, "MPEG 1 LAYER III MONO"},
    {"lsf22-mono.mp3", "22050", "1", "-b 64", true, "MPEG 2 LAYER III MONO"},
    {"lsf24-vbr.mp3", "24000", "2", "-V 6", true, "MPEG 2 LAYER III JOINT STEREO"},
    {"mpeg25-11.mp3", "11025", "1", "-b 32", true, "MPEG 2.5 LAYER III MONO"},
    {"mpeg25-8-notag.mp3", "8000", "2", "-t -b 24", false, "MPEG 2.5 LAYER III JOINT STEREO"},
    {"layer2.mp2", "44100", "2", nullptr, false, "MPEG 1 LAYER II STEREO"},  // made by ffmpeg
    // The mode extension of the first frames differs: the Info/Xing frame
    // (or, without one, the first audio frame) is the first frame all the same.
    {"burst-cbr.mp3", "44100", "2", "-b 128", true, "MPEG 1 LAYER III JOINT STEREO", true},
    {"burst-vbr.mp3", "44100", "2", "-V 2", true, "MPEG 1 LAYER III JOINT STEREO", true},
    {"burst-abr.mp3", "44100", "2", "--abr 128", true, "MPEG 1 LAYER III JOINT STEREO", true},
    {"burst-cbr-notag.mp3", "44100", "2", "-t -b 128", false, "MPEG 1 LAYER III JOINT STEREO", true},
    {"burst-vbr-notag.mp3", "44100", "2", "-t -V 2", false, "MPEG 1 LAYER III JOINT STEREO", true},
    {"burst-stereo.mp3", "44100", "2", "-m s -b 128", true, "MPEG 1 LAYER III STEREO", true},
    // ffmpeg's writer: a plain-stereo Info frame with a LAME-format tag
    // signed "Lavc...", before joint-stereo audio.
    {"burst-ffmpeg.mp3", "44100", "2", nullptr, true, "MPEG 1 LAYER III STEREO", true, "-c:a libmp3lame -b:a 128k"},
    {"burst-ffmpeg-vbr.mp3", "44100", "2", nullptr, true, "MPEG 1 LAYER III STEREO", true, "-c:a libmp3lame -q:a 2"},
    // the same tag before plain-stereo audio: only the encoder's name is new
    {"ffmpeg-stereo.mp3", "44100", "2", nullptr, true, "MPEG 1 LAYER III STEREO", false,
     "-c:a libmp3lame -b:a 128k -joint_stereo 0"},
    // ffmpeg checksums that tag over the frame's first 190 bytes whatever
    // the mode, where LAME stops before the checksum field (175 or 167
    // bytes into the frame in these modes).
    {"ffmpeg-mono44.mp3", "44100", "1", nullptr, true, "MPEG 1 LAYER III MONO", false, "-c:a libmp3lame -b:a 64k"},
    {"ffmpeg-lsf22.mp3", "22050", "2", nullptr, true, "MPEG 2 LAYER III STEREO", false, "-c:a libmp3lame -b:a 64k"},
    {"ffmpeg-mono11.mp3", "11025", "1", nullptr, true, "MPEG 2.5 LAYER III MONO", false, "-c:a libmp3lame -b:a 32k"},
};

std::string SourceOf(const Mp3Case& c)
{
    return c.burst ? BurstSource()
                   : Source(std::string("src-") + c.rate + "-" + c.channels + ".wav", c.rate, c.channels);
}

std::string MakeMp3(const Mp3Case& c)
{
    std::string wav = SourceOf(c);
    if (!c.lameArgs)
        return MakeFixture(c.name, "ffmpeg -nostdin -v error -i '" + wav + "' " + c.ffmpegArgs + " %o");
    return MakeFixture(c.name, std::string("lame --quiet ") + c.lameArgs + " '" + wav + "' %o");
}

// Largest difference between our samples and ffmpeg's, ours starting at
// ffmpeg's sample `offset` (ffmpeg gives mono sources one channel).
int MaxDifference(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& ref, int channels,
                  size_t offset)
{
    int worst = 0;
    size_t frames = std::min(ours.size() / 2, ref.size() / channels - offset);
    for (size_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            worst =
                std::max(worst, std::abs(ours[i * 2 + ch] - ref[(i + offset) * channels + std::min(ch, channels - 1)]));
    return worst;
}

}  // namespace

// Lengths equal what ffmpeg decodes from the same file; with a LAME tag the
// encoder delay and padding are removed and exactly the length is handed
// out; the samples line up with ffmpeg's.
TEST(Mp3Decoder, LengthsAndSamplesMatchFfmpeg)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path = MakeMp3(c);
        ASSERT_FALSE(path.empty());
        for (int scan : {0, 1}) {
            SCOPED_TRACE(scan);
            OpenMp3 mp3(ReadFile(path), scan);
            ASSERT_TRUE(mp3.opened);
            StreamFormat* f = mp3.decoder->GetFormat();
            int channels = 0;
            auto ref = FfmpegDecode(path, &channels);
            ASSERT_GT(channels, 0);
            EXPECT_EQ(ref.size() / channels, f->nLength);
            // gapless: the source's length (its 44-byte header aside)
            if (c.gapless) {
                EXPECT_EQ((ReadFile(SourceOf(c)).size() - 44) / 2 / std::stoul(c.channels), f->nLength);
            }
            EXPECT_EQ(std::stoul(c.rate), f->nSamplesPerSec);
            EXPECT_EQ(std::stoul(c.channels), f->nChannels);
            EXPECT_STREQ(c.description, f->pchDescription);
            auto ours = DecodeAll(*mp3.decoder, 1000);
            // Exactly the reported length is handed out, tag or not, and
            // the first sample is ffmpeg's first.
            EXPECT_EQ(f->nLength, ours.size() / 2);
            EXPECT_LE(MaxDifference(ours, ref, channels, 0), 8);
        }
    }
}

TEST(Mp3Decoder, SeekThenDecodeEqualsDecodeAndSkip)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path = MakeMp3(c);
        OpenMp3 mp3(ReadFile(path), 0, 1);
        ASSERT_TRUE(mp3.opened);
        auto full = DecodeAll(*mp3.decoder, 4096);
        std::uint32_t length = static_cast<std::uint32_t>(full.size() / 2);
        std::vector<std::uint32_t> targets = {0, 1, 575, 1152, length - 1};
        for (std::uint32_t s = 1000; s < length; s += 1999)
            targets.push_back(s);
        for (std::uint32_t s : targets) {
            SCOPED_TRACE(s);
            ASSERT_EQ(1, mp3.decoder->SeekSample(s));
            std::vector<DecodeRequest> requests;
            auto tail = DecodeAll(*mp3.decoder, 777, nullptr, &requests);
            ASSERT_EQ(full.size() - s * 2, tail.size());
            EXPECT_TRUE(std::equal(tail.begin(), tail.end(), full.begin() + s * 2));
            EXPECT_EQ(s, requests.front().nStartPos);
        }
        // backwards from a seek, in any chunk size: the forward samples reversed
        const std::uint32_t from = length * 3 / 4;
        ASSERT_EQ(1, mp3.decoder->SeekSample(from));
        ASSERT_EQ(1, mp3.decoder->SetReverse(1));
        std::vector<DecodeRequest> requests;
        int last = 0;
        auto backward = DecodeAll(*mp3.decoder, 1000, &last, &requests);
        EXPECT_EQ(DECODER_END_OF_STREAM, last);
        ASSERT_EQ(from * 2, backward.size());
        std::uint32_t pos = from;
        for (const auto& r : requests) {
            ASSERT_EQ(pos, r.nStartPos);
            ASSERT_EQ(pos - r.nFrames, r.nEndPos);
            pos = r.nEndPos;
        }
        EXPECT_EQ(0u, pos);
        for (std::uint32_t i = 0; i < from; ++i) {
            ASSERT_EQ(full[i * 2], backward[(from - 1 - i) * 2]) << i;
            ASSERT_EQ(full[i * 2 + 1], backward[(from - 1 - i) * 2 + 1]) << i;
        }
        ASSERT_EQ(1, mp3.decoder->SetReverse(0));
    }
}

TEST(Mp3Decoder, SeekWithoutIndexIsApproximate)
{
    OpenMp3 mp3(ReadFile(MakeMp3(kCases[1])));  // VBR: seeks by the Xing table
    ASSERT_TRUE(mp3.opened);
    std::uint32_t length = mp3.decoder->GetFormat()->nLength;
    ASSERT_EQ(1, mp3.decoder->SeekSample(length / 2));
    auto tail = DecodeAll(*mp3.decoder, 1152);
    EXPECT_NEAR(double(length - length / 2), double(tail.size() / 2), 4 * 1152.0);
    EXPECT_EQ(0, mp3.decoder->SeekSample(length));
    EXPECT_EQ(std::u16string(u"Mp3Decoder: Seek position is out of bounds."), mp3.decoder->GetErrorText());
}

// Tags around the stream change nothing; a first frame that disagrees with
// the next one is passed over.
TEST(Mp3Decoder, SkipsTagsAndStrayFrames)
{
    std::string path = MakeMp3(kCases[2]);
    auto plain = ReadFile(path);
    OpenMp3 reference(plain);
    ASSERT_TRUE(reference.opened);
    auto expected = DecodeAll(*reference.decoder, 1152);

    std::vector<std::uint8_t> id3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    id3.resize(30, 0);
    std::vector<std::uint8_t> v1(128, ' ');
    v1[0] = 'T', v1[1] = 'A', v1[2] = 'G';
    std::string other = MakeFixture(
        "one48.mp3", "sox -R -n -r 48000 -c 2 -b 16 -t wav - synth 0.05 sine 1000 | lame --quiet -t -b 128 - %o");
    auto stray = ReadFile(other);
    ASSERT_GE(stray.size(), 384u);
    stray.resize(384);  // one 48 kHz frame

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"id3v2 then frame", id3});
    cases.back().bytes.insert(cases.back().bytes.end(), plain.begin(), plain.end());
    cases.push_back({"id3v2 then padding", id3});
    cases.back().bytes.insert(cases.back().bytes.end(), 50, 0);
    cases.back().bytes.insert(cases.back().bytes.end(), plain.begin(), plain.end());
    cases.push_back({"id3v1 at the end", plain});
    cases.back().bytes.insert(cases.back().bytes.end(), v1.begin(), v1.end());
    cases.push_back({"a 48 kHz frame first", stray});
    cases.back().bytes.insert(cases.back().bytes.end(), plain.begin(), plain.end());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenMp3 mp3(c.bytes);
        ASSERT_TRUE(mp3.opened);
        EXPECT_EQ(44100u, mp3.decoder->GetFormat()->nSamplesPerSec);
        EXPECT_EQ(reference.decoder->GetFormat()->nLength, mp3.decoder->GetFormat()->nLength);
        EXPECT_EQ(expected, DecodeAll(*mp3.decoder, 1152));
    }
}

TEST(Mp3Decoder, RefusesWhatIsNotMpeg)
{
    const std::vector<std::uint8_t> cases[] = {
        {1, 2, 3},
        std::vector<std::uint8_t>(5000, 0),
        std::vector<std::uint8_t>(5000, 0xFF),
        {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0, 0xFF, 0xFB},
    };
    for (const auto& bytes : cases) {
        OpenMp3 mp3(bytes);
        EXPECT_FALSE(mp3.opened);
        EXPECT_EQ(std::u16string(u"Mp3Decoder: This is not valid mp3 stream."), mp3.decoder->GetErrorText());
        EXPECT_EQ(0u, mp3.decoder->GetFormat()->nLength);
    }
    OpenMp3 mp3(ReadFile(MakeMp3(kCases[0])));
    ASSERT_TRUE(mp3.opened);
    EXPECT_EQ(nullptr, mp3.decoder->ReadTags(3, 0, 0, 0, 0));
    EXPECT_EQ(std::u16string(u"Mp3Decoder: Invalid ID3 version parameter."), mp3.decoder->GetErrorText());
    EXPECT_EQ(128000u, mp3.decoder->GetBitrate(1));
}

// A live stream fed block by block decodes to the same samples as the
// complete file (the end padding included: a live stream cannot know where
// its end lies).
TEST(Mp3Decoder, LiveStreamDecodesAsDataArrives)
{
    for (const Mp3Case* c : {&kCases[1], &kCases[4]}) {
        SCOPED_TRACE(c->name);
        auto bytes = ReadFile(MakeMp3(*c));
        OpenMp3 complete(bytes);
        ASSERT_TRUE(complete.opened);
        auto expected = DecodeAll(*complete.decoder, 1000);

        LiveOpened live(bytes, sfMp3, 4096);  // copy mode: blocks are freed as they are used up
        ASSERT_EQ(1, live.result);
        WAudioDecoder* d = live.decoder.get();
        EXPECT_EQ(complete.decoder->GetFormat()->nSamplesPerSec, d->GetFormat()->nSamplesPerSec);
        EXPECT_EQ(0, d->SeekSample(0));
        EXPECT_EQ(std::u16string(u"Mp3Decoder: Seek is not supported on managed stream."), d->GetErrorText());
        EXPECT_EQ(0, d->SetReverse(1));
        EXPECT_EQ(std::u16string(u"Mp3Decoder: Reverse mod is not supported on managed stream."), d->GetErrorText());

        std::vector<std::int16_t> got, buffer(2 * 1000);
        int needData = 0;
        std::uint32_t consumed = 0;
        const auto onResult = [&](const DecodeRequest& r, int result) {
            consumed += r.nBlocksConsumed;
            if (result == DECODER_NEED_DATA) {
                ++needData;
                EXPECT_EQ(0u, r.nFrames);
            } else if (result == DECODER_OK) {
                EXPECT_EQ(got.size() / 2, r.nStartPos);
                got.insert(got.end(), buffer.begin(), buffer.begin() + r.nFrames * 2);
            }
            return true;
        };
        EXPECT_EQ(DECODER_END_OF_STREAM,
                  testsupport::DecodeLive(*d, live.input, buffer.data(), 1000, 700, onResult, 100000));
        EXPECT_GT(needData, 3);
        EXPECT_GT(consumed, 3u);
        ASSERT_GE(got.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()));
        EXPECT_TRUE(d->ReadTags(2, 0, 0, 0, 0) == nullptr);  // no ID3v2 here; the call reads our copy
    }
}

namespace {

// Decodes `bytes` as a live stream whose first piece holds `firstPiece`
// bytes and whose second, queued when the decoder asks for data, the rest.
std::vector<std::int16_t> DecodeLiveInTwoPieces(const std::vector<std::uint8_t>& bytes, std::size_t firstPiece)
{
    LiveOpened live(bytes, sfMp3, firstPiece, 0);
    if (live.result != 1) {
        ADD_FAILURE() << "the live stream does not open";
        return {};
    }
    return PlayInPieces(live, 1000, bytes.size());
}

// Frames of the untagged 128 kbit/s CBR fixture, and the offset where frame
// `n` ends.
struct CleanCbr {
    std::vector<std::uint8_t> bytes = ReadFile(MakeMp3(kCases[3]));
    std::size_t EndOf(std::size_t n) const
    {
        std::size_t at = 0;
        for (std::size_t i = 0; i <= n; ++i)
            at += 144 * 128000 / 44100 + ((bytes[at + 2] >> 1) & 1);
        return at;
    }
};

}  // namespace

// Damage between two frames makes libmad search for the next one; when a
// live stream's data run out in the middle of that search, the search goes
// on in the new data as it would in one buffer. Here the search stops on a
// lone copy of a frame header (no header follows its frame): in one buffer
// libmad passes over it, and so must the live stream, rather than take it
// for a frame and lose the real frame after it.
TEST(Mp3Decoder, ALiveStreamGoesOnSearchingAcrossItsPieces)
{
    const CleanCbr clean;
    const std::size_t third = clean.EndOf(1);
    const auto from = [&](std::size_t at) { return clean.bytes.begin() + static_cast<std::ptrdiff_t>(at); };
    std::vector<std::uint8_t> bytes(clean.bytes.begin(), from(third));
    bytes.insert(bytes.end(), 20, 0x55);
    const std::size_t lone = bytes.size();
    bytes.insert(bytes.end(), clean.bytes.begin(), from(4));
    bytes.insert(bytes.end(), 30, 0);
    bytes.insert(bytes.end(), from(third), clean.bytes.end());

    OpenMp3 whole(bytes);
    ASSERT_TRUE(whole.opened);
    const auto expected = DecodeAll(*whole.decoder, 1000);
    // The first piece ends 8 bytes past the lone header: libmad's search
    // stops there for want of the data behind its frame.
    const auto got = DecodeLiveInTwoPieces(bytes, lone + 8);
    EXPECT_EQ(expected.size(), got.size());
    EXPECT_TRUE(expected == got);
}

// A frame in sync is taken without looking at what follows it; a frame cut
// by the end of a live stream's piece is the same frame when the rest comes.
// Here what follows the cut frame is no frame header: damage before the next
// frame, or the ID3v1 tag after the last one. The live stream decodes the
// cut frame as the complete stream does, rather than search again from its
// start and pass over it for want of a header behind it.
TEST(Mp3Decoder, ALiveStreamKeepsAFrameCutBetweenItsPieces)
{
    const CleanCbr clean;
    const auto from = [&](std::size_t at) { return clean.bytes.begin() + static_cast<std::ptrdiff_t>(at); };
    const std::size_t fourth = clean.EndOf(2);
    std::vector<std::uint8_t> damaged(clean.bytes.begin(), from(fourth));
    damaged.insert(damaged.end(), 20, 0x55);
    damaged.insert(damaged.end(), from(fourth), clean.bytes.end());

    std::vector<std::uint8_t> tagged = clean.bytes;
    std::vector<std::uint8_t> id3v1(128, 0);
    std::memcpy(id3v1.data(), "TAGCut frame", 12);
    id3v1[127] = 0xFF;  // no genre
    tagged.insert(tagged.end(), id3v1.begin(), id3v1.end());

    struct Case {
        const char* name;
        const std::vector<std::uint8_t>& bytes;
        std::size_t cut;  // inside the frame before what is not a header
    };
    const Case cases[] = {
        {"damage after the third frame", damaged, clean.EndOf(1) + 200},
        {"ID3v1 tag after the last frame", tagged, clean.bytes.size() - 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenMp3 whole(c.bytes);
        ASSERT_TRUE(whole.opened);
        const auto expected = DecodeAll(*whole.decoder, 1000);
        const auto got = DecodeLiveInTwoPieces(c.bytes, c.cut);
        EXPECT_EQ(expected.size(), got.size());
        EXPECT_TRUE(expected == got);
    }
}

// A free-format frame carries no length: libmad measures it by looking for
// the next header in the bytes it holds. The last frame of a complete stream,
// with no header behind it, is taken in sync at the rate the stream has
// shown (as long as mpg123 says; ffmpeg decodes no free format). A live
// stream that meets such a frame while searching (after damage), with the
// next header not yet in, measures it again once the data are there, as a
// complete stream does, rather than pass over it.
TEST(Mp3Decoder, ALiveStreamMeasuresAFreeFormatFrameOnceItsDataAreIn)
{
    const std::string path = MakeFixture(
        "free128.mp3", "lame --quiet --freeformat -b 128 '" + Source("src-44100-2.wav", "44100", "2") + "' %o");
    const auto free = ReadFile(path);
    {
        OpenMp3 complete(free);
        ASSERT_TRUE(complete.opened);
        const auto reference = ReadFile(MakeFixture("free128-mpg123.raw", "mpg123 -q -s '" + path + "' > %o"));
        EXPECT_EQ(reference.size() / 2, DecodeAll(*complete.decoder, 1000).size());
    }
    std::vector<std::size_t> frames;  // MPEG-1 layer III headers of bitrate index 0
    for (std::size_t i = 0; i + 2 < free.size() && frames.size() < 6; ++i)
        if (free[i] == 0xFF && free[i + 1] == 0xFB && (free[i + 2] >> 4) == 0)
            frames.push_back(i);
    ASSERT_EQ(6u, frames.size());
    const auto from = [&](std::size_t at) { return free.begin() + static_cast<std::ptrdiff_t>(at); };
    std::vector<std::uint8_t> bytes(free.begin(), from(frames[4]));
    bytes.insert(bytes.end(), 20, 0x55);
    bytes.insert(bytes.end(), from(frames[4]), free.end());

    OpenMp3 whole(bytes);
    ASSERT_TRUE(whole.opened);
    const auto expected = DecodeAll(*whole.decoder, 1000);
    // The first piece ends 4 bytes into the header after the frame that the
    // search finds behind the damage.
    const auto got = DecodeLiveInTwoPieces(bytes, frames[5] + 20 + 4);
    EXPECT_EQ(expected.size(), got.size());
    EXPECT_TRUE(expected == got);
}

// The bytes put behind the end of the input, so that libmad takes the last
// frame, are never part of a frame: here the input ends in what would be a
// free-format layer I header measured against them (with the 0xFF before
// them), a complete stream or a live one.
TEST(Mp3Decoder, TheEndOfTheInputMakesNoFrame)
{
    const CleanCbr clean;
    OpenMp3 reference(clean.bytes);
    ASSERT_TRUE(reference.opened);
    const std::size_t samples = DecodeAll(*reference.decoder, 1000).size();

    std::vector<std::uint8_t> bytes = clean.bytes;
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF});
    OpenMp3 whole(bytes);
    ASSERT_TRUE(whole.opened);
    EXPECT_EQ(samples, DecodeAll(*whole.decoder, 1000).size());
    EXPECT_EQ(samples, DecodeLiveInTwoPieces(bytes, bytes.size() - 100).size());
}

// A VBRI header (written over the first frame of an untagged file) makes
// that frame the tag frame and gives the encoder delay: 576 here.
TEST(Mp3Decoder, VbriHeaderGivesDelay)
{
    auto plain = ReadFile(MakeMp3(kCases[3]));  // 48 kHz CBR, no tag
    OpenMp3 reference(plain);
    ASSERT_TRUE(reference.opened);
    auto expected = DecodeAll(*reference.decoder, 1152);

    auto bytes = plain;
    std::vector<std::uint8_t> vbri;
    PutText(vbri, "VBRI");
    vbri.insert(vbri.end(), {0, 1, 0x06, 0xC0, 0, 75});  // version 1, delay 1728, quality
    Put32BE(vbri, static_cast<std::uint32_t>(bytes.size()));
    Put32BE(vbri, 60);
    std::copy(vbri.begin(), vbri.end(), bytes.begin() + 36);
    OpenMp3 mp3(bytes);
    ASSERT_TRUE(mp3.opened);
    // The untagged reference hands out every decoded sample; with the
    // VBRI delay the tag frame, the delay and libmad's own 529 lead.
    const std::uint32_t spf = 1152, delay = 1728 - spf, lead = delay + spf + 529;
    EXPECT_EQ(reference.decoder->GetFormat()->nLength - lead, mp3.decoder->GetFormat()->nLength);
    auto got = DecodeAll(*mp3.decoder, 1152);
    ASSERT_EQ(expected.size() / 2 - lead, got.size() / 2);
    // the overwritten frame may feed its damaged bytes to the next frames'
    // reservoir: compare from the fourth frame on
    const size_t from = 3 * spf;
    EXPECT_TRUE(std::equal(got.begin() + from * 2, got.end(), expected.begin() + (from + lead) * 2));
}

// A Xing/Info frame count that the file's bytes cannot hold (a short file
// claiming hours) is not trusted: the length comes from the data and is
// what is handed out.
TEST(Mp3Decoder, ImplausibleXingFrameCountFallsBackToTheData)
{
    const auto original = ReadFile(MakeMp3(kCases[1]));  // VBR: a Xing frame with a count
    OpenMp3 reference(original);
    ASSERT_TRUE(reference.opened);
    const std::uint32_t trueLength = reference.decoder->GetFormat()->nLength;
    // The count follows the magic and the flags word (bit 0: frames present).
    auto at = std::search(original.begin(), original.end(), std::begin("Xing"), std::begin("Xing") + 4);
    ASSERT_NE(at, original.end());
    const std::size_t count = static_cast<std::size_t>(at - original.begin()) + 8;
    ASSERT_TRUE(original[count - 1] & 1);
    const struct {
        std::uint32_t frames;
        std::size_t keep;  // bytes kept of the file (0: all)
        bool trusted;
    } cases[] = {
        {4200000, 1536, false},  // 1.5 KB claiming some 30 hours
        {4200000, 0, false},
        {0xFFFFFFFFu, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        auto bytes = original;
        for (int i = 0; i < 4; ++i)
            bytes[count + i] = static_cast<std::uint8_t>(c.frames >> (24 - 8 * i));
        if (c.keep)
            bytes.resize(c.keep);
        OpenMp3 mp3(bytes);
        ASSERT_TRUE(mp3.opened);
        const std::uint32_t length = mp3.decoder->GetFormat()->nLength;
        // (The patched count also breaks the LAME tag's checksum, so the
        // encoder delay and padding are no longer trimmed.)
        if (!c.keep) {
            EXPECT_NEAR(double(length), double(trueLength), 3000.0);
        }
        EXPECT_LT(length, 44100u * 10);
        const auto got = DecodeAll(*mp3.decoder, 1152);
        EXPECT_EQ(got.size() / 2, length);
    }
}

namespace {

// Two CBR files joined with `cat`, as audiobook parts and radio captures
// are: 6 s at 128 kbit/s, then 6 s at 32 kbit/s (more than the 200 frames
// the quick check reads, all at the first part's rate). The first part with
// or without its LAME Info frame.
std::string JoinedParts(bool tagged)
{
    const std::string wav =
        MakeFixture("src-6s.wav", "sox -R -n -r 44100 -c 2 -b 16 %o synth 6 sine 300:3000 sine 440 vol 0.4");
    const std::string first =
        MakeFixture(tagged ? "part1-tag.mp3" : "part1.mp3",
                    std::string("lame --quiet ") + (tagged ? "" : "-t ") + "-b 128 '" + wav + "' %o");
    const std::string second = MakeFixture("part2.mp3", "lame --quiet -t -b 32 --resample 44.1 '" + wav + "' %o");
    return MakeFixture(tagged ? "joined-tag.mp3" : "joined.mp3", "cat '" + first + "' '" + second + "' > %o");
}

}  // namespace

// A complete stream plays every frame it holds: neither the length estimated
// from the first part's bitrate nor the first part's tag count ends it. The
// tag's count yields to the frames (its byte count ends where frames go on),
// so the length is theirs; without a tag the estimate yields to the frames
// once the decoding has passed it.
TEST(Mp3Decoder, JoinedPartsPlayEveryFrame)
{
    for (bool tagged : {false, true}) {
        SCOPED_TRACE(tagged ? "first part tagged" : "no tag");
        const std::string path = JoinedParts(tagged);
        const auto bytes = ReadFile(path);
        int channels = 0;
        const auto ref = FfmpegDecode(path, &channels);
        ASSERT_EQ(2, channels);
        for (int scan : {0, 1}) {
            SCOPED_TRACE(scan);
            OpenMp3 mp3(bytes, scan);
            ASSERT_TRUE(mp3.opened);
            const auto ours = DecodeAll(*mp3.decoder, 1000);
            // ffmpeg plays the first part's padding too; one part's gapless
            // frames are the most the two may differ by
            EXPECT_NEAR(double(ref.size() / 2), double(ours.size() / 2), 2 * 1152.0);
            EXPECT_LE(MaxDifference(ours, ref, 2, 0), 8);
            EXPECT_EQ(ours.size() / 2, mp3.decoder->GetFormat()->nLength);
        }
        // a live stream plays them all too
        EXPECT_TRUE(DecodeAll(*OpenMp3(bytes).decoder, 1000) == DecodeLiveInTwoPieces(bytes, 4096));
    }
}

// A last frame cut short by the end of the file decodes from what is there,
// the missing bytes as zeros, to its full length, as ffmpeg decodes it: a
// tagged stream delivers the length its count reports. So does a live one.
TEST(Mp3Decoder, ACutLastFrameStillPlaysWhole)
{
    const struct {
        const Mp3Case& mp3;
        std::size_t cut;  // bytes taken off the end
    } cases[] = {
        {kCases[0], 1},
        {kCases[0], 300},
        {kCases[5], 100},
        {kCases[3], 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mp3.name);
        SCOPED_TRACE(c.cut);
        const std::string path = MakeFixture("cut" + std::to_string(c.cut) + "-" + c.mp3.name,
                                             "head -c -" + std::to_string(c.cut) + " '" + MakeMp3(c.mp3) + "' > %o");
        const auto bytes = ReadFile(path);
        int channels = 0;
        const auto ref = FfmpegDecode(path, &channels);
        ASSERT_GT(channels, 0);
        OpenMp3 mp3(bytes);
        ASSERT_TRUE(mp3.opened);
        const auto ours = DecodeAll(*mp3.decoder, 1000);
        EXPECT_EQ(ref.size() / channels, ours.size() / 2);
        if (c.mp3.gapless) {
            EXPECT_EQ(mp3.decoder->GetFormat()->nLength, ours.size() / 2);
        }
        EXPECT_TRUE(ours == DecodeLiveInTwoPieces(bytes, bytes.size() / 2));
    }
}

// Near the end of the input, a header met while searching whose frame would
// run past the end (here after damage: a layer II header of 1880 bytes in
// front of the last frames) is no frame: the search passes over it and the
// frames behind it play, in one block or live.
TEST(Mp3Decoder, AHeaderRunningPastTheEndHidesNoFrames)
{
    const CleanCbr clean;
    OpenMp3 reference(clean.bytes);
    ASSERT_TRUE(reference.opened);
    const std::size_t samples = DecodeAll(*reference.decoder, 1000).size();

    const std::size_t frames = clean.bytes.size() / 417;
    const std::size_t at = clean.EndOf(frames - 4);
    ASSERT_LT(clean.bytes.size() - at, 1880u - 100);
    std::vector<std::uint8_t> bytes(clean.bytes.begin(), clean.bytes.begin() + static_cast<std::ptrdiff_t>(at));
    bytes.insert(bytes.end(), 20, 0x55);
    bytes.insert(bytes.end(), {0xFF, 0xE4, 0xD2, 0x65});  // MPEG-2.5 layer II, 144 kbit/s
    bytes.insert(bytes.end(), clean.bytes.begin() + static_cast<std::ptrdiff_t>(at), clean.bytes.end());
    OpenMp3 whole(bytes);
    ASSERT_TRUE(whole.opened);
    const auto got = DecodeAll(*whole.decoder, 1000);
    EXPECT_EQ(samples, got.size());
    EXPECT_TRUE(got == DecodeLiveInTwoPieces(bytes, bytes.size() / 2));
}

// An ID3v2 tag is skipped by the size it gives when a frame header follows
// it and the audio goes on for more than 24 bytes behind it. A live stream's
// first block must hold its headers: one that ends before it can tell as the
// whole stream would (more than 152 bytes behind the tag, for the 128 an
// ID3v1 tag may take at the end) is refused, rather than searched for frames
// inside the tag. Here the tag holds the frames of a 48 kHz stream, which a
// search from its start would take; the second block holds the tag and the
// header behind it, but not enough to decide.
TEST(Mp3Decoder, ALiveStreamDecidesOnItsId3v2TagOnlyWhenItsFirstBlockHoldsIt)
{
    const CleanCbr clean;
    const auto other = ReadFile(MakeFixture(
        "one48-long.mp3", "sox -R -n -r 48000 -c 2 -b 16 -t wav - synth 0.2 sine 1000 | lame --quiet -t -b 128 - %o"));
    std::vector<std::uint8_t> bytes = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.end(), other.begin(), other.begin() + 3000);
    const std::uint32_t tagSize = 3000;
    for (int i = 0; i < 4; ++i)
        bytes[6 + i] = static_cast<std::uint8_t>((tagSize >> (7 * (3 - i))) & 0x7F);
    const std::size_t audio = bytes.size();
    bytes.insert(bytes.end(), clean.bytes.begin(), clean.bytes.end());

    OpenMp3 plain(clean.bytes);
    ASSERT_TRUE(plain.opened);
    const auto expected = DecodeAll(*plain.decoder, 1000);
    OpenMp3 whole(bytes);
    ASSERT_TRUE(whole.opened);
    EXPECT_EQ(44100u, whole.decoder->GetFormat()->nSamplesPerSec);
    EXPECT_TRUE(expected == DecodeAll(*whole.decoder, 1000));

    struct Case {
        std::size_t firstBlock;
        bool opens;
    };
    const Case cases[] = {{2000, false}, {audio + 4, false}, {audio + 153 + 1500, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstBlock);
        LiveOpened live(bytes, sfMp3, c.firstBlock, 0);
        EXPECT_EQ(c.opens ? 1 : 0, live.result);
        if (!c.opens) {
            EXPECT_EQ(std::u16string(u"Mp3Decoder: This is not valid mp3 stream."), Text(live.decoder->GetErrorText()));
            continue;
        }
        EXPECT_EQ(44100u, live.decoder->GetFormat()->nSamplesPerSec);
        EXPECT_TRUE(expected == PlayInPieces(live, 1000, bytes.size()));
    }
}

// Zeros behind the frames a Xing header counts (a preallocated or
// half-downloaded file) are no frames: the open looks behind the count only
// as far as a frame reaches, and the stream plays as it does without them,
// whole and live. Frames right behind the count still make it yield (see
// JoinedPartsPlayEveryFrame).
TEST(Mp3Decoder, ZerosBehindTheTagsCountChangeNothing)
{
    const auto plain = ReadFile(MakeMp3(kCases[1]));  // VBR: a Xing frame with a count
    OpenMp3 reference(plain);
    ASSERT_TRUE(reference.opened);
    const auto expected = DecodeAll(*reference.decoder, 1000);
    for (std::size_t zeros : {std::size_t(1), std::size_t(3000), std::size_t(200000)}) {
        SCOPED_TRACE(zeros);
        auto bytes = plain;
        bytes.insert(bytes.end(), zeros, 0);
        OpenMp3 mp3(bytes);
        ASSERT_TRUE(mp3.opened);
        EXPECT_EQ(reference.decoder->GetFormat()->nLength, mp3.decoder->GetFormat()->nLength);
        EXPECT_TRUE(expected == DecodeAll(*mp3.decoder, 1000));
        EXPECT_TRUE(expected == DecodeLiveInTwoPieces(bytes, bytes.size() / 2));
    }
}
