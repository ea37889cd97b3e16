// AAC (ADTS) and AC-3 beyond the format table: tags and garbage around the
// frames, broken headers, multi-channel down-mixing.
#include "tests/audio/AudioTestSupport.h"

#include "audio/WBlockQueue.h"
#include "audio/decoders/WAudioDecoder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace audiotest;

namespace {

// The same bytes played as a live stream queued in one block; empty when it
// does not open.
std::vector<std::int16_t> PlayLive(const std::vector<std::uint8_t>& bytes, std::uint32_t format)
{
    WBlockQueue queue;
    queue.Reset(0);
    queue.PushBack(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    DecoderPtr live(CreateDecoder(format));
    live->Initialize(0, 0, 0, 0);
    if (!live->OpenStream(&queue, 1, 0, 0))
        return {};
    return DecodeAll(*live);
}

std::string Source(const char* channels = "2", double seconds = 0.8)
{
    return MakeFixture(std::string("aa-src-") + channels + "-" + std::to_string(seconds) + ".wav",
                       std::string("sox -R -n -r 44100 -c ") + channels + " -b 16 %o synth " + std::to_string(seconds) +
                           " sine 250:2500 vol 0.5");
}

std::string Aac(const std::string& name, const std::string& extra = "", const char* channels = "2",
                double seconds = 0.8)
{
    return MakeFixture(name,
                       "ffmpeg -nostdin -v error -i '" + Source(channels, seconds) + "' -c:a aac -aac_pns 0 " + extra +
                           " -f adts %o");
}

std::string Ac3(const std::string& name, const std::string& input, const std::string& extra = "")
{
    return MakeFixture(name, "ffmpeg -nostdin -v error -i '" + input + "' -c:a ac3 " + extra + " %o");
}

TEST(AacDecoder, Id3v2TagIsSkippedAndRead)
{
    const std::string plain = Aac("plain.aac");
    const std::string tagged =
        MakeFixture("tagged.aac",
                    "ffmpeg -nostdin -v error -i '" + plain +
                        "' -c copy -f adts -write_id3v2 1 -metadata title=Theme %o || "
                        "{ printf 'ID3\\003\\000\\000\\000\\000\\007\\150' > %o; head -c 1000 /dev/zero >> %o; cat '" +
                        plain + "' >> %o; }");
    const auto bytes = ReadFile(tagged);
    ASSERT_EQ(0, std::memcmp(bytes.data(), "ID3", 3));
    Opened with(bytes, sfAacADTS), without(ReadFile(plain), sfAacADTS);
    ASSERT_EQ(1, with.result);
    ASSERT_EQ(1, without.result);
    EXPECT_EQ(without.decoder->GetFormat()->nLength, with.decoder->GetFormat()->nLength);
    EXPECT_EQ(DecodeAll(*without.decoder), DecodeAll(*with.decoder));
    EXPECT_NE(nullptr, with.decoder->ReadTags(2, 0, 0, 0, 0));
}

TEST(AacDecoder, RefusedStreams)
{
    auto adts = ReadFile(Aac("plain.aac"));
    ASSERT_GT(adts.size(), 100u);
    std::vector<std::uint8_t> adif = {'A', 'D', 'I', 'F'};
    adif.resize(400, 0x11);
    // a first header whose frame length is 0, then 3 (shorter than the header)
    auto zero = adts;
    zero[3] &= 0xFC;
    zero[4] = 0;
    zero[5] &= 0x1F;
    auto shorter = zero;
    shorter[4] = 0;
    shorter[5] = static_cast<std::uint8_t>((shorter[5] & 0x1F) | (3 << 5));
    for (const auto* bytes : {&adif, &zero, &shorter}) {
        Opened o(*bytes, sfAacADTS);
        EXPECT_EQ(0, o.result);
        EXPECT_EQ(u"AACDecoder: This is not valid AAC stream.", Text(o.decoder->GetErrorText()));
        EXPECT_EQ(0u, o.decoder->GetFormat()->nLength);
    }
}

TEST(AacDecoder, ShortFileAndMonoOnBothChannels)
{
    // 23 frames in the file: faad2 gives nothing for the first
    const std::string path = Aac("short-mono.aac", "-frames:a 23", "1", 1.0);
    Opened o(ReadFile(path), sfAacADTS);
    ASSERT_EQ(1, o.result);
    EXPECT_EQ(22u * 1024, o.decoder->GetFormat()->nLength);
    EXPECT_STREQ("AAC ADTS LC MPEG4 MONO", o.decoder->GetFormat()->pchDescription);
    const auto all = DecodeAll(*o.decoder, 3000);
    ASSERT_EQ(22u * 1024 * 2, all.size());
    for (size_t i = 0; i < all.size(); i += 2)
        ASSERT_EQ(all[i], all[i + 1]);
    EXPECT_GT(*std::max_element(all.begin(), all.end()), 4000);
}

TEST(AacDecoder, AWholeFilePlaysWhatTheSameBytesPlayLive)
{
    // The open's trial decode of the first frame must not stay in the codec
    // (its overlap, and the noise generator of perceptual noise substitution,
    // which a low bitrate uses): a complete stream starts from a fresh codec,
    // as a live one does.
    for (const char* channels : {"1", "2"}) {
        const auto bytes =
            ReadFile(Aac(std::string("live-pns-") + channels + ".aac", "-aac_pns 1 -b:a 32k", channels, 0.3));
        Opened whole(bytes, sfAacADTS);
        ASSERT_EQ(1, whole.result);
        const auto played = DecodeAll(*whole.decoder);
        ASSERT_EQ(whole.decoder->GetFormat()->nLength * 2, played.size()) << channels;
        EXPECT_TRUE(played == PlayLive(bytes, sfAacADTS)) << channels;
    }
}

// faad2 turns SBR on for good when a frame carries SBR data, even a frame
// that then fails, and decodes the frames after it at twice the rate and
// length: more than its output buffer held (a heap overflow). The fuzz
// finding's second frame is such a frame, behind a plain mono LC frame.
// Played forward (no seek), live, and in reverse after a seek, each stream
// plays on: the damaged frames give silence, and the last plain frame plays
// as it does in an undamaged stream.
TEST(AacDecoder, AFrameThatTurnsSbrOnForGoodDoesNotChangeTheFramesBehindIt)
{
    const auto finding =
        ReadFile(std::string(ZR5_SOURCE_DIR) + "/tests/fuzz/regressions/aac_decoder/aac_decoder-bad-free.bin");
    const auto frameLength = [&](std::size_t at) {
        return static_cast<std::size_t>(((finding[at + 3] & 3) << 11) | (finding[at + 4] << 3) |
                                        (finding[at + 5] >> 5));
    };
    const std::vector<std::uint8_t> plain(finding.begin(), finding.begin() + frameLength(0));
    const std::vector<std::uint8_t> sbr(finding.begin() + plain.size(),
                                        finding.begin() + plain.size() + frameLength(plain.size()));
    const auto join = [](std::initializer_list<const std::vector<std::uint8_t>*> frames) {
        std::vector<std::uint8_t> bytes;
        for (const auto* f : frames)
            bytes.insert(bytes.end(), f->begin(), f->end());
        return bytes;
    };
    constexpr std::size_t kFrame = 1024 * 2;  // samples of one output frame
    Opened undamaged(join({&plain, &plain}), sfAacADTS);
    ASSERT_EQ(1, undamaged.result);
    const auto expected = DecodeAll(*undamaged.decoder);
    ASSERT_EQ(kFrame, expected.size());
    ASSERT_NE(std::vector<std::int16_t>(kFrame), expected);

    const auto bytes = join({&plain, &sbr, &sbr, &plain, &plain, &plain});
    Opened whole(bytes, sfAacADTS);
    ASSERT_EQ(1, whole.result);
    ASSERT_EQ(5u * 1024, whole.decoder->GetFormat()->nLength);
    const auto forward = DecodeAll(*whole.decoder);
    ASSERT_EQ(5 * kFrame, forward.size());
    EXPECT_EQ(std::vector<std::int16_t>(4 * kFrame),
              std::vector<std::int16_t>(forward.begin(), forward.end() - kFrame));
    EXPECT_EQ(expected, std::vector<std::int16_t>(forward.end() - kFrame, forward.end()));

    EXPECT_EQ(expected, PlayLive(bytes, sfAacADTS));

    // the finding's own road: played through, then back from a seek
    Opened finding2(finding, sfAacADTS);
    ASSERT_EQ(1, finding2.result);
    DecodeAll(*finding2.decoder);
    const std::uint32_t length = finding2.decoder->GetFormat()->nLength;
    ASSERT_EQ(1, finding2.decoder->SeekSample(length - 1));
    ASSERT_EQ(1, finding2.decoder->SetReverse(1));
    EXPECT_EQ(2u * (length - 1), DecodeAll(*finding2.decoder).size());
}

TEST(AacDecoder, SeekPastTheEndAndOnALiveStream)
{
    Opened o(ReadFile(Aac("plain.aac")), sfAacADTS);
    ASSERT_EQ(1, o.result);
    EXPECT_EQ(0, o.decoder->SeekSample(o.decoder->GetFormat()->nLength));
    EXPECT_EQ(u"AACDecoder: Seek position is out of bounds.", Text(o.decoder->GetErrorText()));
    WBlockQueue live;
    live.Reset(0);
    live.PushBack(o.bytes.data(), static_cast<std::uint32_t>(o.bytes.size()));
    DecoderPtr d(CreateDecoder(sfAacADTS));
    d->Initialize(0, 0, 0, 0);
    ASSERT_EQ(1, d->OpenStream(&live, 1, 0, 0));
    EXPECT_EQ(0u, d->GetFormat()->nLength);
    EXPECT_EQ(0, d->SeekSample(0));
    EXPECT_EQ(u"AACDecoder: Seek is not supported on managed stream.", Text(d->GetErrorText()));
    EXPECT_EQ(0, d->SetReverse(1));
    EXPECT_EQ(u"AACDecoder: Reverse mod is not supported on managed stream.", Text(d->GetErrorText()));
}

TEST(Ac3Decoder, GarbageBeforeTheFirstFrame)
{
    const auto clean = ReadFile(Ac3("clean.ac3", Source()));
    std::vector<std::uint8_t> dirty(300);
    for (size_t i = 0; i < dirty.size(); ++i)
        dirty[i] = static_cast<std::uint8_t>(i * 37 + 11);
    dirty.insert(dirty.end(), clean.begin(), clean.end());
    Opened a(clean, sfAC3), b(dirty, sfAC3);
    ASSERT_EQ(1, a.result);
    ASSERT_EQ(1, b.result);
    EXPECT_EQ(a.decoder->GetFormat()->nLength, b.decoder->GetFormat()->nLength);
    EXPECT_EQ(DecodeAll(*a.decoder), DecodeAll(*b.decoder));
}

TEST(Ac3Decoder, ALiveStreamSearchesOnPastAFrameHeaderCutByTheEnd)
{
    // Two real frames (192 kbit/s at 44.1 kHz, about 835 bytes each) with
    // the header of a 640 kbit/s frame (2786 bytes) between them: that frame
    // would run past the end of the input, so it is no frame, and both forms
    // play the two real frames.
    auto bytes = ReadFile(Ac3("two-frames.ac3", Source("2", 0.05), "-b:a 192k -frames:a 2"));
    ASSERT_EQ(1670u, bytes.size());
    const std::size_t second = bytes[4] & 1 ? 836 : 834;  // the padding word
    ASSERT_EQ(0x0B, bytes[second]);
    ASSERT_EQ(0x77, bytes[second + 1]);
    std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + 7);
    header[4] = static_cast<std::uint8_t>((header[4] & 0xC0) | 36);
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(second), header.begin(), header.end());
    Opened whole(bytes, sfAC3);
    ASSERT_EQ(1, whole.result);
    const auto played = DecodeAll(*whole.decoder);
    EXPECT_EQ(2u * 1536 * 2, played.size());
    EXPECT_TRUE(played == PlayLive(bytes, sfAC3));
}

TEST(Ac3Decoder, SurroundIsDownmixedToStereo)
{
    const std::string six = MakeFixture("six.wav",
                                        "sox -R -n -r 48000 -c 6 -b 16 %o synth 0.5 sine 200 sine 300 sine 400 "
                                        "sine 50 sine 500 sine 600 vol 0.3");
    Opened o(ReadFile(Ac3("six.ac3", six, "-channel_layout 5.1")), sfAC3);
    ASSERT_EQ(1, o.result);
    const StreamFormat f = *o.decoder->GetFormat();
    EXPECT_STREQ("AC3 3 front, 2 rear surround channels", f.pchDescription);
    EXPECT_EQ(2u, f.nChannels);
    const auto all = DecodeAll(*o.decoder);
    ASSERT_EQ(f.nLength * 2, all.size());
    EXPECT_GT(*std::max_element(all.begin(), all.end()), 1000);
}

TEST(Ac3Decoder, NoTagsAndNoStream)
{
    Opened o(ReadFile(Ac3("clean.ac3", Source())), sfAC3);
    ASSERT_EQ(1, o.result);
    EXPECT_EQ(nullptr, o.decoder->ReadTags(2, 0, 0, 0, 0));
    EXPECT_EQ(u"AC3Decoder: Function not supported in this decoder.", Text(o.decoder->GetErrorText()));
    Opened none(std::vector<std::uint8_t>(5000, 0x0B), sfAC3);
    EXPECT_EQ(0, none.result);
    EXPECT_EQ(u"AC3Decoder: This is not valid AC3 stream.", Text(none.decoder->GetErrorText()));
}

}  // namespace
