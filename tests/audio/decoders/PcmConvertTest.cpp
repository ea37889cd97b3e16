/*
 * Checks the raw sample converters that turn each input layout into interleaved 16-bit stereo, the
 * in-place widening they allow, and the byte-swap and frame-reversal helpers. It also checks three
 * small shared pieces: error text lookup, the factory's refusal of unknown ids, and the tag
 * record's allocate, set and free cycle. Each converter is called directly with a byte image and a
 * frame count, and its output is read back as host-order 16-bit values.
 */
#include "audio/decoders/PcmConvert.h"

#include "audio/decoders/DecoderError.h"
#include "audio/decoders/WAudioDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Reads a byte buffer back as 16-bit samples in host byte order; halving the size drops an odd
// trailing byte.
std::vector<std::int16_t> Frames(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

}  // namespace

TEST(PcmConvert, EveryInputFormatTo16BitStereo)
{
    using Fn = void (*)(const void*, std::uint32_t, void*);
    // Worked rules: unsigned 8-bit v gives (v - 128) * 256, so 0 gives -32768 and 255 gives 32512;
    // signed 8-bit 0xFF (-1) gives -256; 24-bit keeps its top two bytes, so 0x12 0x34 0x56 gives
    // 0x5634; 32-bit keeps its top 16 bits, so 0x0000FFFF gives 0 and 0xFFFFFFFF gives -1; mono
    // samples fill both channels.
    struct Case {
        const char* name;
        Fn fn;
        std::vector<std::uint8_t> in;
        std::uint32_t frames;
        std::vector<std::int16_t> expected;
    } cases[] = {
        {"u8 stereo", ConvertU8Stereo, {0, 128, 255, 1}, 2, {-32768, 0, 32512, -32512}},
        {"u8 mono", ConvertU8Mono, {0, 255}, 2, {-32768, -32768, 32512, 32512}},
        {"s8 stereo", ConvertS8Stereo, {0x80, 0x7F}, 1, {-32768, 32512}},
        {"s8 mono", ConvertS8Mono, {0xFF}, 1, {-256, -256}},
        {"16 mono", ExpandMono16, {0x01, 0x80, 0xFF, 0x7F}, 2, {-32767, -32767, 32767, 32767}},
        {"24 stereo", ConvertS24Stereo, {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80}, 1, {32767, -32768}},
        {"24 mono", ConvertS24Mono, {0x12, 0x34, 0x56}, 1, {0x5634, 0x5634}},
        {"32 stereo", ConvertS32Stereo, {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80}, 1, {32767, -32768}},
        {"32 stereo low bits dropped", ConvertS32Stereo, {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 1, {0, -1}},
        {"32 mono", ConvertS32Mono, {0x00, 0x00, 0x01, 0x00}, 1, {1, 1}},
    };
    for (const auto& c : cases) {
        // Each output frame is 4 bytes, and the 0xAA fill makes any sample the converter left
        // unwritten show up as 0xAAAA.
        std::vector<std::uint8_t> out(c.frames * 4, 0xAA);
        c.fn(c.in.data(), c.frames, out.data());
        EXPECT_EQ(Frames(out), c.expected) << c.name;
    }
}

TEST(PcmConvert, WideningWorksInPlace)
{
    // n mono frames at the start of a buffer with room for n stereo frames
    std::vector<std::int16_t> buf = {1, 2, 3, -4, 0, 0, 0, 0};
    // Input and output share one buffer, so this passes only if each mono sample is read before
    // the stereo output overwrites it.
    ExpandMono16(buf.data(), 4, buf.data());
    EXPECT_EQ(buf, (std::vector<std::int16_t>{1, 1, 2, 2, 3, 3, -4, -4}));

    std::vector<std::uint8_t> bytes = {0, 255, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Three 1-byte mono frames become three 4-byte stereo frames, exactly filling the 12 bytes.
    ConvertU8Mono(bytes.data(), 3, bytes.data());
    std::vector<std::int16_t> out(6);
    std::memcpy(out.data(), bytes.data(), 12);
    EXPECT_EQ(out, (std::vector<std::int16_t>{-32768, -32768, 32512, 32512, 0, 0}));
}

TEST(PcmConvert, SwapAndReverse)
{
    std::vector<std::uint16_t> s = {0x0102, 0x0304};
    // A count of 1 swaps both values, so the count is in frames of two 16-bit samples.
    SwapBytes16(s.data(), 1);
    EXPECT_EQ(s, (std::vector<std::uint16_t>{0x0201, 0x0403}));

    std::vector<std::uint32_t> one = {7};
    // Counts 1, 3 and 4 cover a lone frame, an odd count whose middle frame stays put, and an even
    // count.
    ReverseFrames(one.data(), 1);
    EXPECT_EQ(one[0], 7u);
    std::vector<std::uint32_t> three = {1, 2, 3};
    ReverseFrames(three.data(), 3);
    EXPECT_EQ(three, (std::vector<std::uint32_t>{3, 2, 1}));
    std::vector<std::uint32_t> four = {1, 2, 3, 4};
    ReverseFrames(four.data(), 4);
    EXPECT_EQ(four, (std::vector<std::uint32_t>{4, 3, 2, 1}));
}

TEST(DecoderError, CodesBeyondTheTableGiveUnknownError)
{
    DecoderError e(DecoderKind::Mp3);
    EXPECT_EQ(std::u16string(e.Text()), u"No error.");
    e.Set(4);
    EXPECT_EQ(std::u16string(e.Text()), u"Mp3Decoder: This is not valid mp3 stream.");
    // 500 lies past the message table, so it falls back to the decoder's unknown-error text.
    e.Set(500);
    EXPECT_EQ(std::u16string(e.Text()), u"Mp3Decoder: Unknown error.");
    e.Clear();
    EXPECT_EQ(std::u16string(e.Text()), u"No error.");
    // The static lookup prefixes the decoder name even for code 0, unlike Text() on a cleared
    // instance.
    EXPECT_EQ(std::u16string(DecoderError::TextOf(DecoderKind::WaveIn, 0)), u"WaveIn: No error.");
    EXPECT_EQ(std::u16string(DecoderError::TextOf(DecoderKind::Ac3, 2)), u"AC3Decoder: This is not valid AC3 stream.");
}

TEST(DecoderFactory, UnknownIdsCreateNothing)
{
    for (std::uint32_t id : {0u, 10u, 1000u})
        EXPECT_EQ(CreateDecoder(id), nullptr) << id;
}

TEST(TagRecord, AllocateGivesTwentyEmptyTextsAndFreeNullsThem)
{
    TagRecord r{};
    ASSERT_TRUE(AllocateTagRecord(r));
    for (auto* e : r.entry) {
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e[0], 0);
    }
    ASSERT_TRUE(SetTagText(r, TAG_TITLE, u"Title", 5));
    EXPECT_EQ(std::u16string(r.entry[TAG_TITLE]), u"Title");
    const std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
    ASSERT_TRUE(SetTagBytes(r, TAG_PICTURE_DATA, png, 4));
    EXPECT_EQ(std::memcmp(r.entry[TAG_PICTURE_DATA], png, 4), 0);
    FreeTagRecord(r);
    for (auto* e : r.entry)
        EXPECT_EQ(e, nullptr);
}
