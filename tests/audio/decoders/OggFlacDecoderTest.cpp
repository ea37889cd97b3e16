// Ogg Vorbis and FLAC beyond the format table: comments and pictures, chained
// and multi-channel Ogg files, source widths, unknown lengths, bitrates.
#include "tests/audio/AudioTestSupport.h"

#include "audio/WBlockQueue.h"
#include "audio/decoders/WAudioDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace audiotest;

namespace {

std::string Wav(const std::string& name, const std::string& args, double seconds = 0.6)
{
    return MakeFixture(name, "sox -R -n " + args + " %o synth " + std::to_string(seconds) + " sine 300:900 vol 0.5");
}

std::string Base64(const std::vector<std::uint8_t>& in)
{
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        std::uint32_t v = in[i] << 16 | (i + 1 < in.size() ? in[i + 1] << 8 : 0) | (i + 2 < in.size() ? in[i + 2] : 0);
        out += abc[v >> 18 & 63];
        out += abc[v >> 12 & 63];
        out += i + 1 < in.size() ? abc[v >> 6 & 63] : '=';
        out += i + 2 < in.size() ? abc[v & 63] : '=';
    }
    return out;
}

std::u16string Entry(const TagRecord* t, int index)
{
    return t && t->entry[index] ? std::u16string(t->entry[index]) : std::u16string(u"(null)");
}

TEST(OggDecoder, CommentsFillTheRecordAndAPictureComesFromTheFirstValidComment)
{
    std::vector<std::uint8_t> block;
    Put32BE(block, 4);
    Put32BE(block, 9);
    PutText(block, "image/png");
    Put32BE(block, 5);
    PutText(block, "cover");
    for (int i = 0; i < 4; ++i)
        Put32BE(block, 0);
    Put32BE(block, 24);
    for (int i = 0; i < 24; ++i)
        block.push_back(static_cast<std::uint8_t>(i));
    const std::string src = Wav("tags-src.wav", "-r 44100 -c 2 -b 16");
    const std::string ogg =
        MakeFixture("tags.ogg",
                    "oggenc -Q --serial 3 -c title=Song -c ARTIST=Singer -c COMMENT=first -c DESCRIPTION=second "
                    "-c METADATA_BLOCK_PICTURE=@@notbase64@@ -c METADATA_BLOCK_PICTURE=" +
                        Base64(block) + " -c COVERART=" + Base64({1, 2, 3}) + " -o %o '" + src + "'");
    Opened o(ogg, sfOgg);
    ASSERT_EQ(1, o.result);
    const TagRecord* t = o.decoder->ReadTags(2, 0, 0, 0, 0);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(u"Song", Entry(t, TAG_TITLE));
    EXPECT_EQ(u"Singer", Entry(t, TAG_ARTIST));
    EXPECT_EQ(u"second", Entry(t, TAG_COMMENT));
    EXPECT_EQ(u"image/png", Entry(t, TAG_PICTURE_MIME));
    EXPECT_EQ(u"cover", Entry(t, TAG_PICTURE_DESCRIPTION));
    EXPECT_EQ(u"4", Entry(t, TAG_PICTURE_TYPE));
    EXPECT_EQ(u"24", Entry(t, TAG_PICTURE_DATA_SIZE));
    EXPECT_EQ(0, std::memcmp(t->entry[TAG_PICTURE_DATA], block.data() + block.size() - 24, 24));
}

TEST(OggDecoder, CoverArtCommentSuppliesThePictureWhenTheBlockIsBroken)
{
    const std::string src = Wav("tags-src.wav", "-r 44100 -c 2 -b 16");
    const std::string ogg =
        MakeFixture("cover.ogg",
                    "oggenc -Q --serial 3 -c METADATA_BLOCK_PICTURE=%%%% -c COVERART=" + Base64({9, 8, 7, 6, 5}) +
                        " -o %o '" + src + "'");
    Opened o(ogg, sfOgg);
    ASSERT_EQ(1, o.result);
    const TagRecord* t = o.decoder->ReadTags(2, 0, 0, 0, 0);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(u"3", Entry(t, TAG_PICTURE_TYPE));
    EXPECT_EQ(u"5", Entry(t, TAG_PICTURE_DATA_SIZE));
    EXPECT_EQ(9, reinterpret_cast<const std::uint8_t*>(t->entry[TAG_PICTURE_DATA])[0]);
}

TEST(OggDecoder, ChainedFilePlaysItsFirstStreamOnly)
{
    const std::string a = MakeFixture(
        "chain-a.ogg", "oggenc -Q --serial 1 -o %o '" + Wav("chain-a.wav", "-r 44100 -c 2 -b 16", 0.5) + "'");
    const std::string b = MakeFixture(
        "chain-b.ogg", "oggenc -Q --serial 2 -o %o '" + Wav("chain-b.wav", "-r 44100 -c 2 -b 16", 0.9) + "'");
    auto bytes = ReadFile(a);
    const auto second = ReadFile(b);
    bytes.insert(bytes.end(), second.begin(), second.end());
    Opened o(bytes, sfOgg);
    ASSERT_EQ(1, o.result);
    EXPECT_EQ(22050u, o.decoder->GetFormat()->nLength);
    int last = 0;
    EXPECT_EQ(22050u * 2, DecodeAll(*o.decoder, 4000, &last).size());
    EXPECT_EQ(DECODER_END_OF_STREAM, last);
}

TEST(OggDecoder, MoreThanTwoChannelsAreRefused)
{
    const std::string ogg = MakeFixture("quad.ogg", "oggenc -Q -o %o '" + Wav("quad.wav", "-r 44100 -c 4 -b 16") + "'");
    Opened o(ogg, sfOgg);
    EXPECT_EQ(0, o.result);
    EXPECT_EQ(u"OggDecoder: This is not valid ogg stream.", Text(o.decoder->GetErrorText()));
    EXPECT_EQ(0u, o.decoder->GetFormat()->nSamplesPerSec);
}

TEST(OggDecoder, InstantBitrateKeepsTheLastKnownValue)
{
    const std::string ogg =
        MakeFixture("rate.ogg", "oggenc -Q -b 128 -o %o '" + Wav("tags-src.wav", "-r 44100 -c 2 -b 16") + "'");
    Opened o(ogg, sfOgg);
    ASSERT_EQ(1, o.result);
    std::vector<std::int16_t> buffer(2 * 4410);
    DecodeRequest r{};
    r.pSamples = buffer.data();
    r.nFrames = 4410;
    ASSERT_EQ(DECODER_OK, o.decoder->DecodeChunk(&r));
    const std::uint32_t first = o.decoder->GetBitrate(0);
    EXPECT_GT(first, 1000u);
    EXPECT_LT(first, 400000u);
    // nothing decoded since: vorbisfile has no answer, the last one stays
    EXPECT_EQ(first, o.decoder->GetBitrate(0));
    EXPECT_NEAR(128000.0, o.decoder->GetBitrate(1), 2000.0);
}

TEST(OggDecoder, NotAnOggStream)
{
    Opened o(std::vector<std::uint8_t>(300, 0x4F), sfOgg);
    EXPECT_EQ(0, o.result);
    EXPECT_EQ(u"OggDecoder: This is not valid ogg stream.", Text(o.decoder->GetErrorText()));
}

std::string Flac(const std::string& name, const std::string& wavArgs, const std::string& flacArgs, double seconds = 0.6)
{
    const std::string src = Wav("flac-src-" + name + ".wav", wavArgs, seconds);
    return MakeFixture(name, "flac -s " + flacArgs + " -o %o '" + src + "'");
}

TEST(FlacDecoder, TwentyFourBitSourcesKeepTheirTopSixteenBits)
{
    const std::string path = Flac("w24.flac", "-r 48000 -c 2 -b 24", "");
    Opened o(path, sfFLAC);
    ASSERT_EQ(1, o.result);
    EXPECT_EQ(24u, o.decoder->GetFormat()->nBitsPerSample);
    const auto ours = DecodeAll(*o.decoder);
    // 24-bit samples straight from the file, as raw
    ASSERT_TRUE(
        audiotest::Run("ffmpeg -nostdin -v error -y -i '" + path + "' -f s32le -acodec pcm_s32le '" + path + ".s32'"));
    const auto raw = ReadFile(path + ".s32");
    ASSERT_EQ(ours.size() * 4, raw.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        std::int32_t v;
        std::memcpy(&v, raw.data() + i * 4, 4);
        ASSERT_EQ(static_cast<std::int16_t>(v >> 16), ours[i]) << i;
    }
}

// STREAMINFO fields patched in place: the width and the total of samples.
std::vector<std::uint8_t> PatchStreamInfo(std::vector<std::uint8_t> bytes, int bits, bool clearTotal)
{
    EXPECT_EQ(0, std::memcmp(bytes.data(), "fLaC", 4));
    if (bits) {
        const int b = bits - 1;
        bytes[20] = static_cast<std::uint8_t>((bytes[20] & 0xFE) | (b >> 4));
        bytes[21] = static_cast<std::uint8_t>((bytes[21] & 0x0F) | ((b & 15) << 4));
    }
    if (clearTotal) {
        bytes[21] &= 0xF0;
        std::memset(bytes.data() + 22, 0, 4);
    }
    return bytes;
}

TEST(FlacDecoder, UnsupportedWidthIsRefusedWithItsOwnReason)
{
    const auto bytes = PatchStreamInfo(ReadFile(Flac("w24.flac", "-r 48000 -c 2 -b 24", "")), 20, false);
    Opened o(bytes, sfFLAC);
    EXPECT_EQ(0, o.result);
    EXPECT_EQ(u"FLACDecoder: Unsupported bits per sample.", Text(o.decoder->GetErrorText()));
}

// A STREAMINFO rate that no block carries (damaged: 44100 read as 44356)
// opens with its full length, but every block is skipped as not matching:
// the stream ends as a failure with the decoder's text, not as a normal end
// with no sound.
TEST(FlacDecoder, DamagedRateFailsRatherThanEndingWithNothing)
{
    auto bytes = ReadFile(Flac("w16.flac", "-r 44100 -c 2 -b 16", ""));
    ASSERT_EQ(0xC4, bytes[19]);
    bytes[19] ^= 0x10;
    Opened o(bytes, sfFLAC);
    ASSERT_EQ(1, o.result);
    EXPECT_EQ(44356u, o.decoder->GetFormat()->nSamplesPerSec);
    EXPECT_GT(o.decoder->GetFormat()->nLength, 0u);
    for (int pass = 0; pass < 2; ++pass) {  // and again from the start
        SCOPED_TRACE(pass);
        int last = 0;
        EXPECT_TRUE(DecodeAll(*o.decoder, 1152, &last).empty());
        EXPECT_EQ(DECODER_FAILED, last);
        EXPECT_EQ(u"FLACDecoder: This is not valid FLAC stream.", Text(o.decoder->GetErrorText()));
        ASSERT_EQ(1, o.decoder->SeekSample(0));
    }
}

// A live Ogg FLAC stream whose first block ends inside the first audio page
// (ffmpeg writes pages of some 29 KB): once the rest is queued, the whole
// stream plays, as the complete file does.
TEST(FlacDecoder, LiveOggStreamPlaysPagesLargerThanItsFirstBlock)
{
    const std::string path = MakeFixture("ffmpeg-pages.oga",
                                         "sox -R -n -r 44100 -c 2 -b 16 -t wav - synth 1.5 sine 300:900 vol 0.5 "
                                         "| ffmpeg -v error -i - -c:a flac -f ogg %o");
    const auto bytes = ReadFile(path);
    Opened whole(bytes, sfFLACOgg);
    ASSERT_EQ(1, whole.result);
    const auto all = DecodeAll(*whole.decoder);
    ASSERT_EQ(66150u, all.size() / 2);

    for (const size_t first : {size_t(4096), size_t(20000)}) {
        SCOPED_TRACE(first);
        LiveOpened live(bytes, sfFLACOgg, first);
        ASSERT_EQ(1, live.result) << std::string(Text(live.decoder->GetErrorText()).begin(),
                                                 Text(live.decoder->GetErrorText()).end());
        int result = DECODER_OK;
        const auto got = PlayInPieces(live, 1000, 3000, &result);
        EXPECT_EQ(DECODER_END_OF_STREAM, result);
        EXPECT_EQ(all.size(), got.size());
        EXPECT_TRUE(all == got);
    }
}

// An ID3v1 tag appended, whose texts hold what looks like the start of a
// frame header.
std::vector<std::uint8_t> WithId3v1(std::vector<std::uint8_t> bytes)
{
    std::vector<std::uint8_t> tag(128, 0);
    std::memcpy(tag.data(), "TAG", 3);
    const std::uint8_t header[] = {0xFF, 0xF8, 0xC9, 0x18, 0x00};
    std::memcpy(tag.data() + 3, header, sizeof header);
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    return bytes;
}

// STREAMINFO total 0 ("not known": every Ogg FLAC ffmpeg writes, FLAC written
// to a pipe): a complete stream is measured at open, so its length, bitrate,
// seeks, reverse play and a second play from the start are those of a stream
// that states its total.
TEST(FlacDecoder, UnstatedTotalIsCountedAtOpen)
{
    const std::string native = Flac("w16-long.flac", "-r 44100 -c 2 -b 16", "", 1.5);
    const std::string ogg = MakeFixture("ffmpeg-pages.oga",
                                        "sox -R -n -r 44100 -c 2 -b 16 -t wav - synth 1.5 sine 300:900 vol 0.5 "
                                        "| ffmpeg -v error -i - -c:a flac -f ogg %o");
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t format;
        std::string reference;
    } cases[] = {
        {"native, total zeroed", PatchStreamInfo(ReadFile(native), 0, true), sfFLAC, native},
        // a tag behind the last frame is no frame
        {"native, total zeroed, ID3v1 tag behind", WithId3v1(PatchStreamInfo(ReadFile(native), 0, true)), sfFLAC,
         native},
        {"Ogg from ffmpeg", ReadFile(ogg), sfFLACOgg, ogg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto all = FfmpegDecode(c.reference);
        const std::uint32_t frames = static_cast<std::uint32_t>(all.size() / 2);
        ASSERT_EQ(66150u, frames);
        Opened o(c.bytes, c.format);
        ASSERT_EQ(1, o.result);
        EXPECT_EQ(frames, o.decoder->GetFormat()->nLength);
        EXPECT_EQ(c.bytes.size() * 8, o.decoder->GetBitrate(1)) << "size over one whole second";
        EXPECT_TRUE(all == DecodeAll(*o.decoder));

        // backwards from the end, all of it
        ASSERT_EQ(1, o.decoder->SetReverse(1));
        auto backwards = DecodeAll(*o.decoder, 11025);
        ASSERT_EQ(all.size(), backwards.size());
        for (std::size_t i = 0; i < frames; ++i)
            ASSERT_TRUE(backwards[2 * i] == all[2 * (frames - 1 - i)] &&
                        backwards[2 * i + 1] == all[2 * (frames - 1 - i) + 1])
                << i;
        ASSERT_EQ(1, o.decoder->SetReverse(0));

        // and forward again, from the start and from a seek to the sample
        ASSERT_EQ(1, o.decoder->SeekSample(0));
        EXPECT_TRUE(all == DecodeAll(*o.decoder));
        ASSERT_EQ(1, o.decoder->SeekSample(40001));
        EXPECT_TRUE(std::vector<std::int16_t>(all.begin() + 2 * 40001, all.end()) == DecodeAll(*o.decoder));
        ASSERT_EQ(1, o.decoder->SeekSample(frames - 1));
        EXPECT_EQ(0, o.decoder->SeekSample(frames));
        EXPECT_EQ(u"FLACDecoder: Seek position is out of bounds.", Text(o.decoder->GetErrorText()));
    }
}

// CRC-8 and CRC-16 of FLAC frames (polynomials 0x07 and 0x8005, MSB first).
unsigned FrameCrc(const std::uint8_t* data, std::size_t size, unsigned bits, unsigned poly)
{
    unsigned crc = 0;
    const unsigned top = 1u << (bits - 1), mask = (1u << bits) - 1;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<unsigned>(data[i]) << (bits - 8);
        for (int b = 0; b < 8; ++b)
            crc = ((crc & top) ? (crc << 1) ^ poly : crc << 1) & mask;
    }
    return crc;
}

// Where the frames of a native FLAC stream start: headers numbered 0, 1, ...
// in a row, each with a valid CRC-8 (frame numbers below 64, fixed blocks of
// 4096 at 44.1 kHz, as flac writes them here).
std::vector<std::size_t> FrameStarts(const std::vector<std::uint8_t>& b)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 6 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xF8 && b[i + 4] == starts.size() && FrameCrc(&b[i], 5, 8, 0x07) == b[i + 5])
            starts.push_back(i);
    return starts;
}

// A frame of 4096 samples numbered `number` whose CRCs hold but whose right
// channel (left minus side) does not fit 16 bits: only decoding finds it bad.
std::vector<std::uint8_t> OverflowingFrame(std::uint8_t number)
{
    std::vector<std::uint8_t> f = {0xFF, 0xF8, 0xC9, 0x88, number};  // 4096, 44.1 kHz, left/side, 16 bits
    f.push_back(static_cast<std::uint8_t>(FrameCrc(f.data(), f.size(), 8, 0x07)));
    std::uint64_t acc = 0;
    int held = 0;
    const auto put = [&](std::uint32_t v, int bits) {
        acc = acc << bits | (v & ((1u << bits) - 1));
        for (held += bits; held >= 8; held -= 8)
            f.push_back(static_cast<std::uint8_t>(acc >> (held - 8)));
    };
    put(0x02, 8);  // verbatim left
    for (int i = 0; i < 4096; ++i)
        put(32767, 16);
    put(0x02, 8);  // verbatim side, 17 bits: -32768
    for (int i = 0; i < 4096; ++i)
        put(0x18000, 17);
    if (held)
        put(0, 8 - held);
    const unsigned crc = FrameCrc(f.data(), f.size(), 16, 0x8005);
    f.push_back(static_cast<std::uint8_t>(crc >> 8));
    f.push_back(static_cast<std::uint8_t>(crc));
    return f;
}

// A stream without a stated total is estimated at open. On damage, libFLAC
// drops frames; playing, it fills the place of those lost in the middle with
// silence, and it drops a frame whose samples do not fit even though its CRC
// holds. Once forward play has reached the end, the length is what it
// delivered, whatever was met.
TEST(FlacDecoder, UnstatedTotalOfADamagedStreamIsWhatPlayDelivers)
{
    const std::string src =
        MakeFixture("flac-src-16frames.wav", "sox -R -r 44100 -c 2 -n -b 16 %o synth 65536s sine 300:900 vol 0.5");
    const auto native =
        PatchStreamInfo(ReadFile(MakeFixture("w16-16frames.flac", "flac -s -o %o '" + src + "'")), 0, true);
    const auto frames = FrameStarts(native);
    ASSERT_EQ(16u, frames.size());
    const auto replaced = [&](std::size_t index) {
        auto b = native;
        const std::size_t end = index + 1 < frames.size() ? frames[index + 1] : b.size();
        const auto bad = OverflowingFrame(static_cast<std::uint8_t>(index));
        b.erase(b.begin() + frames[index], b.begin() + end);
        b.insert(b.begin() + frames[index], bad.begin(), bad.end());
        return b;
    };
    auto flipped = native;
    flipped[(frames[7] + frames[8]) / 2] ^= 0x10;
    auto cut = native;
    cut.erase(cut.begin() + frames[6], cut.begin() + frames[9]);
    auto ogg = ReadFile(MakeFixture("ffmpeg-6s.oga",
                                    "sox -R -n -r 44100 -c 2 -b 16 -t wav - synth 6 sine 300:900 vol 0.5 "
                                    "| ffmpeg -v error -i - -c:a flac -f ogg %o"));
    // inside the body of a page with pages after it
    const char magic[] = "OggS";
    const auto page = std::search(ogg.begin() + ogg.size() / 3, ogg.end(), magic, magic + 4);
    ASSERT_LT(page - ogg.begin() + 1000, ogg.end() - ogg.begin());
    page[1000] ^= 0x10;

    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t format;
    } cases[] = {
        {"a bit flipped in a frame", flipped, sfFLAC},
        {"three frames cut out", cut, sfFLAC},
        {"first frame bad only when decoded", replaced(0), sfFLAC},
        {"last frame bad only when decoded", replaced(15), sfFLAC},
        {"a bit flipped in an Ogg page", ogg, sfFLACOgg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(c.bytes, c.format);
        ASSERT_EQ(1, o.result);
        EXPECT_GT(o.decoder->GetFormat()->nLength, 0u);
        const auto all = DecodeAll(*o.decoder);
        EXPECT_GT(all.size(), 0u);
        EXPECT_EQ(all.size(), o.decoder->GetFormat()->nLength * 2u);
    }
}

// An Ogg FLAC file damaged in a header page after the first: libFLAC would
// take the first audio frame for the next metadata block. Each row's bytes
// play what ffmpeg plays from the same bytes (the count recorded here), the
// length is what plays, and a seek and a replay land where forward play was.
TEST(FlacDecoder, DamagedOggHeaderPagesPlayTheAudioBehind)
{
    const auto clean = ReadFile(MakeFixture("ffmpeg-sine-6s.oga",
                                            "ffmpeg -nostdin -v error -f lavfi -i "
                                            "sine=frequency=440:duration=6:sample_rate=44100 "
                                            "-ac 2 -c:a flac -f ogg %o"));
    // ffmpeg writes the mapping's first packet on a page of 79 bytes; the
    // comments follow on the second page
    ASSERT_GT(clean.size(), 1000u);
    ASSERT_EQ(0, std::memcmp(clean.data() + 79, "OggS", 4));
    const auto flipped = [&](std::size_t at) {
        auto b = clean;
        b[at] ^= 0xFF;
        return b;
    };
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t ffmpegFrames;
    } cases[] = {
        {"the second page's capture broken (offset 80)", flipped(80), 264600},
        {"the second page's CRC failing (offset 100)", flipped(100), 264600},
        {"the second page's body damaged", flipped(140), 264600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TmpDir() + "/damaged-header-page.oga";
        WriteFile(path, c.bytes);
        const auto reference = FfmpegDecode(path);
        ASSERT_EQ(c.ffmpegFrames * 2, reference.size());
        Opened o(c.bytes, sfFLACOgg);
        ASSERT_EQ(1, o.result) << std::string(Text(o.decoder->GetErrorText()).begin(),
                                              Text(o.decoder->GetErrorText()).end());
        EXPECT_EQ(c.ffmpegFrames, o.decoder->GetFormat()->nLength);
        int last = 0;
        const auto all = DecodeAll(*o.decoder, 1152, &last);
        EXPECT_EQ(DECODER_END_OF_STREAM, last);
        EXPECT_TRUE(all == reference);
        ASSERT_EQ(1, o.decoder->SeekSample(100000));
        EXPECT_TRUE(std::vector<std::int16_t>(all.begin() + 2 * 100000, all.end()) == DecodeAll(*o.decoder));
        ASSERT_EQ(1, o.decoder->SeekSample(0));
        EXPECT_TRUE(all == DecodeAll(*o.decoder));
        std::remove(path.c_str());
    }
}

TEST(FlacDecoder, BitrateOverWholeSeconds)
{
    Opened half(Flac("half.flac", "-r 44100 -c 2 -b 16", "", 0.5), sfFLAC);
    ASSERT_EQ(1, half.result);
    EXPECT_EQ(0u, half.decoder->GetBitrate(1));
    const std::string path = Flac("long.flac", "-r 44100 -c 1 -b 16", "", 2.5);
    Opened o(path, sfFLAC);
    ASSERT_EQ(1, o.result);
    EXPECT_EQ(ReadFile(path).size() * 8 / 2, o.decoder->GetBitrate(0));
}

TEST(FlacDecoder, TagsAndPictureWithAnEmptyDescription)
{
    const std::string png =
        MakeFixture("cover.png", "ffmpeg -nostdin -v error -f lavfi -i color=red:s=4x4 -frames:v 1 %o");
    const auto image = ReadFile(png);
    for (const char* name : {"tagged.flac", "tagged.oga"}) {
        const bool ogg = std::strstr(name, ".oga") != nullptr;
        const std::string path = Flac(name, "-r 44100 -c 2 -b 16",
                                      std::string(ogg ? "--ogg " : "") + "-T TITLE=Song -T artist=Singer -T BPM=128 " +
                                          "-T COVERARTMIME=ignored --picture='3|image/png||4x4x24|" + png + "'");
        Opened o(path, ogg ? sfFLACOgg : sfFLAC);
        ASSERT_EQ(1, o.result) << name;
        const TagRecord* t = o.decoder->ReadTags(2, 0, 0, 0, 0);
        ASSERT_NE(nullptr, t) << name;
        EXPECT_EQ(u"Song", Entry(t, TAG_TITLE));
        EXPECT_EQ(u"Singer", Entry(t, TAG_ARTIST));
        EXPECT_EQ(u"128", Entry(t, TAG_BPM));
        EXPECT_EQ(u"image/png", Entry(t, TAG_PICTURE_MIME)) << "a FLAC comment does not set the MIME";
        EXPECT_EQ(u"", Entry(t, TAG_PICTURE_DESCRIPTION));
        EXPECT_EQ(u"3", Entry(t, TAG_PICTURE_TYPE));
        const std::string digits = std::to_string(image.size());
        EXPECT_EQ(std::u16string(digits.begin(), digits.end()), Entry(t, TAG_PICTURE_DATA_SIZE));
        EXPECT_EQ(0, std::memcmp(t->entry[TAG_PICTURE_DATA], image.data(), image.size()));
    }
}

TEST(FlacDecoder, APictureTypeBeyondTheKnownOnesIsReportedAsItsNumber)
{
    const std::string png =
        MakeFixture("cover.png", "ffmpeg -nostdin -v error -f lavfi -i color=red:s=4x4 -frames:v 1 %o");
    auto bytes = ReadFile(
        Flac("tagged.flac", "-r 44100 -c 2 -b 16",
             "-T TITLE=Song -T artist=Singer -T BPM=128 -T COVERARTMIME=ignored --picture='3|image/png||4x4x24|" + png +
                 "'"));
    // Walk the metadata blocks to the PICTURE block and give it type 655360
    // (a found input: libFLAC keeps such a type in its enumeration's field).
    std::size_t at = 4;
    bool patched = false;
    while (!patched && at + 8 <= bytes.size()) {
        const std::size_t length = (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
        if ((bytes[at] & 0x7F) == 6) {
            const std::uint8_t type[4] = {0x00, 0x0A, 0x00, 0x00};
            std::memcpy(&bytes[at + 4], type, 4);
            patched = true;
        }
        if (bytes[at] & 0x80)
            break;
        at += 4 + length;
    }
    ASSERT_TRUE(patched);
    Opened o(bytes, sfFLAC);
    ASSERT_EQ(1, o.result);
    const TagRecord* t = o.decoder->ReadTags(2, 0, 0, 0, 0);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(u"655360", Entry(t, TAG_PICTURE_TYPE));
    EXPECT_EQ(u"image/png", Entry(t, TAG_PICTURE_MIME));
}

TEST(FlacDecoder, ReverseStepsOf11025Frames)
{
    Opened o(Flac("w16.flac", "-r 44100 -c 2 -b 16", ""), sfFLAC);
    ASSERT_EQ(1, o.result);
    ASSERT_EQ(1, o.decoder->SeekSample(25000));
    ASSERT_EQ(1, o.decoder->SetReverse(1));
    std::vector<std::int16_t> buffer(2 * 30000);
    std::vector<std::uint32_t> ends;
    for (;;) {
        DecodeRequest r{};
        r.pSamples = buffer.data();
        r.nFrames = 11025;
        if (o.decoder->DecodeChunk(&r) != DECODER_OK)
            break;
        ends.push_back(r.nEndPos);
    }
    EXPECT_EQ((std::vector<std::uint32_t>{13975, 2950, 0}), ends);
}

}  // namespace

namespace {

// FLAC written to a pipe (flac cannot go back to state the total), as the pad
// opens effect files it is handed.
std::string PipedFlac(const std::string& name, double seconds, const std::string& tone)
{
    return MakeFixture(name,
                       "sox -R -n -r 44100 -c 2 -b 16 -t raw - synth " + std::to_string(seconds) + " sine " + tone +
                           " vol 0.5 | flac -s --force-raw-format --endian=little --sign=signed --channels=2 "
                           "--bps=16 --sample-rate=44100 -c - > %o");
}

std::string FfmpegOggFlac(const std::string& name, double seconds)
{
    return MakeFixture(name,
                       "sox -R -n -r 44100 -c 2 -b 16 -t wav - synth " + std::to_string(seconds) +
                           " sine 300:900 vol 0.5 | ffmpeg -v error -i - -c:a flac -f ogg %o");
}

std::vector<std::uint8_t> Joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A frame header numbered 2^31 - 1 (blocks of 4096 at 44.1 kHz, 16-bit
// stereo) with its CRC-8, and the CRC-16 that makes the twelve bytes before
// it a whole "frame" (no subframes: libFLAC cannot decode it).
std::vector<std::uint8_t> WithCraftedLastFrame(std::vector<std::uint8_t> bytes)
{
    std::vector<std::uint8_t> f = {0xFF, 0xF8, 0xC9, 0x18, 0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF};
    f.push_back(static_cast<std::uint8_t>(FrameCrc(f.data(), f.size(), 8, 0x07)));
    const unsigned crc = FrameCrc(f.data(), f.size(), 16, 0x8005);
    f.push_back(static_cast<std::uint8_t>(crc >> 8));
    f.push_back(static_cast<std::uint8_t>(crc));
    bytes.insert(bytes.end(), f.begin(), f.end());
    return bytes;
}

// The last two frames appended once more (FrameStarts finds every frame but
// the last, whose block is shorter): the copy of the last one follows a frame
// that ends where it starts and is numbered one less.
std::vector<std::uint8_t> WithLastFramesAgain(std::vector<std::uint8_t> bytes)
{
    const auto starts = FrameStarts(bytes);
    EXPECT_FALSE(starts.empty());
    if (!starts.empty())
        bytes.insert(bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(starts.back()), bytes.end());
    return bytes;
}

// Every granule position that counts samples raised, as in a capture begun
// part way into a stream.
std::vector<std::uint8_t> RaisedGranules(std::vector<std::uint8_t> b, std::uint64_t by)
{
    for (const OggPageSpan& page : OggPages(b)) {
        std::uint64_t granule = 0;
        for (int i = 7; i >= 0; --i)
            granule = granule << 8 | b[page.offset + 6 + i];
        if (granule == 0 || granule == ~std::uint64_t{0})
            continue;
        granule += by;
        for (int i = 0; i < 8; ++i)
            b[page.offset + 6 + i] = static_cast<std::uint8_t>(granule >> (8 * i));
        FixOggPageCrc(b, page);
    }
    return b;
}

// An APE-like tag: its preamble and bytes that hold no frame and no page
// (nor one megabyte into them).
std::vector<std::uint8_t> WithTrailingData(std::vector<std::uint8_t> b, std::size_t size)
{
    const char preamble[] = "APETAGEX";
    b.insert(b.end(), preamble, preamble + 8);
    std::uint32_t state = 5;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        b.push_back(static_cast<std::uint8_t>((state >> 16) & 0x7F));  // no 0xFF: no sync, no capture
    }
    return b;
}

std::vector<std::uint8_t> WithZeros(std::vector<std::uint8_t> b, std::size_t size)
{
    b.resize(b.size() + size, 0);
    return b;
}

// A byte flipped inside the body of Ogg page `index`: its CRC fails.
std::vector<std::uint8_t> DamagedPage(std::vector<std::uint8_t> b, std::size_t index)
{
    const auto pages = OggPages(b);
    EXPECT_GT(pages.size(), index);
    if (index < pages.size())
        b[pages[index].offset + pages[index].header + pages[index].body / 2] ^= 0x10;
    return b;
}

// Stereo frames ffmpeg decodes from a file; 0 where it gives up on it.
std::size_t FfmpegFrames(const std::string& path)
{
    const std::string raw = path + ".raw";
    audiotest::Run("ffmpeg -nostdin -v quiet -y -i '" + path + "' -f s16le -acodec pcm_s16le '" + raw + "'");
    const std::size_t frames = ReadFile(raw).size() / 4;
    std::remove(raw.c_str());
    return frames;
}

// Where the frames of native FLAC start, past "fLaC" and the metadata blocks.
std::size_t FlacAudioStart(const std::vector<std::uint8_t>& b)
{
    std::size_t at = 4;
    while (at + 4 <= b.size()) {
        const bool last = b[at] & 0x80;
        at += 4 + (static_cast<std::size_t>(b[at + 1]) << 16 | b[at + 2] << 8 | b[at + 3]);
        if (last)
            break;
    }
    return at;
}

}  // namespace

// A length the decoding has not confirmed (STREAMINFO's total 0: FLAC written
// to a pipe, ffmpeg's Ogg FLAC) is an estimate from the frames' numbering:
// play never stops at it nor fills silence up to it, and once forward play
// reaches the end the length is what was decoded; a replay from the start
// always works and gives the same. Each row records what ffmpeg decodes from
// the same bytes. Managed rows queue the metadata and 512 bytes, then pieces
// of 4,096, and must deliver what the same bytes deliver in one block.
TEST(FlacDecoder, AnUnconfirmedLengthLimitsNothing)
{
    const auto twoSeconds = ReadFile(PipedFlac("piped-2s.flac", 2, "300:900"));
    const auto fiveSeconds = ReadFile(PipedFlac("piped-5s.flac", 5, "500:700"));
    const auto sixty = ReadFile(PipedFlac("piped-60s.flac", 60, "300:900"));
    const auto ten = ReadFile(PipedFlac("piped-10s.flac", 10, "500:700"));
    const auto ogg60 = ReadFile(FfmpegOggFlac("ffmpeg-60s.oga", 60));
    const auto ogg3 = ReadFile(FfmpegOggFlac("ffmpeg-3s.oga", 3));
    const auto oggShort = ReadFile(FfmpegOggFlac("ffmpeg-0.3s.oga", 0.3));
    // two damaged bytes in the audio of a flac-made file, where libFLAC reads
    // on far into the damage
    auto damaged = ReadFile(MakeFixture(
        "pink-1.1s.flac", "sox -R -n -r 44100 -c 2 -b 16 -t wav - synth 1.1 pinknoise vol 0.3 | flac -s -o %o -"));
    const std::size_t audio = FlacAudioStart(damaged);
    ASSERT_LT(audio + 16328, damaged.size());
    damaged[audio + 9105] ^= 0xFF;
    damaged[audio + 16328] ^= 0xFF;
    // ffmpeg writes a first page of 79 bytes, the comments on a second page,
    // then the audio
    ASSERT_EQ(5u, OggPages(ogg3).size());
    ASSERT_EQ(3u, OggPages(oggShort).size());

    const std::u16string invalid = u"FLACDecoder: This is not valid FLAC stream.";
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t format;
        bool managed;
        std::uint32_t ffmpegFrames;  // ffmpeg's count for the same bytes
        std::uint32_t openLength;    // the estimate at open, 0 when none
        std::uint32_t frames;        // each play delivers
        int last;                    // what ends each play
        bool seekable;               // seeks land by position (not in joins: numbering starts again)
    } cases[] = {
        // ffmpeg loses the second stream's first frames
        {"2 s + 5 s joined", Joined(twoSeconds, fiveSeconds), sfFLAC, false, 298324, 220500, 308700,
         DECODER_END_OF_STREAM, false},
        {"60 s + 10 s joined", Joined(sixty, ten), sfFLAC, false, 3074728, 441000, 3087000, DECODER_END_OF_STREAM,
         false},
        {"a crafted frame numbered 2^31 - 1 behind", WithCraftedLastFrame(twoSeconds), sfFLAC, false, 88200, 88200,
         88200, DECODER_END_OF_STREAM, true},
        // libFLAC decodes the copies (numbered back) as frames
        {"the last two frames appended again", WithLastFramesAgain(twoSeconds), sfFLAC, false, 94480, 88200, 94480,
         DECODER_END_OF_STREAM, true},
        {"Ogg granules raised by 10 s", RaisedGranules(ogg60, 441000), sfFLACOgg, false, 2646000, 2646000, 2646000,
         DECODER_END_OF_STREAM, true},
        {"1.2 MB of trailing data", WithTrailingData(sixty, 1200000), sfFLAC, false, 2646000, 2646000, 2646000,
         DECODER_END_OF_STREAM, true},
        {"Ogg, 1.2 MB of trailing data", WithTrailingData(ogg60, 1200000), sfFLACOgg, false, 2646000, 2646000, 2646000,
         DECODER_END_OF_STREAM, true},
        // two streams chained (each made with a serial of its own): libFLAC
        // plays the first stream's pages only, and the halving finds its end
        {"Ogg, 60 s + 3 s joined, 1.2 MB of trailing data", WithTrailingData(Joined(ogg60, ogg3), 1200000), sfFLACOgg,
         false, 2778300, 2646000, 2646000, DECODER_END_OF_STREAM, true},
        {"Ogg, a zero tail of 2 MB", WithZeros(ogg60, 2000000), sfFLACOgg, false, 2646000, 2646000, 2646000,
         DECODER_END_OF_STREAM, true},
        {"a zero tail of 2 MB", WithZeros(sixty, 2000000), sfFLAC, false, 2646000, 2646000, 2646000,
         DECODER_END_OF_STREAM, true},
        {"Ogg, first of three audio pages damaged", DamagedPage(ogg3, 2), sfFLACOgg, false, 86220, 86220, 86220,
         DECODER_END_OF_STREAM, true},
        // one audio page, whose last packet is empty (ffmpeg ends a stream so)
        {"Ogg, one audio page", oggShort, sfFLACOgg, false, 13230, 13230, 13230, DECODER_END_OF_STREAM, true},
        {"Ogg, the only audio page damaged", DamagedPage(oggShort, 2), sfFLACOgg, false, 0, 0, 0, DECODER_FAILED,
         false},
        {"two damaged bytes", damaged, sfFLAC, false, 48510, 48510, 48510, DECODER_END_OF_STREAM, true},
        {"two damaged bytes, managed", damaged, sfFLAC, true, 48510, 48510, 48510, DECODER_END_OF_STREAM, false},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            TmpDir() + "/unconfirmed-length-" + std::to_string(row++) + (c.format == sfFLACOgg ? ".oga" : ".flac");
        WriteFile(path, c.bytes);
        EXPECT_EQ(c.ffmpegFrames, FfmpegFrames(path));
        std::remove(path.c_str());
        Opened whole(c.bytes, c.format);
        ASSERT_EQ(1, whole.result);
        EXPECT_EQ(c.openLength, whole.decoder->GetFormat()->nLength);
        int last = 0;
        const auto first = DecodeAll(*whole.decoder, 4096, &last);
        EXPECT_EQ(c.frames * 2, first.size());
        EXPECT_EQ(c.last, last);
        if (c.last == DECODER_FAILED) {
            EXPECT_EQ(invalid, Text(whole.decoder->GetErrorText()));
        }
        if (c.managed) {
            LiveOpened live(c.bytes, c.format, FlacAudioStart(c.bytes) + 512);
            ASSERT_EQ(1, live.result);
            int liveLast = 0;
            EXPECT_TRUE(first == PlayInPieces(live, 4096, 4096, &liveLast));
            EXPECT_EQ(c.last, liveLast);
            continue;
        }
        if (c.last == DECODER_END_OF_STREAM) {
            EXPECT_EQ(c.frames, whole.decoder->GetFormat()->nLength) << "settled at the end";
        }
        // played again from the start: the same
        ASSERT_EQ(1, whole.decoder->SeekSample(0));
        EXPECT_TRUE(first == DecodeAll(*whole.decoder, 4096, &last));
        EXPECT_EQ(c.last, last);
        if (c.seekable) {
            const std::uint32_t middle = c.frames / 2;
            ASSERT_EQ(1, whole.decoder->SeekSample(middle));
            EXPECT_TRUE(std::vector<std::int16_t>(first.begin() + 2 * middle, first.end()) ==
                        DecodeAll(*whole.decoder, 4096));
        }
    }
}

// A stream found by fuzzing: a frame of 21,094 samples that libFLAC reads
// past the end of what a wait queues. Fed in small pieces, a step runs short
// of queued bytes and is undone; the stream then delivers, frame for frame,
// what it delivers queued in one block.
TEST(FlacDecoder, ALiveStepShortOfQueuedBytesIsDecodedAgain)
{
    const auto bytes = ReadFile(std::string(ZR5_SOURCE_DIR) +
                                "/tests/fuzz/regressions/flac_live_decoder/live-ends-at-4710-of-25804.bin");
    ASSERT_EQ(28440u, bytes.size());
    LiveOpened whole(bytes, sfFLAC, bytes.size());
    ASSERT_EQ(1, whole.result);
    int last = 0;
    const auto reference = PlayInPieces(whole, 1152, 4096, &last);
    ASSERT_EQ(25804u * 2, reference.size());
    for (const std::size_t piece : {std::size_t{1}, std::size_t{100}, std::size_t{700}}) {
        SCOPED_TRACE(piece);
        LiveOpened live(bytes, sfFLAC, 4000);
        ASSERT_EQ(1, live.result);
        EXPECT_TRUE(reference == PlayInPieces(live, 1152, piece, &last));
        EXPECT_EQ(DECODER_END_OF_STREAM, last);
    }
}
