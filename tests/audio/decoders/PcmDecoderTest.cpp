/*
 * Drives the raw PCM decoder through its public interface. Initialize checks the caller's rate,
 * channel, bit-width and byte-order options. OpenStream then takes a WBlockQueue of headerless
 * sample bytes, and DecodeChunk or the DecodeAll helper pulls 16-bit stereo frames from it. The
 * last test follows a live queue that gets more input after the open and is told later that the
 * input has ended.
 */
#include "tests/audio/AudioTestSupport.h"

#include "audio/decoders/WAudioDecoder.h"
#include "audio/WBlockQueue.h"

#include <gtest/gtest.h>

#include <memory>

using namespace audiotest;

TEST(PcmDecoder, InitializeChecksOptions)
{
    struct Case {
        std::uintptr_t rate, channels, bits, bigEndian;
        // Options are passed as pointer-sized integers, as Initialize takes them.
        const char16_t* text;  // nullptr: accepted
    };
    const Case cases[] = {
        {44100, 2, 16, 0, nullptr},
        {8000, 1, 8, 1, nullptr},
        {0, 2, 16, 0, u"PCMDecoder: Unsupported sample rate."},
        {44100, 0, 16, 0, u"PCMDecoder: Unsupported channel number."},
        {44100, 3, 16, 0, u"PCMDecoder: Unsupported channel number."},
        {44100, 2, 24, 0, u"PCMDecoder: Unsupported bits per sample."},
        {44100, 2, 32, 0, u"PCMDecoder: Unsupported bits per sample."},
    };
    for (const auto& c : cases) {
        DecoderPtr d(CreateDecoder(sfPCM));
        ASSERT_TRUE(d);
        // Initialize returns 1 on acceptance and 0 on refusal; a refusal sets its message, and an
        // acceptance leaves "No error.".
        EXPECT_EQ(c.text ? 0 : 1, d->Initialize(c.rate, c.channels, c.bits, c.bigEndian));
        EXPECT_EQ(Text(c.text ? c.text : u"No error."), Text(d->GetErrorText()));
    }
}

TEST(PcmDecoder, DecodesWithByteOrderAndWidth)
{
    struct Case {
        unsigned channels, bits, bigEndian;
        std::vector<std::uint8_t> data;
        std::vector<std::int16_t> expected;
        const char* description;
    };
    // Byte order matters only for 16-bit data: big-endian reads 0x12 0x34 as 0x1234 and
    // little-endian reads it as 0x3412, while 0xFF 0xFE is -2 one way and -257 (0xFEFF) the other.
    // 8-bit data is unsigned, with 128 as silence, and mono fills both channels.
    const Case cases[] = {
        {2, 16, 1, {0x12, 0x34, 0xFF, 0xFE}, {0x1234, -2}, "RAW PCM UNCOMPRESSED STEREO"},
        {2, 16, 0, {0x12, 0x34, 0xFF, 0xFE}, {0x3412, -257}, "RAW PCM UNCOMPRESSED STEREO"},
        {1, 16, 1, {0x12, 0x34}, {0x1234, 0x1234}, "RAW PCM UNCOMPRESSED MONO"},
        {1, 8, 1, {0, 128, 255}, {-32768, -32768, 0, 0, 32512, 32512}, "RAW PCM UNCOMPRESSED MONO"},
    };
    for (const auto& c : cases) {
        DecoderPtr d(CreateDecoder(sfPCM));
        ASSERT_EQ(1, d->Initialize(8000, c.channels, c.bits, c.bigEndian));
        WBlockQueue queue;
        queue.Reset(0);
        queue.PushBack(c.data.data(), static_cast<std::uint32_t>(c.data.size()));
        ASSERT_EQ(1, d->OpenStream(&queue, 0, 0, 0));
        // nLength counts frames, half the stereo sample count. The bitrate comes from the input
        // format: 8000 Hz times channels times bits.
        EXPECT_EQ(c.expected.size() / 2, d->GetFormat()->nLength);
        EXPECT_EQ(8000u * c.channels * c.bits, d->GetFormat()->nAvgBitrate);
        EXPECT_STREQ(c.description, d->GetFormat()->pchDescription);
        EXPECT_EQ(c.expected, DecodeAll(*d, 7));
        // Raw PCM carries no tags, so the call returns null and sets the unsupported-function
        // text.
        EXPECT_EQ(nullptr, d->ReadTags(2, 0, 0, 0, 0));
        EXPECT_EQ(Text(u"PCMDecoder: Function not supported in this decoder."), Text(d->GetErrorText()));
    }
}

// 300 frames queued, 441 wanted: wait until the producer ends the input,
// then hand out the 300, then end.
TEST(PcmDecoder, DynamicStreamWaitsForAFullChunk)
{
    DecoderPtr d(CreateDecoder(sfPCM));
    ASSERT_EQ(1, d->Initialize(44100, 2, 16, 0));
    // 100 frames are queued before the open and 200 after it; the second block ends with 2 bytes
    // that do not fill a 4-byte frame.
    std::vector<std::uint8_t> first(100 * 4, 1), second(200 * 4 + 2, 2);  // 2 stray bytes at the end
    WBlockQueue queue;
    queue.Reset(1);
    queue.PushBack(first.data(), static_cast<std::uint32_t>(first.size()));
    ASSERT_EQ(1, d->OpenStream(&queue, 1, 0, 0));
    // The length counts only the 400 bytes queued when the stream was opened.
    EXPECT_EQ(100u, d->GetFormat()->nLength);
    queue.PushBack(second.data(), static_cast<std::uint32_t>(second.size()));

    std::vector<std::int16_t> buffer(441 * 2);
    DecodeRequest r{};
    r.pSamples = buffer.data();
    r.nFrames = 441;
    // Only 300 of the 441 frames wanted are queued, and the input has not ended, so nothing is
    // delivered.
    EXPECT_EQ(DECODER_NEED_DATA, d->DecodeChunk(&r));
    EXPECT_EQ(0u, r.nFrames);
    r = DecodeRequest{};
    r.pSamples = buffer.data();
    r.nFrames = 441;
    r.fInputEnded = 1;
    // Once the input has ended, the decoder hands out the 300 frames it has, from position 0 to
    // 300. The first block is used up, while the second stays queued with its 2 stray bytes.
    ASSERT_EQ(DECODER_OK, d->DecodeChunk(&r));
    EXPECT_EQ(300u, r.nFrames);
    EXPECT_EQ(0u, r.nStartPos);
    EXPECT_EQ(300u, r.nEndPos);
    EXPECT_EQ(1u, r.nBlocksConsumed);
    EXPECT_EQ(1u, r.nBlocksQueued);
    EXPECT_EQ(2u, r.nBytesQueued);
    // Every sample is two equal fill bytes: 0x0101 from the first block, 0x0202 from the last
    // frame of the second.
    EXPECT_EQ(0x0101, buffer[0]);
    EXPECT_EQ(0x0202, buffer[299 * 2]);
    r = DecodeRequest{};
    r.pSamples = buffer.data();
    r.nFrames = 441;
    r.fInputEnded = 1;
    // The 2 leftover bytes make no whole frame, so the stream ends.
    EXPECT_EQ(DECODER_END_OF_STREAM, d->DecodeChunk(&r));
}
