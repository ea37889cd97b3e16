// One table over the compressed formats: fixtures are made at test time with
// the reference encoders (oggenc, flac, ffmpeg), in mono and stereo at
// 22.05, 44.1 and 48 kHz. For each: the reported length equals the samples
// delivered and ffmpeg's count (give or take the encoder's priming where the
// container cannot state it), the samples are close to ffmpeg's, and seeks to
// the middle and to the end land exactly where forward decoding was.
#include "tests/audio/AudioTestSupport.h"

#include "audio/WBlockQueue.h"
#include "audio/decoders/WAudioDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

using namespace audiotest;

namespace {

struct FormatCase {
    const char* name;  // fixture file name
    std::uint32_t format;
    const char* rate;
    const char* channels;
    const char* encode;  // "%i": the source WAVE, "%o": the output
    const char* description;
    int extraFrames;        // our length minus ffmpeg's count
    int shift;              // ffmpeg's sample that our first one matches
    int tolerance;          // largest sample difference from ffmpeg's decode
    int seekTolerance = 0;  // after a seek (liba52 dithers silent bands afresh)
};

int MaxDifference(const std::int16_t* a, const std::int16_t* b, size_t n)
{
    int worst = 0;
    for (size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

const FormatCase kCases[] = {
    {"v22m.ogg", sfOgg, "22050", "1", "oggenc -Q -q 3 --serial 7 -o %o %i", "VORBIS OGG MONO", 256, 0, 1},
    {"v44s.ogg", sfOgg, "44100", "2", "oggenc -Q -q 5 --serial 7 -o %o %i", "VORBIS OGG STEREO", 0, 0, 1},
    {"v48s.ogg", sfOgg, "48000", "2", "oggenc -Q -q 1 --serial 7 -o %o %i", "VORBIS OGG STEREO", 0, 0, 1},
    {"f22m.flac", sfFLAC, "22050", "1", "flac -s -5 -o %o %i", "FLAC MONO", 0, 0, 0},
    {"f44s.flac", sfFLAC, "44100", "2", "flac -s -8 -o %o %i", "FLAC STEREO", 0, 0, 0},
    {"f48s.flac", sfFLAC, "48000", "2", "flac -s -0 -o %o %i", "FLAC STEREO", 0, 0, 0},
    {"f44s.oga", sfFLACOgg, "44100", "2", "flac -s --ogg --serial-number=7 -o %o %i", "FLAC OGG STEREO", 0, 0, 0},
    {"f22m.oga", sfFLACOgg, "22050", "1", "flac -s --ogg --serial-number=7 -o %o %i", "FLAC OGG MONO", 0, 0, 0},
    // faad2 gives nothing for the first frame: ffmpeg's first 1024 samples
    // (the encoder's priming) are not ours, the rest match
    {"a22m.aac", sfAacADTS, "22050", "1", "ffmpeg -nostdin -v error -i %i -c:a aac -aac_pns 0 -b:a 64k -f adts %o",
     "AAC ADTS LC MPEG4 MONO", -1024, 1024, 4},
    {"a44s.aac", sfAacADTS, "44100", "2", "ffmpeg -nostdin -v error -i %i -c:a aac -aac_pns 0 -b:a 128k -f adts %o",
     "AAC ADTS LC MPEG4 STEREO", -1024, 1024, 4},
    {"a48s.aac", sfAacADTS, "48000", "2", "ffmpeg -nostdin -v error -i %i -c:a aac -aac_pns 0 -b:a 96k -f adts %o",
     "AAC ADTS LC MPEG4 STEREO", -1024, 1024, 4},
    // AC-3 keeps the encoder's 256 samples of priming, as ffmpeg does; its
    // encoder has no 22.05 kHz rate, so that row is 32 kHz
    {"c32m.ac3", sfAC3, "32000", "1", "ffmpeg -nostdin -v error -i %i -c:a ac3 -b:a 96k %o", "AC3 Mono", 0, 0, 16, 32},
    {"c44s.ac3", sfAC3, "44100", "2", "ffmpeg -nostdin -v error -i %i -c:a ac3 -b:a 192k %o", "AC3 Stereo", 0, 0, 16,
     32},
    {"c48s.ac3", sfAC3, "48000", "2", "ffmpeg -nostdin -v error -i %i -c:a ac3 -b:a 256k %o", "AC3 Stereo", 0, 0, 16,
     32},
};

std::string Source(const FormatCase& c)
{
    return MakeFixture(std::string("table-src-") + c.rate + "-" + c.channels + ".wav",
                       std::string("sox -R -n -r ") + c.rate + " -c " + c.channels +
                           " -b 16 %o synth 2.7 sine 200:4000 sine 330 remix - vol 0.45");
}

std::string Make(const FormatCase& c)
{
    std::string cmd = c.encode;
    const std::string src = Source(c);
    for (size_t at; (at = cmd.find("%i")) != std::string::npos;)
        cmd.replace(at, 2, "'" + src + "'");
    return MakeFixture(std::string("table-") + c.name, cmd);
}

// Our sample i against ffmpeg's sample i + shift.
int MaxDifference(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& ref, int channels,
                  size_t shift)
{
    int worst = 0;
    const size_t refFrames = ref.size() / channels;
    const size_t frames = std::min(ours.size() / 2, refFrames > shift ? refFrames - shift : 0);
    for (size_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            worst =
                std::max(worst, std::abs(ours[i * 2 + ch] - ref[(i + shift) * channels + std::min(ch, channels - 1)]));
    return worst;
}

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class FormatTable : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatTable, LengthSamplesAndSeeks)
{
    const FormatCase& c = GetParam();
    const std::string path = Make(c);
    ASSERT_FALSE(path.empty());
    Opened o(path, c.format);
    ASSERT_EQ(1, o.result) << Text(o.decoder ? o.decoder->GetErrorText() : nullptr).size();
    const StreamFormat f = *o.decoder->GetFormat();
    EXPECT_EQ(static_cast<std::uint32_t>(std::atoi(c.rate)), f.nSamplesPerSec);
    // AC-3 output is always described as stereo
    EXPECT_EQ(c.format == sfAC3 ? 2u : static_cast<std::uint32_t>(std::atoi(c.channels)), f.nChannels);
    EXPECT_STREQ(c.description, f.pchDescription);
    ASSERT_GT(f.nLength, 0u);

    int last = -1;
    const auto all = DecodeAll(*o.decoder, 1001, &last);
    EXPECT_EQ(DECODER_END_OF_STREAM, last);
    EXPECT_EQ(f.nLength, all.size() / 2) << "reported length = delivered samples";

    int channels = 0;
    const auto ref = FfmpegDecode(path, &channels);
    ASSERT_EQ(std::atoi(c.channels), channels);
    const long refFrames = static_cast<long>(ref.size() / channels);
    EXPECT_EQ(refFrames + c.extraFrames, static_cast<long>(f.nLength)) << "ffmpeg's count";
    const int diff = MaxDifference(all, ref, channels, static_cast<size_t>(c.shift));
    std::cout << "[ " << c.name << " ] length " << f.nLength << ", ffmpeg " << refFrames
              << ", largest sample difference from ffmpeg " << diff << "\n";
    EXPECT_LE(diff, c.tolerance);

    // a seek lands on the very sample forward decoding gave
    for (std::uint32_t target : {f.nLength / 2, f.nLength / 3 + 17, f.nLength - 1}) {
        ASSERT_EQ(1, o.decoder->SeekSample(target)) << target;
        const auto tail = DecodeAll(*o.decoder, 777);
        ASSERT_EQ((f.nLength - target) * 2, tail.size()) << target;
        const int after = MaxDifference(tail.data(), all.data() + target * 2, tail.size());
        if (after)
            std::cout << "[ " << c.name << " ] after a seek to " << target << ": largest difference " << after << "\n";
        EXPECT_LE(after, c.seekTolerance) << "seek to " << target;
    }
    EXPECT_EQ(0, o.decoder->SeekSample(f.nLength));
}

// Reverse play hands out the forward samples backwards, from the position.
TEST_P(FormatTable, ReversePlay)
{
    const FormatCase& c = GetParam();
    Opened o(Make(c), c.format);
    ASSERT_EQ(1, o.result);
    const std::uint32_t length = o.decoder->GetFormat()->nLength;
    const auto all = DecodeAll(*o.decoder, 1024);
    ASSERT_EQ(length * 2, all.size());
    const std::uint32_t from = length - length / 5;
    ASSERT_EQ(1, o.decoder->SeekSample(from));
    ASSERT_EQ(1, o.decoder->SetReverse(1));
    std::vector<DecodeRequest> requests;
    const auto back = DecodeAll(*o.decoder, 1500, nullptr, &requests);
    ASSERT_EQ(from * 2, back.size());
    int worst = 0;
    for (std::uint32_t i = 0; i < from; ++i)
        for (int ch = 0; ch < 2; ++ch)
            worst = std::max(worst, std::abs(all[(from - 1 - i) * 2 + ch] - back[i * 2 + ch]));
    EXPECT_LE(worst, c.seekTolerance);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(from, requests.front().nStartPos);
    EXPECT_EQ(0u, requests.back().nEndPos);
}

// A live stream: the file pushed in pieces as the decoder asks for data.
TEST_P(FormatTable, LiveStreamDeliversTheSameSamples)
{
    const FormatCase& c = GetParam();
    const std::string path = Make(c);
    Opened whole(path, c.format);
    ASSERT_EQ(1, whole.result);
    const auto all = DecodeAll(*whole.decoder);

    // the first block holds the headers (flac writes 8 KB of padding)
    LiveOpened live(ReadFile(path), c.format, 20000);
    ASSERT_EQ(1, live.result);
    EXPECT_EQ(0, live.decoder->SeekSample(10));
    EXPECT_EQ(0, live.decoder->SetReverse(1));
    const auto out = PlayInPieces(live, 700, 3000);
    EXPECT_EQ(all.size(), out.size());
    ASSERT_EQ(all.size(), out.size());
    EXPECT_EQ(0, MaxDifference(out.data(), all.data(), all.size()));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

}  // namespace
