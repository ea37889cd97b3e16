/*
 * Feeds the WAVE decoder RIFF images through a WBlockQueue, either whole or split into blocks, and
 * checks the format it reports, the 16-bit stereo frames it delivers and the error it sets when it
 * refuses a file. Images come from BuildWave with a WaveLayout that overrides header fields or
 * adds chunks, from byte-patched copies, or from fixture files made by sox and ffmpeg, whose
 * ffmpeg decode serves as the sample-for-sample reference. A decoder made by MakeWave is opened
 * with OpenStream, live when the second argument is 1, then read with DecodeAll or DecodeChunk.
 */
#include "tests/audio/AudioTestSupport.h"

#include "audio/decoders/DecoderError.h"
#include "audio/decoders/WAudioDecoder.h"
#include "audio/WBlockQueue.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace audiotest;

namespace {

DecoderPtr MakeWave()
{
    // Initialize gets all zeros because a WAVE stream takes its format from its header. EXPECT is
    // used instead of ASSERT because gtest's ASSERT macros need a void function, so a failed
    // creation still returns the null pointer.
    DecoderPtr d(CreateDecoder(sfWav));
    EXPECT_TRUE(d);
    EXPECT_EQ(1, d->Initialize(0, 0, 0, 0));
    return d;
}

std::vector<std::uint8_t> Ramp16Stereo(std::uint32_t frames)
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Left samples rise by 7 and right ones by 3 from 0x8000, wrapping in 16 bits and stored
        // little-endian, so neighbouring frames always differ.
        Put16LE(out, static_cast<std::uint16_t>(i * 7));
        Put16LE(out, static_cast<std::uint16_t>(0x8000 + i * 3));
    }
    return out;
}

// A WAVE file written by ffmpeg from a sox sweep: ffmpeg writes the
// extensible header for PCM above 48 kHz or 16 bits.
std::string ExtensibleFixture(const std::string& name, const std::string& soxFormat, const std::string& codec)
{
    // The sox source is always 16-bit, and the codec argument picks the sample format ffmpeg
    // writes, so one helper yields both 16-bit and 32-bit extensible files.
    return MakeFixture(name,
                       "sox -R -n " + soxFormat +
                           " -b 16 -t wav - synth 0.1 sine 300:3000 vol 0.7 "
                           "| ffmpeg -v error -i - -c:a " +
                           codec + " %o");
}

}  // namespace

// Every accepted sample format, with the conversion rule of each.
TEST(WaveDecoder, ConvertsEverySampleFormat)
{
    struct Case {
        std::uint16_t channels, bits;
        std::vector<std::uint8_t> data;
        std::vector<std::int16_t> expected;  // stereo
    };
    // WAVE 8-bit data is unsigned, with 128 as 0, while 16-bit and 32-bit data are signed
    // little-endian. 32-bit data keeps its top 16 bits, so 0x7FFFFFFF gives 32767 and 0x0000FFFF
    // gives 0.
    const Case cases[] = {
        {1, 8, {0, 128, 255}, {-32768, -32768, 0, 0, 32512, 32512}},
        {2, 8, {0, 255, 128, 1}, {-32768, 32512, 0, -32512}},
        {1, 16, {0x34, 0x12, 0xFF, 0xFF}, {0x1234, 0x1234, -1, -1}},
        {2, 16, {0x34, 0x12, 0x00, 0x80}, {0x1234, -32768}},
        {1, 32, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x00, 0x00}, {32767, 32767, 0, 0}},
        {2, 32, {0, 0, 0, 0x80, 0x00, 0x00, 0x34, 0x12}, {-32768, 0x1234}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << "ch " << c.bits << "bit");
        WaveLayout layout;
        // Only channels and bits are set; the bitrate check below relies on the layout's default
        // rate being 44100 Hz.
        layout.channels = c.channels;
        layout.bits = c.bits;
        auto image = BuildWave(layout, c.data);
        WBlockQueue queue;
        queue.Reset(0);
        queue.PushBack(image.data(), static_cast<std::uint32_t>(image.size()));
        auto d = MakeWave();
        ASSERT_EQ(1, d->OpenStream(&queue, 0, 0, 0)) << Text(d->GetErrorText()).size();
        StreamFormat* f = d->GetFormat();
        EXPECT_EQ(c.expected.size() / 2, f->nLength);
        EXPECT_EQ(c.channels, f->nChannels);
        // Output is always 16-bit stereo, so these two fields never depend on the input, while the
        // bitrate follows the input: 44100 * 1 * 8 = 352800 for 8-bit mono.
        EXPECT_EQ(16u, f->nBitsPerSample);
        EXPECT_EQ(4u, f->nBlockAlign);
        EXPECT_EQ(44100u * c.channels * c.bits, f->nAvgBitrate);
        EXPECT_EQ(std::string("WAVE PCM ") + std::to_string(c.bits) + "-bit UNCOMPRESSED " +
                      (c.channels == 1 ? "MONO" : "STEREO"),
                  f->pchDescription);
        int last = 0;
        EXPECT_EQ(c.expected, DecodeAll(*d, 2, &last));
        EXPECT_EQ(DECODER_END_OF_STREAM, last);
    }
}

// A file written by sox decodes to exactly what ffmpeg reads from it.
TEST(WaveDecoder, MatchesFfmpegOnSoxFile)
{
    for (const char* channels : {"1", "2"}) {
        std::string path =
            MakeFixture(std::string("sweep") + channels + ".wav",
                        std::string("sox -R -n -r 22050 -c ") + channels + " -b 16 %o synth 0.5 sine 200:5000 vol 0.7");
        ASSERT_FALSE(path.empty());
        auto bytes = ReadFile(path);
        WBlockQueue queue;
        queue.Reset(0);
        queue.PushBack(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        auto d = MakeWave();
        ASSERT_EQ(1, d->OpenStream(&queue, 0, 0, 0));
        int ch = 0;
        auto ref = FfmpegDecode(path, &ch);
        auto ours = DecodeAll(*d, 1000);
        // ref interleaves ch samples per frame and ours always interleaves 2. Comparing the first
        // and last channel of each frame also covers mono, where both output channels must equal
        // the one input sample.
        ASSERT_EQ(ref.size() / ch, ours.size() / 2);
        EXPECT_EQ(ours.size() / 2, d->GetFormat()->nLength);
        for (size_t i = 0; i < ours.size() / 2; ++i) {
            ASSERT_EQ(ref[i * ch], ours[i * 2]) << i;
            ASSERT_EQ(ref[i * ch + ch - 1], ours[i * 2 + 1]) << i;
        }
    }
}

TEST(WaveDecoder, RefusesBadHeaders)
{
    auto samples = Ramp16Stereo(64);
    WaveLayout floatLayout;
    floatLayout.tag = 3;
    floatLayout.bits = 32;
    WaveLayout bits24;
    bits24.bits = 24;
    WaveLayout threeChannels;
    threeChannels.channels = 3;
    WaveLayout zeroChannels;
    zeroChannels.channels = 0;
    WaveLayout oddAlign;
    oddAlign.blockAlign = 3;
    WaveLayout zeroRate;
    zeroRate.rate = 0;
    auto good = BuildWave({}, samples);
    auto notWave = good;
    // Byte 8 starts the WAVE form type, after the 4-byte RIFF id and the 4-byte size.
    notWave[8] = 'X';
    // extensible headers whose sub-format is not plain PCM in every bit
    const auto extensibleFloat = ReadFile(MakeFixture(
        "ext-float.wav",
        "sox -R -n -r 96000 -c 2 -b 16 -t wav - synth 0.05 sine 440 | ffmpeg -v error -i - -c:a pcm_f32le %o"));
    auto extensible24In32 = ReadFile(ExtensibleFixture("ext-s32-mono.wav", "-r 44100 -c 1", "pcm_s32le"));
    // Bytes 20-21 hold the format tag, 0xFFFE for the extensible header, and byte 38 holds its
    // valid-bits field. Lowering it to 24 of the 32 stored bits is enough to have the file refused
    // as compressed.
    ASSERT_EQ(0xFFFE, extensible24In32[20] | extensible24In32[21] << 8);
    ASSERT_EQ(32, extensible24In32[38]);
    extensible24In32[38] = 24;  // valid bits
    auto hugeChunk = good;
    // Bytes 16-19 hold the fmt chunk's size; 0xFFFFFFFF claims far more than the file holds.
    hugeChunk[16] = 0xFF, hugeChunk[17] = 0xFF, hugeChunk[18] = 0xFF, hugeChunk[19] = 0xFF;

    using enum WaveError;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> image;
        WaveError code;
    };
    // In this layout the RIFF header fills bytes 0-11, the fmt chunk 12-35 and the data chunk
    // header 36-43. The cuts at 12, 30, 36 and 42 below end the file in each of these parts.
    const Case cases[] = {
        {"float", BuildWave(floatLayout, samples), kCompressed},
        {"24-bit", BuildWave(bits24, samples), kBits},
        {"3 channels", BuildWave(threeChannels, samples), kChannels},
        {"0 channels", BuildWave(zeroChannels, samples), kChannels},
        {"extensible float", extensibleFloat, kCompressed},
        {"extensible, 24 valid bits of 32", extensible24In32, kCompressed},
        {"block align 3", BuildWave(oddAlign, samples), kInvalidStream},
        {"rate 0", BuildWave(zeroRate, samples), kInvalidStream},
        {"not WAVE", notWave, kInvalidStream},
        {"fmt size huge", hugeChunk, kInvalidStream},
        {"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 12), kInvalidStream},
        // the fmt chunk cut by the end of the file, no data chunk, its header cut
        {"fmt cut", std::vector<std::uint8_t>(good.begin(), good.begin() + 30), kInvalidStream},
        {"no data chunk", std::vector<std::uint8_t>(good.begin(), good.begin() + 36), kInvalidStream},
        {"data header cut", std::vector<std::uint8_t>(good.begin(), good.begin() + 42), kInvalidStream},
        {"no fmt chunk",
         [&] {
             auto b = good;
             // Byte 12 starts the fmt chunk's id, so this changes it and the chunk is no longer
             // recognised.
             b[12] = 'X';
             return b;
         }(),
         kInvalidStream},
        {"one byte", {'R'}, kInvalidStream},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WBlockQueue queue;
        queue.Reset(0);
        queue.PushBack(c.image.data(), static_cast<std::uint32_t>(c.image.size()));
        auto d = MakeWave();
        EXPECT_EQ(0, d->OpenStream(&queue, 0, 0, 0));
        EXPECT_EQ(Text(DecoderError::TextOf(DecoderKind::Wave, c.code)), Text(d->GetErrorText()));
        // A refused open leaves a zero sample rate in the reported format.
        EXPECT_EQ(0u, d->GetFormat()->nSamplesPerSec);
    }
    // A queue that was never filled is refused with the invalid-stream text as well.
    WBlockQueue empty;
    auto d = MakeWave();
    EXPECT_EQ(0, d->OpenStream(&empty, 0, 0, 0));
    EXPECT_EQ(std::u16string(u"WaveDecoder: This is not valid WAVE stream."), Text(d->GetErrorText()));
}

// Headers that real writers leave: every other player opens them. Each
// opens, reports and delivers exactly what ffmpeg reads from it, sample for
// sample.
TEST(WaveDecoder, OpensHeadersThatRealWritersLeave)
{
    const std::string source = "sox -R -n -r 8000 -c 2 -b 16 -t wav - synth 0.1 sine 440 sine 660";
    std::vector<std::uint8_t> ramp = Ramp16Stereo(301);
    std::vector<std::uint8_t> odd(301);  // 8-bit mono: an odd-sized data chunk
    for (size_t i = 0; i < odd.size(); ++i)
        odd[i] = static_cast<std::uint8_t>(i * 5);
    WaveLayout mono8;
    mono8.channels = 1;
    mono8.bits = 8;
    // Writes v little-endian at offset at into a copy and returns the copy, so calls can nest.
    auto patch32 = [](std::vector<std::uint8_t> b, size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        return b;
    };
    auto unpatched = [&](std::uint32_t riffSize) {  // header written before the data, never updated
        // Offset 4 holds the RIFF size and offset 40 the data size; the samples stay in place, so
        // only the sizes are wrong.
        return patch32(patch32(BuildWave({}, ramp), 4, riffSize), 40, 0);
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> image;
    };
    std::vector<Case> cases = {
        // streaming writers: sizes 0x7FFFF024/0x7FFFF000 (sox), 0xFFFFFFFF with a LIST chunk first (ffmpeg)
        {"sox to a pipe", ReadFile(MakeFixture("sox-pipe.wav", source + " | cat > %o"))},
        {"ffmpeg to a pipe",
         ReadFile(
             MakeFixture("ffmpeg-pipe.wav", source + " | ffmpeg -v error -i - -f wav -c:a pcm_s16le - | cat > %o"))},
        {"RIFF 36, data 0", unpatched(36)},
        {"RIFF 0, data 0", unpatched(0)},
        {"odd data without its pad byte",
         [&] {
             auto b = BuildWave(mono8, odd);
             b.pop_back();
             return b;
         }()},
        {"bytes after the RIFF chunk",
         [&] {
             auto b = BuildWave({}, ramp);
             b.insert(b.end(), 128, 'T');
             return b;
         }()},
        {"data running past the end",
         [&] {
             WaveLayout longer;
             // The header claims 1000 more data bytes than follow it.
             longer.dataSizeDelta = 1000;
             return BuildWave(longer, ramp);
         }()},
        // a streaming writer that patched the RIFF size, or set it to
        // 0xFFFFFFFF, but left the data size 0
        {"RIFF covering the file, data 0", patch32(BuildWave({}, ramp), 40, 0)},
        {"RIFF 0xFFFFFFFF, data 0", unpatched(0xFFFFFFFF)},
        // a game's sound effect (the byte rate, rate times alignment, is 0 too)
        {"block alignment and byte rate 0",
         [&] {
             WaveLayout zero;
             zero.blockAlign = 0;
             return BuildWave(zero, ramp);
         }()},
        // ffmpeg's extensible header holding PCM
        {"extensible, 16-bit 96 kHz stereo",
         ReadFile(ExtensibleFixture("ext-s16-96k.wav", "-r 96000 -c 2", "pcm_s16le"))},
        {"extensible, 32-bit mono", ReadFile(ExtensibleFixture("ext-s32-mono.wav", "-r 44100 -c 1", "pcm_s32le"))},
    };
    // (each case in a function of its own, so that a failed assertion ends
    // only that case)
    const auto check = [&](const Case& c) {
        // Every image must be larger than the 44-byte header.
        ASSERT_GT(c.image.size(), 44u);
        // Each case gets its own path, keyed by its index, so the cases never overwrite each
        // other's files.
        const std::string path = TmpDir() + "/header-" + std::to_string(&c - cases.data()) + ".wav";
        WriteFile(path, c.image);
        std::remove((path + ".ffmpeg.raw").c_str());
        int channels = 0;
        const auto ref = FfmpegDecode(path, &channels);
        ASSERT_GT(channels, 0);
        ASSERT_GT(ref.size(), 0u);

        WBlockQueue queue;
        queue.Reset(0);
        queue.PushBack(c.image.data(), static_cast<std::uint32_t>(c.image.size()));
        auto d = MakeWave();
        ASSERT_EQ(1, d->OpenStream(&queue, 0, 0, 0)) << "refused";
        // The reported length must match the reference frame count even where the header's sizes
        // are wrong.
        EXPECT_EQ(ref.size() / channels, d->GetFormat()->nLength);
        EXPECT_NE(0u, d->GetBitrate(1)) << "from the header, or from the sample format where it says 0";
        const auto ours = DecodeAll(*d, 1000);
        // ref interleaves channels samples per frame; ours always interleaves 2.
        ASSERT_EQ(ref.size() / channels, ours.size() / 2);
        for (size_t i = 0; i < ours.size() / 2; ++i) {
            ASSERT_EQ(ref[i * channels], ours[i * 2]) << i;
            ASSERT_EQ(ref[i * channels + channels - 1], ours[i * 2 + 1]) << i;
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

// A live WAVE stream ends where its data chunk's declared size ends: the pad
// byte and the chunks after it are not played as sound. A size left
// unpatched (0xFFFFFFFF) runs to the end of the input.
TEST(WaveDecoder, LiveStreamStopsAtTheDataChunksEnd)
{
    std::vector<std::uint8_t> odd(301);
    for (size_t i = 0; i < odd.size(); ++i)
        odd[i] = static_cast<std::uint8_t>(i);
    WaveLayout mono8;
    mono8.channels = 1;
    mono8.bits = 8;
    std::vector<std::uint8_t> list;
    PutText(list, "INFO");
    PutChunk(list, "INAM", std::vector<std::uint8_t>(40, 'x'));
    PutChunk(mono8.after, "LIST", list);
    const auto image = BuildWave(mono8, odd);
    auto unknown = image;
    // Bytes 40-43 hold the data size, set here to 0xFFFFFFFF.
    for (int i = 0; i < 4; ++i)
        unknown[40 + i] = 0xFF;
    const struct {
        const char* name;
        const std::vector<std::uint8_t>& image;
        std::uint32_t frames;
    } cases[] = {
        {"declared size", image, 301},
        {"size never patched", unknown, static_cast<std::uint32_t>(image.size() - 44)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WBlockQueue queue;
        queue.Reset(1);
        // The first 160 bytes hold the 44-byte header and the first 116 sound bytes, and the rest
        // arrives as a second block.
        queue.PushBack(c.image.data(), 160);  // the headers and some data; the rest follows
        queue.PushBack(c.image.data() + 160, static_cast<std::uint32_t>(c.image.size() - 160));
        auto d = MakeWave();
        ASSERT_EQ(1, d->OpenStream(&queue, 1, 0, 0));
        int last = 0;
        const auto got = DecodeAll(*d, 64, &last);
        EXPECT_EQ(DECODER_END_OF_STREAM, last);
        // With the declared size, the 301 data bytes give 301 frames. With the unpatched size,
        // every byte after the 44-byte header, the pad and the LIST chunk included, becomes an
        // 8-bit mono frame.
        ASSERT_EQ(c.frames, got.size() / 2);
        for (std::uint32_t i = 0; i < 301; ++i)
            ASSERT_EQ(static_cast<std::int16_t>((i * 256) - 32768), got[i * 2]) << i;
    }
}

// A data size of 0 with audio behind it runs to the RIFF chunk's end, in a
// live stream as in the whole one (bytes after the RIFF chunk are not
// sound); with a chunk behind it, the data chunk is empty.
TEST(WaveDecoder, DataSizeZeroWithAudioBehindItRunsToTheRiffEnd)
{
    const auto ramp = Ramp16Stereo(301);
    auto zeroData = [](std::vector<std::uint8_t> b) {
        // Bytes 40-43 hold the data chunk's size.
        std::fill(b.begin() + 40, b.begin() + 44, 0);
        return b;
    };
    auto trailing = zeroData(BuildWave({}, ramp));
    trailing.insert(trailing.end(), 128, 'T');
    WaveLayout listAfter;
    std::vector<std::uint8_t> list;
    PutText(list, "INFO");
    PutChunk(list, "INAM", std::vector<std::uint8_t>(100, 'x'));  // a live head holds it all
    PutChunk(listAfter.after, "LIST", list);
    const auto emptyData = zeroData(BuildWave(listAfter, {}));
    const struct {
        const char* name;
        std::vector<std::uint8_t> image;
        std::uint32_t frames;
    } cases[] = {
        {"audio, then bytes after the RIFF chunk", trailing, 301},
        {"a LIST chunk behind it", emptyData, 0},
    };
    for (const auto& c : cases) {
        // Each image is decoded both whole and live, and both runs must stop at the same frame.
        for (const int live : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << (live ? ", live" : ""));
            WBlockQueue queue;
            queue.Reset(0);
            queue.PushBack(c.image.data(), static_cast<std::uint32_t>(c.image.size()));
            auto d = MakeWave();
            ASSERT_EQ(1, d->OpenStream(&queue, live, 0, 0));
            EXPECT_EQ(c.frames, d->GetFormat()->nLength);
            int last = 0;
            const auto got = DecodeAll(*d, 64, &last);
            EXPECT_EQ(DECODER_END_OF_STREAM, last);
            // The output bytes are compared with the first frames * 4 ramp bytes; with 0 frames,
            // two empty vectors are compared.
            EXPECT_TRUE(std::vector<std::uint8_t>(ramp.begin(), ramp.begin() + c.frames * 4) ==
                        std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(got.data()),
                                                  reinterpret_cast<const std::uint8_t*>(got.data()) + got.size() * 2));
        }
    }
}

TEST(WaveDecoder, SeekIsSampleExact)
{
    const std::uint32_t frames = 5000;
    auto image = BuildWave({}, Ramp16Stereo(frames));
    WBlockQueue queue;
    queue.Reset(0);
    queue.PushBack(image.data(), static_cast<std::uint32_t>(image.size()));
    auto d = MakeWave();
    ASSERT_EQ(1, d->OpenStream(&queue, 0, 0, 0));
    // 333 does not divide 5000, so the reference decode ends with a shorter chunk of 5 frames.
    auto full = DecodeAll(*d, 333);
    ASSERT_EQ(frames * 2, full.size());
    // 1151 lands inside a 256-frame chunk, and frames - 1 is the last frame.
    for (std::uint32_t s : {0u, 1u, 1151u, 2500u, frames - 1}) {
        SCOPED_TRACE(s);
        ASSERT_EQ(1, d->SeekSample(s));
        std::vector<DecodeRequest> requests;
        auto tail = DecodeAll(*d, 256, nullptr, &requests);
        EXPECT_EQ(std::vector<std::int16_t>(full.begin() + s * 2, full.end()), tail);
        ASSERT_FALSE(requests.empty());
        // The first request after a seek must start at the frame sought and report it as the seek
        // origin; the last request must end at the stream's end.
        EXPECT_EQ(s, requests[0].nStartPos);
        EXPECT_EQ(s, requests[0].nSeekOrigin);
        EXPECT_EQ(frames, requests.back().nEndPos);
    }
    // frames is one past the last frame, so it is refused; 0xFFFFFFFF is refused as well.
    EXPECT_EQ(0, d->SeekSample(frames));
    EXPECT_EQ(std::u16string(u"WaveDecoder: Seek position is out of bounds."), Text(d->GetErrorText()));
    EXPECT_EQ(0, d->SeekSample(0xFFFFFFFFu));
}

TEST(WaveDecoder, ReversePlayHandsOutChunksBackwards)
{
    auto image = BuildWave({}, Ramp16Stereo(1000));
    WBlockQueue queue;
    queue.Reset(0);
    queue.PushBack(image.data(), static_cast<std::uint32_t>(image.size()));
    auto d = MakeWave();
    ASSERT_EQ(1, d->SetReverse(1));  // before the open: kept for the stream
    ASSERT_EQ(1, d->OpenStream(&queue, 0, 0, 0));
    ASSERT_EQ(1, d->SeekSample(999));
    ASSERT_EQ(1, d->SetReverse(0));
    // Going forward from frame 999 leaves a single frame, which is 2 samples.
    auto forward = DecodeAll(*d, 400);  // only the last frame
    ASSERT_EQ(2u, forward.size());
    ASSERT_EQ(1, d->SetReverse(1));
    // the cursor is now at the end: 1000 frames lie before it
    std::vector<DecodeRequest> requests;
    int last = 0;
    auto backward = DecodeAll(*d, 400, &last, &requests);
    EXPECT_EQ(DECODER_END_OF_STREAM, last);
    ASSERT_EQ(3u, requests.size());
    // Each row is frames, start and end: going back from 1000 in chunks of 400 gives 1000 to 600,
    // 600 to 200, then the remaining 200 down to 0.
    const std::uint32_t expected[][3] = {{400, 1000, 600}, {400, 600, 200}, {200, 200, 0}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(expected[i][0], requests[i].nFrames);
        EXPECT_EQ(expected[i][1], requests[i].nStartPos);
        EXPECT_EQ(expected[i][2], requests[i].nEndPos);
        EXPECT_EQ(1u, requests[i].fReverse);
    }
    // the reverse of the forward samples, frame by frame
    ASSERT_EQ(1, d->SetReverse(0));
    ASSERT_EQ(1, d->SeekSample(0));
    auto all = DecodeAll(*d, 400);
    ASSERT_EQ(all.size(), backward.size());
    for (size_t f = 0; f < 1000; ++f) {
        // Backward frame f is forward frame 999 - f, with left and right kept in place inside the
        // frame.
        ASSERT_EQ(all[f * 2], backward[(999 - f) * 2]);
        ASSERT_EQ(all[f * 2 + 1], backward[(999 - f) * 2 + 1]);
    }
}

// A live stream: the header is dropped from the queue, frames are read as
// they arrive, and 32-bit stereo frames (8 bytes) never overrun the output.
TEST(WaveDecoder, DynamicStreamReadsFromQueue)
{
    WaveLayout layout;
    layout.bits = 32;
    // 300 frames of 8 bytes are 2400 bytes; 800 more makes 3200 / 8 = 400 frames, the length
    // reported at open.
    layout.dataSizeDelta = 800;  // a live stream declares more than it has yet
    std::vector<std::uint8_t> samples;
    for (std::uint32_t i = 0; i < 300; ++i) {
        // Shifting by 16 puts i in the top half, the part that survives conversion to 16 bits.
        Put32LE(samples, i << 16);
        Put32LE(samples, (0x7FFF - i) << 16);
    }
    auto image = BuildWave(layout, samples);
    // The first 200 bytes hold the 44-byte header and 156 sound bytes, which is 19 whole frames
    // and half of the next one.
    std::vector<std::uint8_t> head(image.begin(), image.begin() + 200);
    std::vector<std::uint8_t> rest(image.begin() + 200, image.end());
    WBlockQueue queue;
    queue.Reset(1);
    queue.PushBack(head.data(), static_cast<std::uint32_t>(head.size()));
    auto d = MakeWave();
    ASSERT_EQ(1, d->OpenStream(&queue, 1, 0, 0));
    EXPECT_EQ(400u, d->GetFormat()->nLength);
    // Seek and reverse are refused on a live stream, each with its own message.
    EXPECT_EQ(0, d->SeekSample(0));
    EXPECT_EQ(std::u16string(u"WaveDecoder: Seek is not supported on managed stream."), Text(d->GetErrorText()));
    EXPECT_EQ(0, d->SetReverse(1));
    EXPECT_EQ(std::u16string(u"WaveDecoder: Reverse mod is not supported on managed stream."), Text(d->GetErrorText()));

    // an output buffer of exactly the frames asked for, guarded on both sides
    std::vector<std::int16_t> buffer(2 * 100 + 16, 0x5A5A);
    DecodeRequest request{};
    request.pSamples = buffer.data() + 8;
    request.nFrames = 100;
    // 19 frames do not fill the 100 asked for, and the input has not ended, so nothing is
    // delivered.
    EXPECT_EQ(DECODER_NEED_DATA, d->DecodeChunk(&request));
    queue.PushBack(rest.data(), static_cast<std::uint32_t>(rest.size()));
    std::vector<std::int16_t> got;
    int result;
    for (;;) {
        request = DecodeRequest{};
        request.pSamples = buffer.data() + 8;
        request.nFrames = 100;
        request.fInputEnded = 1;
        result = d->DecodeChunk(&request);
        if (result != DECODER_OK)
            break;
        // nBytesQueued reports what is left in the queue after this call.
        EXPECT_EQ(queue.GetSize(), request.nBytesQueued);
        got.insert(got.end(), buffer.begin() + 8, buffer.begin() + 8 + request.nFrames * 2);
        // The 8 guard samples on each side must keep their 0x5A5A fill, so no write goes outside
        // the 100 frames.
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(0x5A5A, buffer[i]);
            ASSERT_EQ(0x5A5A, buffer[buffer.size() - 1 - i]);
        }
    }
    EXPECT_EQ(DECODER_END_OF_STREAM, result);
    // Decoding stops after the 300 frames that arrived, not the 400 the header declared.
    ASSERT_EQ(600u, got.size());
    for (std::uint32_t i = 0; i < 300; ++i) {
        ASSERT_EQ(static_cast<std::int16_t>(i), got[i * 2]);
        ASSERT_EQ(static_cast<std::int16_t>(0x7FFF - i), got[i * 2 + 1]);
    }
}

TEST(WaveDecoder, ReadsRiffInfoTags)
{
    // INFO texts are 8-bit, and this code page decides how they become UTF-16; it is reset at the
    // end of the test.
    platform::SetAnsiCodePage("UTF-8");
    std::vector<std::uint8_t> info;
    PutText(info, "INFO");
    auto field = [&](const char* id, const std::string& text) {
        std::vector<std::uint8_t> data(text.begin(), text.end());
        data.push_back(0);
        PutChunk(info, id, data);
    };
    field("INAM", "Title \xC3\xA9t\xC3\xA9");
    field("IART", "Artist");
    field("ICMT", "A comment");
    field("IGNR", "Speech");
    field("ICRD", "2024");
    field("ISBJ", "7");
    WaveLayout layout;
    PutChunk(layout.after, "LIST", info);
    auto image = BuildWave(layout, Ramp16Stereo(10));
    WBlockQueue queue;
    queue.Reset(0);
    queue.PushBack(image.data(), static_cast<std::uint32_t>(image.size()));
    auto d = MakeWave();
    ASSERT_EQ(1, d->OpenStream(&queue, 0, 0, 0));
    TagRecord* tags = d->ReadTags(1, 0, 0, 0, 0);
    ASSERT_TRUE(tags);
    // ISBJ supplies the track field here. No chunk gives an album or a URL, and both come back as
    // empty strings.
    const std::pair<int, std::u16string> expected[] = {
        {TAG_TITLE, u"Title été"}, {TAG_ARTIST, u"Artist"}, {TAG_ALBUM, u""},  {TAG_COMMENT, u"A comment"},
        {TAG_GENRE, u"Speech"},    {TAG_YEAR, u"2024"},     {TAG_TRACK, u"7"}, {TAG_URL, u""},
    };
    for (const auto& [index, text] : expected)
        EXPECT_EQ(text, Text(tags->entry[index])) << index;

    // a DISP text chunk (clipboard format 1) gives the title when INAM is absent
    std::vector<std::uint8_t> disp = {1, 0, 0, 0};
    PutText(disp, "Shown name");
    disp.push_back(0);
    std::vector<std::uint8_t> artistOnly;
    PutText(artistOnly, "INFO");
    PutChunk(artistOnly, "IART", {'X', 0});
    WaveLayout dispLayout;
    PutChunk(dispLayout.before, "DISP", disp);
    PutChunk(dispLayout.after, "LIST", artistOnly);
    auto dispImage = BuildWave(dispLayout, Ramp16Stereo(10));
    WBlockQueue q1;
    q1.Reset(0);
    q1.PushBack(dispImage.data(), static_cast<std::uint32_t>(dispImage.size()));
    // The same decoder is reopened on a new queue, and its tags then come from the new stream.
    ASSERT_EQ(1, d->OpenStream(&q1, 0, 0, 0));
    tags = d->ReadTags(1, 0, 0, 0, 0);
    ASSERT_TRUE(tags);
    EXPECT_EQ(u"Shown name", Text(tags->entry[TAG_TITLE]));
    EXPECT_EQ(u"X", Text(tags->entry[TAG_ARTIST]));

    // no LIST/INFO: "No ID3 data."
    auto plain = BuildWave({}, Ramp16Stereo(10));
    WBlockQueue q2;
    q2.Reset(0);
    q2.PushBack(plain.data(), static_cast<std::uint32_t>(plain.size()));
    ASSERT_EQ(1, d->OpenStream(&q2, 0, 0, 0));
    // Without a LIST chunk the call returns null and sets the no-tag message.
    EXPECT_EQ(nullptr, d->ReadTags(1, 0, 0, 0, 0));
    EXPECT_EQ(std::u16string(u"WaveDecoder: No ID3 data."), Text(d->GetErrorText()));
    platform::SetAnsiCodePage("");
}

TEST(DecoderFactory, CreatesOnlyKnownIds)
{
    for (std::uint32_t id : {0u, 10u, 1000u})
        EXPECT_EQ(nullptr, CreateDecoder(id)) << id;
}
