// A seek into the part of a stream that a cut of its file left as zeros:
// the decoder may refuse it, and then decoding goes on where it was.
#include "tests/audio/AudioTestSupport.h"

#include "audio/decoders/WAudioDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace audiotest;

namespace {

std::vector<std::int16_t> DecodeFrames(WAudioDecoder& decoder, std::uint32_t frames)
{
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
    DecodeRequest request{};
    request.pSamples = out.data();
    request.nFrames = frames;
    request.fInputEnded = 1;
    if (decoder.DecodeChunk(&request) != DECODER_OK)
        return {};
    out.resize(static_cast<std::size_t>(request.nFrames) * 2);
    return out;
}

}  // namespace

TEST(CutStream, RefusedSeekPastTheCutLeavesDecodingWhereItWas)
{
    const std::string source = "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=10 -fflags +bitexact ";
    struct Case {
        std::string fixture;
        std::uint32_t format;
    } cases[] = {
        {MakeFixture("cut-seek.flac", source + "-c:a flac -f flac %o"), sfFLAC},
        {MakeFixture("cut-seek.ogg", source + "-c:a libvorbis -f ogg %o"), sfOgg},
        {MakeFixture("cut-seek.mp3", source + "-c:a libmp3lame -b:a 64k -f mp3 %o"), sfMp3},
    };
    constexpr std::uint32_t kFirst = 4096;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        ASSERT_FALSE(c.fixture.empty());
        auto bytes = ReadFile(c.fixture);
        Opened whole(bytes, c.format);
        ASSERT_EQ(1, whole.result);
        const std::uint32_t total = whole.decoder->GetFormat()->nLength;
        const auto all = DecodeAll(*whole.decoder);
        // The last tenth as a view of a cut file reads it: zeros.
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 10 * 9), bytes.end(), 0);
        Opened cut(bytes, c.format);
        ASSERT_EQ(1, cut.result);
        const auto first = DecodeFrames(*cut.decoder, kFirst);
        ASSERT_EQ(first.size(), kFirst * 2);
        if (cut.decoder->SeekSample(total / 100 * 95))
            continue;  // taken: where it lands is the seek's, not the stream's as it was
        // Refused: the next frames are those after the first chunk (the
        // first half of the stream compared: the frames at the zeros differ).
        const auto after = DecodeAll(*cut.decoder);
        ASSERT_GT(after.size(), std::size_t(total));
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + total, all.begin() + kFirst * 2));
    }
}
