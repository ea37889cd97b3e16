// A stream that holds audio and ends, played forward from its start, without
// having delivered a single frame did not play: it fails with its decoder's
// text whatever length it reported (a stated one, none, a live stream's 0).
// A stream that holds no audio still ends as an empty stream.
#include "tests/audio/AudioTestSupport.h"

#include "audio/WBlockQueue.h"
#include "audio/decoders/WAudioDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace audiotest;

namespace {

std::string Tone(const std::string& name, double seconds)
{
    return MakeFixture(name,
                       "sox -R -n -r 44100 -c 2 -b 16 %o synth " + std::to_string(seconds) + " sine 300:900 vol 0.5");
}

// STREAMINFO's rate 44100 read as 44356: no block matches it.
std::vector<std::uint8_t> DamageFlacRate(std::vector<std::uint8_t> b, bool clearTotal)
{
    const auto at = std::search(b.begin(), b.end(), "fLaC", "fLaC" + 4) - b.begin();
    const std::size_t info = at + 8;  // past the metadata block header
    EXPECT_EQ(0xC4, b[info + 11]);
    b[info + 11] ^= 0x10;
    if (clearTotal) {
        b[info + 13] &= 0xF0;
        std::memset(&b[info + 14], 0, 4);
    }
    if (at != 0)  // Ogg: the page holding it
        for (const OggPageSpan& page : OggPages(b))
            if (page.offset < static_cast<std::size_t>(at) &&
                static_cast<std::size_t>(at) < page.offset + page.header + page.body)
                FixOggPageCrc(b, page);
    return b;
}

// Every audio packet of an Ogg Vorbis stream marked as a header packet,
// which the synthesis refuses, and one audio page lost.
std::vector<std::uint8_t> DamageVorbis(const std::vector<std::uint8_t>& in)
{
    std::vector<std::uint8_t> b = in;
    const auto pages = OggPages(b);
    if (pages.size() < 5) {
        ADD_FAILURE() << "too few pages: " << pages.size();
        return b;
    }
    bool packetStart = true;
    for (std::size_t p = 2; p < pages.size(); ++p) {  // the two header pages stay
        const OggPageSpan& page = pages[p];
        std::size_t body = page.offset + page.header;
        for (std::size_t s = 0; s + 27 < page.header; ++s) {
            const std::uint8_t lace = b[page.offset + 27 + s];
            if (packetStart && lace)
                b[body] |= 1;
            packetStart = lace < 255;
            body += lace;
        }
        FixOggPageCrc(b, page);
    }
    const OggPageSpan& lost = pages[3];
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(lost.offset),
            b.begin() + static_cast<std::ptrdiff_t>(lost.offset + lost.header + lost.body));
    return b;
}

// Every ADTS frame's payload made unreadable to faad2.
std::vector<std::uint8_t> DamageAdts(std::vector<std::uint8_t> b)
{
    std::size_t frames = 0;
    for (std::size_t at = 0; at + 7 <= b.size(); ++frames) {
        EXPECT_TRUE(b[at] == 0xFF && (b[at + 1] & 0xF6) == 0xF0) << at;
        const std::size_t length = ((b[at + 3] & 3u) << 11) | (b[at + 4] << 3) | (b[at + 5] >> 5);
        const std::size_t header = (b[at + 1] & 1) ? 7 : 9;
        for (std::size_t i = at + header; i < at + length && i < b.size(); ++i)
            b[i] = 0xFF;
        at += length;
    }
    EXPECT_GT(frames, 3u);
    return b;
}

TEST(EmptyDelivery, AStreamHoldingAudioThatDeliversNothingFailsWhateverItsLength)
{
    const std::string wav = Tone("empty-delivery.wav", 0.6);
    const std::string flac = MakeFixture("empty-delivery.flac", "flac -s -o %o '" + wav + "'");
    const std::string oga =
        MakeFixture("empty-delivery.oga", "ffmpeg -nostdin -v error -i '" + wav + "' -c:a flac -f ogg %o");
    // long enough for several audio pages
    const std::string ogg =
        MakeFixture("empty-delivery-8s.ogg", "oggenc -Q --serial 5 -o %o '" + Tone("empty-delivery-8s.wav", 8) + "'");
    const std::string aac =
        MakeFixture("empty-delivery.aac", "ffmpeg -nostdin -v error -i '" + wav + "' -c:a aac -f adts %o");
    const std::string silent = MakeFixture(
        "empty-delivery-silent.ogg", "sox -n -r 44100 -c 2 -b 16 -t wav - trim 0 0 | oggenc -Q --serial 5 -o %o -");
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t format;
        bool live;
        int result;
        const char16_t* text;
    } cases[] = {
        {"FLAC, total stated", DamageFlacRate(ReadFile(flac), false), sfFLAC, false, DECODER_FAILED,
         u"FLACDecoder: This is not valid FLAC stream."},
        {"FLAC, total 0", DamageFlacRate(ReadFile(flac), true), sfFLAC, false, DECODER_FAILED,
         u"FLACDecoder: This is not valid FLAC stream."},
        {"Ogg FLAC from ffmpeg (total 0)", DamageFlacRate(ReadFile(oga), false), sfFLACOgg, false, DECODER_FAILED,
         u"FLACDecoder: This is not valid FLAC stream."},
        {"live FLAC, total 0", DamageFlacRate(ReadFile(flac), true), sfFLAC, true, DECODER_FAILED,
         u"FLACDecoder: This is not valid FLAC stream."},
        {"live Vorbis, packets unusable, a page lost", DamageVorbis(ReadFile(ogg)), sfOgg, true, DECODER_FAILED,
         u"OggDecoder: This is not valid ogg stream."},
        // played to its end, it played nothing: its length stays, and fails it
        {"Vorbis, packets unusable, a page lost", DamageVorbis(ReadFile(ogg)), sfOgg, false, DECODER_FAILED,
         u"OggDecoder: This is not valid ogg stream."},
        {"live AAC, frames unusable", DamageAdts(ReadFile(aac)), sfAacADTS, true, DECODER_FAILED,
         u"AACDecoder: This is not valid AAC stream."},
        // headers and nothing to play: an empty stream, played to its end
        {"Vorbis of no samples", ReadFile(silent), sfOgg, false, DECODER_END_OF_STREAM, u"No error."},
        {"live Vorbis of no samples", ReadFile(silent), sfOgg, true, DECODER_END_OF_STREAM, u"No error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WBlockQueue queue;
        queue.Reset(0);
        queue.PushBack(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()));
        DecoderPtr d(CreateDecoder(c.format));
        ASSERT_EQ(1, d->Initialize(c.format == sfFLACOgg ? 1 : 0, 0, 0, 0));
        ASSERT_EQ(1, d->OpenStream(&queue, c.live ? 1 : 0, 0, 0))
            << std::string(Text(d->GetErrorText()).begin(), Text(d->GetErrorText()).end());
        const int passes = c.live ? 1 : 2;  // a complete stream again from the start
        for (int pass = 0; pass < passes; ++pass) {
            int last = 0;
            EXPECT_TRUE(DecodeAll(*d, 1152, &last).empty());
            EXPECT_EQ(c.result, last);
            EXPECT_EQ(std::u16string(c.text), Text(d->GetErrorText()));
            // (a stream of length 0 refuses the seek: it is already there)
            if (!c.live)
                d->SeekSample(0);
        }
    }
}

}  // namespace
