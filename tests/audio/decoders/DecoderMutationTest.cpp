// Damaged input: every parser sees fixtures with flipped bytes and cut
// ends (fixed seed, bounded loops). Nothing may crash, hang or read outside
// the block; the sanitizer build turns any stray read into a failure. Each
// mutated block is an allocation of exactly its size.
#include "tests/audio/AudioTestSupport.h"

#include "audio/decoders/WAudioDecoder.h"
#include "audio/WBlockQueue.h"
#include "audio/tags/Base64.h"
#include "audio/tags/WTagReader.h"
#include "tests/support/LiveDecode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

using namespace audiotest;

namespace {

// Owns a heap array of exactly `size` bytes, so any decoder read past `size` leaves the
// allocation. `Mutate` never makes it empty.
struct Block {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
};

// A copy with a few bytes changed, or cut short, or both.
Block Mutate(const std::vector<std::uint8_t>& source, std::mt19937& rng)
{
    std::size_t size = source.size();
    // Mode 0 only cuts. Modes 1 and 2 keep the full length and flip bytes. Mode 3 cuts and flips.
    int mode = rng() % 4;
    if (mode == 0 || mode == 3)
        size = rng() % (source.size() + 1);
    Block b;
    // A cut to 0 bytes still allocates one byte, zeroed below, so the parser gets a one-byte block
    // rather than a zero-size array.
    b.size = size ? size : 1;
    b.data.reset(new std::uint8_t[b.size]);
    std::memcpy(b.data.get(), source.data(), std::min(size, source.size()));
    if (size == 0)
        b.data[0] = 0;
    // Modes 1 to 3 change between 1 and 12 bytes.
    if (mode != 0) {
        int flips = 1 + rng() % 12;
        for (int i = 0; i < flips; ++i) {
            // favour the headers, where the lengths are
            std::size_t at = (rng() % 2) ? rng() % std::min<std::size_t>(b.size, 256) : rng() % b.size;
            // One change in three writes a random byte. The others toggle a single bit.
            b.data[at] = (rng() % 3 == 0) ? static_cast<std::uint8_t>(rng()) : b.data[at] ^ (1u << (rng() % 8));
        }
    }
    return b;
}

// Opens, reads tags, decodes a bounded amount forward and backward, seeks.
// Whether the block opened.
bool Exercise(std::uint32_t format, std::uintptr_t p1, std::uintptr_t p2, const Block& b, std::mt19937& rng)
{
    WAudioDecoder* d = CreateDecoder(format);
    if (!d) {
        ADD_FAILURE() << "no decoder";
        return false;
    }
    // PCM carries no header, so the layout is drawn here: 8000 Hz, 1 or 2 channels, 8 or 16 bits,
    // a random last argument. Every other format gets the caller's `p1` and `p2`.
    if (format == sfPCM)
        d->Initialize(8000, 1 + rng() % 2, (rng() % 2) ? 8 : 16, rng() % 2);
    else
        d->Initialize(p1, p2, 0, 0);
    WBlockQueue queue;
    queue.Reset(0);
    queue.PushBack(b.data.get(), static_cast<std::uint32_t>(b.size));
    // Only a return of exactly 1 counts as opened, and only an opened decoder is read.
    bool opened = d->OpenStream(&queue, 0, 0, 0) == 1;
    if (opened) {
        d->ReadTags(1, 0, 0, 0, 0);
        d->ReadTags(2, 0, 0, 0, 0);
        std::vector<std::int16_t> out(2 * 1500);
        // Copied once, so both seeks draw from the length reported at open.
        StreamFormat f = *d->GetFormat();
        // Pass 0 plays from the start, pass 1 forward after a random seek, and pass 2 in reverse
        // after one. Each pass goes on from the state the previous one left.
        for (int pass = 0; pass < 3; ++pass) {
            if (pass == 1 && f.nLength)
                d->SeekSample(rng() % f.nLength);
            if (pass == 2) {
                d->SetReverse(1);
                if (f.nLength)
                    d->SeekSample(rng() % f.nLength);
            }
            // At most 400 chunks per pass bound the run even if a damaged stream never reports its
            // end.
            for (int chunk = 0; chunk < 400; ++chunk) {
                DecodeRequest r{};
                r.pSamples = out.data();
                // At most 1500 frames, which fit the 3000-sample buffer even as stereo.
                r.nFrames = 1 + rng() % 1500;
                std::uint32_t asked = r.nFrames;
                r.fInputEnded = 1;
                // Any result other than OK ends the pass, whether it is the end or a failure.
                if (d->DecodeChunk(&r) != DECODER_OK)
                    break;
                // An OK chunk must deliver at least one frame and never more than were asked for.
                EXPECT_GE(asked, r.nFrames);
                EXPECT_GT(r.nFrames, 0u);
            }
        }
    }
    // Closed and destroyed whether or not it opened.
    d->Close();
    d->Destroy();
    return opened;
}

// The same block as a live stream: a first block, then pieces on demand.
void ExerciseLive(std::uint32_t format, const Block& b, std::mt19937& rng)
{
    WAudioDecoder* d = CreateDecoder(format);
    // Unlike `Exercise`, a missing decoder is not reported here. The buffered run of the same
    // block has already reported it.
    if (!d)
        return;
    if (format == sfPCM)
        d->Initialize(8000, 2, 16, 0);
    else
        d->Initialize(0, 0, 0, 0);
    WBlockQueue queue;
    // Reset with 1, as for the live open below, instead of the 0 used for a whole block.
    queue.Reset(1);
    testsupport::LiveInput input{queue, b.data.get(), b.size};
    // The first piece is 256 to 4351 bytes. The rest of the block arrives through `input` while
    // decoding.
    input.Queue(256 + rng() % 4096);
    if (d->OpenStream(&queue, 1, 0, 0)) {
        d->ReadTags(2, 0, 0, 0, 0);
        // The frame-count lambda below returns at most 1200, which fits this buffer at two samples
        // per frame.
        std::vector<std::int16_t> out(2 * 1200);
        testsupport::DecodeLive(
            *d, input, out.data(), [&] { return 1 + rng() % 1200; }, [&] { return 1 + rng() % 2000; },
            [](const DecodeRequest&, int) { return true; }, 2000);
        d->ReadTags(1, 0, 0, 0, 0);  // the first block is long used up by now
    }
    d->Close();
    d->Destroy();
}

void MutateAndDecode(const std::string& path, std::uint32_t format, int rounds, std::uintptr_t p1 = 0,
                     std::uintptr_t p2 = 0)
{
    ASSERT_FALSE(path.empty());
    auto source = ReadFile(path);
    ASSERT_FALSE(source.empty());
    // A fixed seed makes every run try the same mutations in the same order.
    std::mt19937 rng(12345);
    Block whole;
    whole.size = source.size();
    whole.data.reset(new std::uint8_t[whole.size]);
    std::memcpy(whole.data.get(), source.data(), whole.size);
    // The undamaged file must open first, so the later rounds really exercise a valid fixture.
    ASSERT_TRUE(Exercise(format, p1, p2, whole, rng)) << path;
    for (int i = 0; i < rounds; ++i) {
        Block b = Mutate(source, rng);
        // Rounds 3, 7, 11 and so on take the live path.
        if (i % 4 == 3)
            ExerciseLive(format, b, rng);
        else
            Exercise(format, p1, p2, b, rng);
        // An ASSERT inside a helper returns only from that helper, so the loop checks for a fatal
        // failure and stops.
        if (testing::Test::HasFatalFailure())
            return;
    }
}

// Length and count fields set to 0 or to their maximum: a run of 1 to 4
// bytes in the headers (or anywhere, now and then) becomes all 0x00 or 0xFF.
void ZeroAndMaxFields(const std::string& path, std::uint32_t format, int rounds, std::uintptr_t p1 = 0)
{
    ASSERT_FALSE(path.empty());
    const auto source = ReadFile(path);
    ASSERT_FALSE(source.empty());
    std::mt19937 rng(4242);
    for (int i = 0; i < rounds; ++i) {
        Block b;
        b.size = source.size();
        b.data.reset(new std::uint8_t[b.size]);
        std::memcpy(b.data.get(), source.data(), b.size);
        const std::size_t span = 1 + rng() % 4;
        // Every fifth round (`i % 5 == 4`) may hit anywhere. The others stay in the first 8192
        // bytes.
        const std::size_t limit = (i % 5 == 4) ? b.size : std::min<std::size_t>(b.size, 8192);
        const std::size_t at = rng() % limit;
        // Clamped to the block's end. With a size of 10, an offset of 8 and a span of 4, only 2
        // bytes are set.
        std::memset(b.data.get() + at, (rng() % 2) ? 0xFF : 0x00, std::min(span, b.size - at));
        if (i % 4 == 3)
            ExerciseLive(format, b, rng);
        else
            Exercise(format, p1, 0, b, rng);
        if (testing::Test::HasFatalFailure())
            return;
    }
}

std::string WaveWithInfo()
{
    // 0.1 s of 8 kHz stereo. The ffmpeg pass adds title, artist and comment fields for the tag
    // parsers to meet damaged.
    std::string wav = MakeFixture("mut-src.wav", "sox -R -n -r 8000 -c 2 -b 16 %o synth 0.1 sine 500");
    return MakeFixture("mut-info.wav",
                       "ffmpeg -nostdin -v error -i '" + wav +
                           "' -metadata title=T -metadata artist=A -metadata comment=C -f wav %o");
}

std::string Mp3(const std::string& name, const std::string& lameArgs, const std::string& ffmpegTags = "")
{
    // Shared by every MP3 fixture. `MakeFixture` is called with the same name each time.
    std::string wav = MakeFixture("mut-src44.wav", "sox -R -n -r 44100 -c 2 -b 16 %o synth 0.25 sine 300:3000");
    std::string mp3 = MakeFixture("mut-" + name, "lame --quiet " + lameArgs + " '" + wav + "' %o");
    if (ffmpegTags.empty())
        return mp3;
    // When tags are asked for, a 4x4 PNG is muxed in as a second stream beside the copied audio,
    // together with title and artist.
    std::string png =
        MakeFixture("mut-cover.png", "ffmpeg -nostdin -v error -f lavfi -i color=blue:s=4x4 -frames:v 1 %o");
    return MakeFixture("mut-tagged-" + name,
                       "ffmpeg -nostdin -v error -i '" + mp3 + "' -i '" + png + "' -map 0 -map 1 -c copy " +
                           ffmpegTags + " -metadata title=Title -metadata artist=Artist -f mp3 %o");
}

}  // namespace

TEST(DecoderMutation, Wave)
{
    MutateAndDecode(WaveWithInfo(), sfWav, 600);
}

TEST(DecoderMutation, RawPcm)
{
    MutateAndDecode(MakeFixture("mut-src.wav", "sox -R -n -r 8000 -c 2 -b 16 %o synth 0.1 sine 500"), sfPCM, 100);
}

TEST(DecoderMutation, Mp3WithLameTag)
{
    MutateAndDecode(Mp3("vbr.mp3", "-V 5"), sfMp3, 150, 0, 1);
    MutateAndDecode(Mp3("cbr.mp3", "-b 96"), sfMp3, 150, 1, 0);
}

TEST(DecoderMutation, Mp3LowRates)
{
    MutateAndDecode(Mp3("lsf.mp3", "--resample 22.05 -b 48 -m m"), sfMp3, 120, 0, 1);
    MutateAndDecode(Mp3("mpeg25.mp3", "-t --resample 8 -b 16"), sfMp3, 120, 0, 0);
}

TEST(DecoderMutation, Mp3WithId3Tags)
{
    MutateAndDecode(Mp3("v23.mp3", "-b 64", "-id3v2_version 3 -write_id3v1 1"), sfMp3, 200, 0, 1);
    MutateAndDecode(Mp3("v24.mp3", "-b 64", "-id3v2_version 4"), sfMp3, 200, 0, 0);
}

// The tag reader alone, on tags of each version (v2.2 made by hand).
TEST(DecoderMutation, TagReader)
{
    // ID3v2.2 header with flags 0x80 and a size of 40. Each frame has a 3-byte id, a 3-byte size
    // of 8, then 8 bytes of UTF-16 text with a byte-order mark and an `FF 00` pair.
    std::vector<std::uint8_t> v22 = {'I', 'D', '3', 2, 0, 0x80, 0, 0, 0, 40};
    for (const char* frame : {"TT2", "COM", "TCO"}) {
        v22.insert(v22.end(), frame, frame + 3);
        v22.insert(v22.end(), {0, 0, 8, 1, 0xFF, 0xFE, 'a', 0, 0xFF, 0x00, '('});
    }
    // Ten header bytes plus the 40 declared: the last frame is cut short by two bytes.
    v22.resize(50, 0);
    std::vector<std::vector<std::uint8_t>> tags = {v22};
    for (const std::string& path :
         {Mp3("v23.mp3", "-b 64", "-id3v2_version 3 -write_id3v1 1"), Mp3("v24.mp3", "-b 64", "-id3v2_version 4")}) {
        auto bytes = ReadFile(path);
        ASSERT_GT(bytes.size(), 600u);
        // Only the start of each file is kept, where its ID3v2 tag sits.
        bytes.resize(std::min<std::size_t>(bytes.size(), 600));
        tags.push_back(bytes);
    }
    std::mt19937 rng(777);
    WTagReader reader;
    for (const auto& tag : tags)
        for (int i = 0; i < 3000; ++i) {
            Block b = Mutate(tag, rng);
            // The same damaged block goes through both `Read` modes.
            reader.Read(b.data.get(), b.size, 2);
            reader.Read(b.data.get(), b.size, 1);
        }
}

TEST(DecoderMutation, Base64)
{
    std::mt19937 rng(99);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\n";
    for (int i = 0; i < 5000; ++i) {
        // Between 0 and 12 characters, padding and newlines included. The buffer below is at least
        // one byte.
        std::size_t n = rng() % 13;
        std::unique_ptr<char[]> text(new char[n ? n : 1]);
        for (std::size_t k = 0; k < n; ++k)
            text[k] = alphabet[rng() % alphabet.size()];
        std::uint8_t* out = nullptr;
        std::size_t size = 0;
        if (Base64Decode(text.get(), n, &out, &size)) {
            // Four characters decode to at most three bytes: 12 characters give at most 9, and 5
            // characters at most 3.
            EXPECT_LE(size, n / 4 * 3);
        }
        // Freed even when decoding failed. `free(nullptr)` does nothing.
        std::free(out);
    }
}

std::string Compressed(const std::string& name, const std::string& encode, const char* channels = "2")
{
    // Named per channel count, so the mono and stereo sources stay separate files.
    const std::string wav =
        MakeFixture(std::string("mut-comp-") + channels + ".wav",
                    std::string("sox -R -n -r 44100 -c ") + channels + " -b 16 %o synth 0.3 sine 300:3000");
    std::string command = encode;
    const std::size_t at = command.find("%i");
    // Tools that take their input at the end get the path appended. Commands with `%i`, like
    // ffmpeg's `-i %i`, get it substituted in place.
    if (at == std::string::npos)
        command += " '" + wav + "'";
    else
        command.replace(at, 2, "'" + wav + "'");
    return MakeFixture("mut-" + name, command);
}

TEST(DecoderMutation, OggVorbis)
{
    const std::string path = Compressed("v.ogg", "oggenc -Q -q 2 --serial 5 -c TITLE=t -c COVERART=AQID -o %o");
    MutateAndDecode(path, sfOgg, 200);
    ZeroAndMaxFields(path, sfOgg, 150);
}

TEST(DecoderMutation, Flac)
{
    // Encoded from the mono source.
    const std::string path = Compressed("f.flac", "flac -s --no-padding -T TITLE=t -o %o", "1");
    MutateAndDecode(path, sfFLAC, 250);
    ZeroAndMaxFields(path, sfFLAC, 200);
}

TEST(DecoderMutation, OggFlac)
{
    const std::string path = Compressed("f.oga", "flac -s --ogg --serial-number=5 --no-padding -T TITLE=t -o %o");
    // The Ogg FLAC decoder is initialised with 1 as its first argument, in both helpers below.
    MutateAndDecode(path, sfFLACOgg, 200, 1);
    ZeroAndMaxFields(path, sfFLACOgg, 150, 1);
}

TEST(DecoderMutation, AacAdts)
{
    const std::string path = Compressed("a.aac", "ffmpeg -nostdin -v error -i %i -c:a aac -b:a 64k -f adts %o");
    MutateAndDecode(path, sfAacADTS, 250);
    ZeroAndMaxFields(path, sfAacADTS, 200);
}

TEST(DecoderMutation, Ac3)
{
    const std::string path = Compressed("c.ac3", "ffmpeg -nostdin -v error -i %i -c:a ac3 -b:a 96k -f ac3 %o");
    // AC-3 passes 1 and 1 to `Initialize`, but `ZeroAndMaxFields` passes only the first, leaving
    // the second at 0.
    MutateAndDecode(path, sfAC3, 200, 1, 1);
    ZeroAndMaxFields(path, sfAC3, 150, 1);
}
