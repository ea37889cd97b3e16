/*
 * Tests a tag reader that turns ID3v1 and ID3v2.2, 2.3 and 2.4 tags into TagRecord entries of
 * UTF-16 text, plus a Base64 decoder and a full MP3 read through the decoder. The helpers build
 * tags byte by byte: Str and Utf16 encode text, Frame22, Frame23 and Frame24 add each version's
 * frame header, and Tag wraps frames in a header with a synch-safe size and zero padding. Id3v1
 * lays out the fixed 128-byte trailer. Each TagReader test calls Read with a block, its size and a
 * tag kind, then checks the result field by field through Entry.
 */
#include "tests/audio/AudioTestSupport.h"

#include "audio/decoders/WAudioDecoder.h"
#include "audio/WBlockQueue.h"
#include "audio/tags/Base64.h"
#include "audio/tags/WTagReader.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

using namespace audiotest;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The ANSI code page is Latin-1 for these tests, so encoding 0 is Latin-1.
class TagReader : public testing::Test {
protected:
    // Latin-1 makes encoding byte 0 and ID3v1 bytes such as 0xE9 come out as é; TearDown sets an
    // empty name so later tests do not inherit Latin-1.
    void SetUp() override { platform::SetAnsiCodePage("ISO-8859-1"); }
    void TearDown() override { platform::SetAnsiCodePage(""); }
    WTagReader reader;
};

// A null record or null entry becomes "(null)", so an absent field never equals u"". Expectations
// of u"", such as TAG_YEAR for a skipped frame, therefore prove the reader stored an empty string
// rather than leaving a null.
std::u16string Entry(const TagRecord* r, int index)
{
    return r && r->entry[index] ? std::u16string(r->entry[index]) : std::u16string(u"(null)");
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Text values often run to the frame's end and need no 0. Description fields need terminate so a 0
// ends them before the next field.
Bytes Str(const std::string& s, bool terminate = false)
{
    Bytes b(s.begin(), s.end());
    if (terminate)
        b.push_back(0);
    return b;
}

// The BOM is FE FF for big endian and FF FE for little endian. terminate defaults to true and
// appends two zero bytes. For example, u"d" little endian with a BOM gives FF FE 64 00 00 00.
Bytes Utf16(const std::u16string& s, bool bigEndian, bool bom, bool terminate = true)
{
    Bytes b;
    if (bom) {
        b.push_back(bigEndian ? 0xFE : 0xFF);
        b.push_back(bigEndian ? 0xFF : 0xFE);
    }
    for (char16_t c : s) {
        b.push_back(bigEndian ? c >> 8 : c & 0xFF);
        b.push_back(bigEndian ? c & 0xFF : c >> 8);
    }
    if (terminate)
        b.insert(b.end(), {0, 0});
    return b;
}

// Seven bits go in each byte and every top bit stays clear, so only values below 2^28 fit. For
// example, 300 gives 00 00 02 2C.
Bytes SynchSafe(std::uint32_t v)
{
    return {std::uint8_t((v >> 21) & 0x7F), std::uint8_t((v >> 14) & 0x7F), std::uint8_t((v >> 7) & 0x7F),
            std::uint8_t(v & 0x7F)};
}

// The v2.2 header is a 3-byte id and a 24-bit big-endian size, with no flags. The 200-byte album
// plus its encoding byte gives a size of 00 00 C9.
Bytes Frame22(const char* id, const Bytes& data)
{
    Bytes f = Str(std::string(id, 3));
    f.insert(f.end(), {std::uint8_t(data.size() >> 16), std::uint8_t(data.size() >> 8), std::uint8_t(data.size())});
    return Concat({f, data});
}

// The size is a plain 32-bit big-endian number. The second flag byte carries the format flags the
// tests use: 0x80 for compression and 0x20 for grouping.
Bytes Frame23(const char* id, const Bytes& data, std::uint8_t format = 0)
{
    Bytes f = Str(std::string(id, 4));
    Put32BE(f, static_cast<std::uint32_t>(data.size()));
    f.insert(f.end(), {0, format});
    return Concat({f, data});
}

// This matches Frame23 except that the size is synch-safe.
Bytes Frame24(const char* id, const Bytes& data, std::uint8_t format = 0)
{
    return Concat({Str(std::string(id, 4)), SynchSafe(static_cast<std::uint32_t>(data.size())), {0, format}, data});
}

// The header is "ID3", the major version, revision 0, the flags, and the synch-safe size of frames
// plus padding. Tests pass a padding of 0 so a frame's claimed size can run past the tag's end.
Bytes Tag(std::uint8_t major, std::uint8_t flags, const Bytes& frames, std::size_t padding = 16)
{
    Bytes body = frames;
    body.resize(body.size() + padding, 0);
    return Concat({Str("ID3"), {major, 0, flags}, SynchSafe(static_cast<std::uint32_t>(body.size())), body});
}

// Title sits at bytes 3 to 32, artist at 33, album at 63, year at 93 and comment at 97. Bytes 125
// and 126 are set raw so a case can choose a track number (125 zero, 126 the track) or not. The
// space-padded artist and comment are expected back trimmed.
Bytes Id3v1(const std::string& title, std::uint8_t byte125, std::uint8_t byte126, std::uint8_t genre)
{
    Bytes t(128, 0);
    std::memcpy(t.data(), "TAG", 3);
    std::memcpy(t.data() + 3, title.data(), std::min<size_t>(title.size(), 30));
    std::memcpy(t.data() + 33, "Artist  ", 8);
    std::memcpy(t.data() + 63, "Album", 5);
    std::memcpy(t.data() + 93, "1999", 4);
    std::memcpy(t.data() + 97, "Comment   ", 10);
    t[125] = byte125;
    t[126] = byte126;
    t[127] = genre;
    return t;
}

}  // namespace

TEST_F(TagReader, ReadsId3v1)
{
    struct Case {
        Bytes tag;
        std::map<int, std::u16string> expected;
    };
    Bytes audio(300, 0x55);
    // In the first case, byte 125 is 0, so byte 126 gives track 200 and genre 17 gives Rock. In
    // the second, a nonzero byte 125 leaves the track empty and genre 255 is Unknown. In the
    // third, track 0 still reads as "0" and genre 148 is Unknown.
    const Case cases[] = {
        {Id3v1("Caf\xE9 title", 0, 200, 17),
         {{TAG_TITLE, u"Café title"},
          {TAG_ARTIST, u"Artist"},
          {TAG_ALBUM, u"Album"},
          {TAG_YEAR, u"1999"},
          {TAG_COMMENT, u"Comment"},
          {TAG_TRACK, u"200"},
          {TAG_GENRE, u"Rock"},
          {TAG_URL, u""}}},
        {Id3v1("T", 'x', 'y', 255), {{TAG_COMMENT, u"Comment"}, {TAG_TRACK, u""}, {TAG_GENRE, u"Unknown"}}},
        {Id3v1("T", 0, 0, 148), {{TAG_TRACK, u"0"}, {TAG_GENRE, u"Unknown"}}},
    };
    for (const auto& c : cases) {
        // The tag is read from the block's last 128 bytes, after 300 bytes of audio.
        Bytes block = Concat({audio, c.tag});
        TagRecord* r = reader.Read(block.data(), block.size(), WTagReader::kId3v1);
        ASSERT_TRUE(r);
        for (const auto& [index, text] : c.expected)
            EXPECT_EQ(text, Entry(r, index)) << index;
    }
    // A 127-byte block, audio with no tag, a null pointer and kind 3 each give no record.
    Bytes tooShort = Id3v1("T", 0, 1, 1);
    tooShort.erase(tooShort.begin());
    EXPECT_EQ(nullptr, reader.Read(tooShort.data(), tooShort.size(), WTagReader::kId3v1));
    EXPECT_EQ(nullptr, reader.Read(audio.data(), audio.size(), WTagReader::kId3v1));
    EXPECT_EQ(nullptr, reader.Read(nullptr, 500, WTagReader::kId3v1));
    EXPECT_EQ(nullptr, reader.Read(audio.data(), audio.size(), 3));
}

TEST_F(TagReader, ReadsId3v22)
{
    std::string longAlbum(200, 'a');  // a frame larger than 128 bytes
    // TP1 uses encoding 1, UTF-16 with a BOM. COM holds a language code, a terminated description
    // and then the text. The unknown XXX frame is passed over without ending the walk.
    Bytes frames = Concat({
        Frame22("TT2", Concat({{0}, Str("Title 2.2")})),
        Frame22("TP1", Concat({{1}, Utf16(u"Ärtist", false, true)})),
        Frame22("TAL", Concat({{0}, Str(longAlbum)})),
        Frame22("TCO", Concat({{0}, Str("(13)")})),
        Frame22("COM", Concat({{0}, Str("eng"), Str("desc", true), Str("Comment 2.2")})),
        Frame22("XXX", Str("skipped")),
        Frame22("TYE", Concat({{0}, Str("2001")})),
    });
    Bytes tag = Tag(2, 0, frames);
    TagRecord* r = reader.Read(tag.data(), tag.size(), WTagReader::kId3v2);
    ASSERT_TRUE(r);
    EXPECT_EQ(u"Title 2.2", Entry(r, TAG_TITLE));
    EXPECT_EQ(u"Ärtist", Entry(r, TAG_ARTIST));
    EXPECT_EQ(std::u16string(longAlbum.begin(), longAlbum.end()), Entry(r, TAG_ALBUM));
    EXPECT_EQ(u"Pop", Entry(r, TAG_GENRE));
    EXPECT_EQ(u"Comment 2.2", Entry(r, TAG_COMMENT));
    EXPECT_EQ(u"2001", Entry(r, TAG_YEAR));
    EXPECT_EQ(u"", Entry(r, TAG_PICTURE_MIME));

    // flag bit 6 is compression in 2.2: not read
    Bytes compressed = Tag(2, 0x40, frames);
    EXPECT_EQ(nullptr, reader.Read(compressed.data(), compressed.size(), WTagReader::kId3v2));
    // no text frame at all: a v2.2 read fails
    Bytes empty = Tag(2, 0, Frame22("XXX", Str("nothing")));
    EXPECT_EQ(nullptr, reader.Read(empty.data(), empty.size(), WTagReader::kId3v2));
}

TEST_F(TagReader, ReadsId3v23TextsGenresAndPicture)
{
    Bytes picture = {0x89, 'P', 'N', 'G', 0xFF, 0x00, 1, 2, 3};
    struct GenreCase {
        Bytes text;
        std::u16string expected;
    };
    // A number in parentheses names the genre, even with text after it. "((13)" is kept as literal
    // text. Out-of-range, negative and overflowing numbers give an empty genre.
    const GenreCase genres[] = {
        {Str("(13)"), u"Pop"}, {Str("(13)Pop"), u"Pop"}, {Str("Jazz"), u"Jazz"},       {Str("((13)"), u"((13)"},
        {Str("(148)"), u""},   {Str("(-1)"), u""},       {Str("(999999999999)"), u""},
    };
    for (const auto& g : genres) {
        // Encodings 1, 2, 0 and 3 are used: UTF-16 with a BOM, UTF-16 big endian without one,
        // Latin-1 and UTF-8.
        Bytes frames = Concat({
            Frame23("TIT2", Concat({{1}, Utf16(u"Tïtle", true, true)})),
            Frame23("TPE1", Concat({{2}, Utf16(u"Big endian", true, false)})),
            Frame23("TALB", Concat({{0}, Str("Alb\xFCm", true)})),
            Frame23("TCON", Concat({{0}, g.text})),
            Frame23("COMM", Concat({{1}, Str("eng"), Utf16(u"d", false, true), Utf16(u"text", false, true)})),
            Frame23("TYER", Concat({{0}, Str("2003")}), 0x80),  // compressed: skipped
            Frame23("TRCK", Concat({{0}, Str("5/9")})),
            Frame23("WXXX", Concat({{1}, Utf16(u"site", false, true), Str("http://example.org")})),
            // grouping flag: one added byte that must not count as picture data
            Frame23("APIC", Concat({{9}, {0}, Str("image/png", true), {3}, Str("Front", true), picture}), 0x20),
            Frame23("TPE2", Concat({{3}, Str("Band \xE2\x82\xAC")})),
        });
        Bytes tag = Tag(3, 0, frames);
        TagRecord* r = reader.Read(tag.data(), tag.size(), WTagReader::kId3v2);
        ASSERT_TRUE(r);
        EXPECT_EQ(g.expected, Entry(r, TAG_GENRE));
        EXPECT_EQ(u"Tïtle", Entry(r, TAG_TITLE));
        EXPECT_EQ(u"Big endian", Entry(r, TAG_ARTIST));
        EXPECT_EQ(u"Albüm", Entry(r, TAG_ALBUM));
        EXPECT_EQ(u"text", Entry(r, TAG_COMMENT));
        EXPECT_EQ(u"", Entry(r, TAG_YEAR));
        EXPECT_EQ(u"5/9", Entry(r, TAG_TRACK));
        EXPECT_EQ(u"http://example.org", Entry(r, TAG_URL));
        EXPECT_EQ(u"Band €", Entry(r, TAG_ALBUM_ARTIST));
        EXPECT_EQ(u"image/png", Entry(r, TAG_PICTURE_MIME));
        EXPECT_EQ(u"3", Entry(r, TAG_PICTURE_TYPE));
        EXPECT_EQ(u"Front", Entry(r, TAG_PICTURE_DESCRIPTION));
        EXPECT_EQ(u"9", Entry(r, TAG_PICTURE_DATA_SIZE));
        // The picture contains FF 00, which the reader keeps as is because this tag has no
        // unsynchronisation flag.
        EXPECT_EQ(0, std::memcmp(r->entry[TAG_PICTURE_DATA], picture.data(), picture.size()));
    }
}

TEST_F(TagReader, Id3v23UnsyncExtendedHeaderAndShortFrames)
{
    // unsynchronised: every FF 00 in the tag loses its 00
    Bytes frames = Frame23("TIT2", Concat({{0}, Str("a\xFF"), {0x00}, Str("b")}));
    // Byte 7 is the low byte of the 32-bit size. The data 00 'a' FF 00 'b' is 5 bytes and becomes
    // 4 once the 00 is dropped.
    frames[7] = 4;  // the frame's size after the 00 is removed
    Bytes tag = Tag(3, 0x80, frames);
    TagRecord* r = reader.Read(tag.data(), tag.size(), WTagReader::kId3v2);
    ASSERT_TRUE(r);
    EXPECT_EQ(u"a\u00FFb", Entry(r, TAG_TITLE));

    // extended header of 6 bytes, then the frames
    Bytes ext = {0, 0, 0, 6, 0, 0, 0, 0, 0, 0};
    Bytes withExt = Tag(3, 0x40, Concat({ext, Frame23("TIT2", Concat({{0}, Str("x")}))}));
    r = reader.Read(withExt.data(), withExt.size(), WTagReader::kId3v2);
    ASSERT_TRUE(r);
    EXPECT_EQ(u"x", Entry(r, TAG_TITLE));
    // an extended header larger than the tag fails the read
    Bytes badExt = Tag(3, 0x40, Concat({{0x7F, 0xFF, 0xFF, 0xFF}, Frame23("TIT2", Concat({{0}, Str("x")}))}));
    EXPECT_EQ(nullptr, reader.Read(badExt.data(), badExt.size(), WTagReader::kId3v2));

    // a frame that claims more than the tag holds ends the walk
    Bytes overlong = Concat({Frame23("TIT2", Concat({{0}, Str("kept")})), Frame23("TPE1", Concat({{0}, Str("y")}))});
    // The TPE1 frame is a 10-byte header plus 2 data bytes, so size() - 8 is the top byte of its
    // size, which then claims 0x70000000 bytes.
    overlong[overlong.size() - 8] = 0x70;  // TPE1 size
    // With no padding, the overlong frame runs past the tag's end.
    Bytes cut = Tag(3, 0, overlong, 0);
    r = reader.Read(cut.data(), cut.size(), WTagReader::kId3v2);
    ASSERT_TRUE(r);
    EXPECT_EQ(u"kept", Entry(r, TAG_TITLE));
    EXPECT_EQ(u"", Entry(r, TAG_ARTIST));

    // a picture frame without its type byte: only the MIME type
    Bytes noType =
        Tag(3, 0, Concat({Frame23("TIT2", Concat({{0}, Str("t")})), Frame23("APIC", Concat({{0}, Str("ab")}))}));
    r = reader.Read(noType.data(), noType.size(), WTagReader::kId3v2);
    ASSERT_TRUE(r);
    EXPECT_EQ(u"ab", Entry(r, TAG_PICTURE_MIME));
    EXPECT_EQ(u"", Entry(r, TAG_PICTURE_TYPE));
    EXPECT_EQ(u"", Entry(r, TAG_PICTURE_DATA_SIZE));

    // a tag larger than the block
    Bytes truncated = Tag(3, 0, Frame23("TIT2", Concat({{0}, Str("t")})));
    // Dropping one byte leaves a header that claims more than the block holds.
    truncated.resize(truncated.size() - 1);
    EXPECT_EQ(nullptr, reader.Read(truncated.data(), truncated.size(), WTagReader::kId3v2));
}

TEST_F(TagReader, ReadsId3v24)
{
    Bytes unsyncData = Concat({{0}, Str("u\xFF"), {0}, Str("v")});
    Bytes frames = Concat({
        Frame24("TIT2", Concat({{3}, Str("\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD")})),
        Frame24("TDRC", Concat({{0}, Str("2024-05-01")})),
        Frame24("TPE1", unsyncData, 0x02),
        Frame24("TALB", Concat({{0, 0, 0, 6}, {0}, Str("album")}), 0x01),  // data-length indicator
        Frame24("TCOM", Concat({{0}, Str("zipped")}), 0x08),               // compressed: skipped
        Frame24("APIC", Concat({{3}, Str("image/jpeg", true), {0}, Str("\xC3\xA9", true), {0xFF, 0xD8, 0xFF}})),
    });
    Bytes tag = Tag(4, 0, frames);
    TagRecord* r = reader.Read(tag.data(), tag.size(), WTagReader::kId3v2);
    ASSERT_TRUE(r);
    EXPECT_EQ(u"été 中", Entry(r, TAG_TITLE));
    EXPECT_EQ(u"2024-05-01", Entry(r, TAG_YEAR));
    EXPECT_EQ(u"u\u00FFv", Entry(r, TAG_ARTIST));
    EXPECT_EQ(u"album", Entry(r, TAG_ALBUM));
    EXPECT_EQ(u"", Entry(r, TAG_COMPOSER));
    EXPECT_EQ(u"image/jpeg", Entry(r, TAG_PICTURE_MIME));
    EXPECT_EQ(u"0", Entry(r, TAG_PICTURE_TYPE));
    EXPECT_EQ(u"é", Entry(r, TAG_PICTURE_DESCRIPTION));
    EXPECT_EQ(u"3", Entry(r, TAG_PICTURE_DATA_SIZE));

    // version 2.4 succeeds on a valid header even with nothing in it
    Bytes bare = Tag(4, 0, {}, 20);
    EXPECT_TRUE(reader.Read(bare.data(), bare.size(), WTagReader::kId3v2));
    // Major version 5 is refused.
    Bytes v25 = Tag(5, 0, frames);
    EXPECT_EQ(nullptr, reader.Read(v25.data(), v25.size(), WTagReader::kId3v2));
    // A 2.4 extended header claiming 2 bytes, fewer than its own 4-byte size field, fails the
    // read.
    Bytes badExt = Tag(4, 0x40, Concat({{0, 0, 0, 2}, frames}));
    EXPECT_EQ(nullptr, reader.Read(badExt.data(), badExt.size(), WTagReader::kId3v2));
}

TEST(Base64, DecodesOnlyWholeValidTexts)
{
    struct Case {
        const char* text;
        bool ok;
        const char* bytes;
    };
    // Valid texts have a length that is a multiple of 4, with '=' only at the very end. "QQ"
    // without padding, a newline, and text after the padding are each refused. "+/+/" is 62 63 62
    // 63, which gives FB FF BF.
    const Case cases[] = {
        {"", true, ""},
        {"TWFu", true, "Man"},
        {"TWE=", true, "Ma"},
        {"TQ==", true, "M"},
        {"TWFuTWE=", true, "ManMa"},
        {"TWF", false, ""},
        {"TQ=x", false, ""},
        {"TQ==TWFu", false, ""},
        {"TW\nu", false, ""},
        {"QQ", false, ""},
        {"Q", false, ""},
        {"+/+/", true, "\xFB\xFF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        size_t length = std::strlen(c.text);
        // an exact-size copy: the decoder must not read past it
        std::vector<char> exact(c.text, c.text + length);
        std::uint8_t* out = nullptr;
        // Starting values of null and 99 show what Base64Decode writes; on failure out must still
        // be null.
        size_t size = 99;
        EXPECT_EQ(c.ok, Base64Decode(exact.data(), length, &out, &size));
        if (c.ok) {
            ASSERT_EQ(std::strlen(c.bytes), size);
            EXPECT_EQ(0, std::memcmp(out, c.bytes, size));
        } else {
            EXPECT_EQ(nullptr, out);
        }
        std::free(out);
    }
}

// Tags written by ffmpeg into a real MP3, read through the decoder.
TEST(Mp3Tags, ReadsTagsWrittenByFfmpeg)
{
    std::string mp3 = MakeFixture(
        "tagsrc.mp3", "sox -R -n -r 44100 -c 1 -b 16 -t wav - synth 0.3 sine 500 | lame --quiet -b 64 - %o");
    std::string png =
        MakeFixture("cover-8x8.png", "ffmpeg -nostdin -v error -f lavfi -i color=red:s=8x8 -frames:v 1 %o");
    std::string tagged =
        MakeFixture("tagged-8x8.mp3",
                    "ffmpeg -nostdin -v error -i '" + mp3 + "' -i '" + png +
                        "' -map 0 -map 1 -c copy -id3v2_version 3 -write_id3v1 1 -metadata title='Tïtle 中' "
                        "-metadata artist=Someone -metadata genre=Speech -metadata date=2020 "
                        "-metadata:s:v comment='Cover (front)' -f mp3 %o");
    ASSERT_FALSE(tagged.empty());
    auto bytes = ReadFile(tagged);
    auto pngBytes = ReadFile(png);
    WBlockQueue queue;
    // The whole file goes into the queue as a single block.
    queue.Reset(0);
    queue.PushBack(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    WAudioDecoder* d = CreateDecoder(sfMp3);
    ASSERT_EQ(1, d->Initialize(0, 0, 0, 0));
    ASSERT_EQ(1, d->OpenStream(&queue, 0, 0, 0));
    // Kind 2 asks for the ID3v2 tag and kind 1 for the ID3v1 trailer, both from the same open
    // stream.
    TagRecord* v2 = d->ReadTags(2, 0, 0, 0, 0);
    ASSERT_TRUE(v2);
    EXPECT_EQ(u"Tïtle 中", Entry(v2, TAG_TITLE));
    EXPECT_EQ(u"Someone", Entry(v2, TAG_ARTIST));
    EXPECT_EQ(u"Speech", Entry(v2, TAG_GENRE));
    EXPECT_EQ(u"image/png", Entry(v2, TAG_PICTURE_MIME));
    EXPECT_EQ(u"3", Entry(v2, TAG_PICTURE_TYPE));
    // The data size is the PNG file's length as decimal text, and the memcmp below shows the
    // picture bytes are the file unchanged.
    EXPECT_EQ(std::u16string(u"") + std::u16string(platform::Utf8ToUtf16(std::to_string(pngBytes.size()))),
              Entry(v2, TAG_PICTURE_DATA_SIZE));
    EXPECT_EQ(0, std::memcmp(v2->entry[TAG_PICTURE_DATA], pngBytes.data(), pngBytes.size()));
    TagRecord* v1 = d->ReadTags(1, 0, 0, 0, 0);
    ASSERT_TRUE(v1);
    EXPECT_EQ(u"Someone", Entry(v1, TAG_ARTIST));
    EXPECT_EQ(u"Speech", Entry(v1, TAG_GENRE));
    // Close ends the stream and Destroy then releases the decoder from CreateDecoder.
    d->Close();
    d->Destroy();
}
