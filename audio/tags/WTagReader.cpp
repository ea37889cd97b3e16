/*
 * Reads ID3v1 tags and ID3v2 tags of versions 2.2, 2.3 and 2.4 from a byte buffer into the
 * reader's own TagRecord. Read clears that record before reading and again on failure, so the
 * pointer it returns is valid until the next Read, Clear or destruction. ReadV2 parses the 10-byte
 * header, takes the tag body, and for 2.2 and 2.3 undoes whole-tag unsynchronisation. It then
 * hands the frames to the walker for that version. The walkers map frame ids to record entries
 * through kFrameIds, and HandleFrame decodes each body's text encoding, genre references and
 * picture fields.
 */
#include "audio/tags/WTagReader.h"

#include "audio/ByteReader.h"
#include "platform/Text.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Indexed by the ID3v1 genre byte and by "(n)" references in text genres. The last entry, index
// 148, stands in for any number past the list.
const char16_t* const kGenres[] = {
    u"Blues",
    u"Classic Rock",
    u"Country",
    u"Dance",
    u"Disco",
    u"Funk",
    u"Grunge",
    u"Hip-Hop",
    u"Jazz",
    u"Metal",
    u"New Age",
    u"Oldies",
    u"Other",
    u"Pop",
    u"R&B",
    u"Rap",
    u"Reggae",
    u"Rock",
    u"Techno",
    u"Industrial",
    u"Alternative",
    u"Ska",
    u"Death Metal",
    u"Pranks",
    u"Soundtrack",
    u"Euro-Techno",
    u"Ambient",
    u"Trip Hop",
    u"Vocal",
    u"Jazz+Funk",
    u"Fusion",
    u"Trance",
    u"Classical",
    u"Instrumental",
    u"Acid",
    u"House",
    u"Game",
    u"Sound Clip",
    u"Gospel",
    u"Noise",
    u"Alternative Rock",
    u"Bass",
    u"Soul",
    u"Punk",
    u"Space",
    u"Meditative",
    u"Instrumental Pop",
    u"Instrumental Rock",
    u"Ethnic",
    u"Gothic",
    u"Darkwave",
    u"Techno-Industrial",
    u"Electronic",
    u"Pop-Folk",
    u"Eurodance",
    u"Dream",
    u"Southern Rock",
    u"Comedy",
    u"Cult",
    u"Gangsta Rap",
    u"Top 40",
    u"Christian Rap",
    u"Pop/Punk",
    u"Jungle",
    u"Native American",
    u"Cabaret",
    u"New Wave",
    u"Phychedelic",
    u"Rave",
    u"Showtunes",
    u"Trailer",
    u"Lo-Fi",
    u"Tribal",
    u"Acid Punk",
    u"Acid Jazz",
    u"Polka",
    u"Retro",
    u"Musical",
    u"Rock & Roll",
    u"Hard Rock",
    u"Folk",
    u"Folk/Rock",
    u"National Folk",
    u"Swing",
    u"Fast-Fusion",
    u"Bebob",
    u"Latin",
    u"Revival",
    u"Celtic",
    u"Blue Grass",
    u"Avantegarde",
    u"Gothic Rock",
    u"Progressive Rock",
    u"Psychedelic Rock",
    u"Symphonic Rock",
    u"Slow Rock",
    u"Big Band",
    u"Chorus",
    u"Easy Listening",
    u"Acoustic",
    u"Humour",
    u"Speech",
    u"Chanson",
    u"Opera",
    u"Chamber Music",
    u"Sonata",
    u"Symphony",
    u"Booty Bass",
    u"Primus",
    u"Porn Groove",
    u"Satire",
    u"Slow Jam",
    u"Club",
    u"Tango",
    u"Samba",
    u"Folklore",
    u"Ballad",
    u"power Ballad",
    u"Rhythmic Soul",
    u"Freestyle",
    u"Duet",
    u"Punk Rock",
    u"Drum Solo",
    u"A Capella",
    u"Euro-House",
    u"Dance Hall",
    u"Goa",
    u"Drum & Bass",
    u"Club-House",
    u"Hardcore",
    u"Terror",
    u"indie",
    u"Brit Pop",
    u"Negerpunk",
    u"Polsk Punk",
    u"Beat",
    u"Christian Gangsta Rap",
    u"Heavy Metal",
    u"Black Metal",
    u"Crossover",
    u"Comteporary Christian",
    u"Christian Rock",
    u"Merengue",
    u"Salsa",
    u"Trash Metal",
    u"Anime",
    u"JPop",
    u"Synth Pop",
    u"Unknown",
};
static_assert(sizeof kGenres / sizeof kGenres[0] == 149);
// Index of the last of the 149 entries, which is used as the fallback genre.
constexpr unsigned kUnknownGenre = 148;

// Frame ids by version (2.2, 2.3, 2.4) for the record's entries 0 to 14,
// then the picture.
struct FrameId {
    const char* v22;
    const char* v23;
    const char* v24;
    int index;
};
// A null id means that version has no frame for the entry, so 2.2 pictures are never matched. The
// year comes from TDRC in 2.4 and from TYER/TYE before that.
const FrameId kFrameIds[] = {
    {"TT2", "TIT2", "TIT2", TAG_TITLE},
    {"TP1", "TPE1", "TPE1", TAG_ARTIST},
    {"TAL", "TALB", "TALB", TAG_ALBUM},
    {"TCO", "TCON", "TCON", TAG_GENRE},
    {"COM", "COMM", "COMM", TAG_COMMENT},
    {"TYE", "TYER", "TDRC", TAG_YEAR},
    {"TRK", "TRCK", "TRCK", TAG_TRACK},
    {"TCM", "TCOM", "TCOM", TAG_COMPOSER},
    {"TOA", "TOPE", "TOPE", TAG_ORIGINAL_ARTIST},
    {"TCR", "TCOP", "TCOP", TAG_COPYRIGHT},
    {"WXX", "WXXX", "WXXX", TAG_URL},
    {"TEN", "TENC", "TENC", TAG_ENCODER},
    {"TPB", "TPUB", "TPUB", TAG_PUBLISHER},
    {"TBP", "TBPM", "TBPM", TAG_BPM},
    {"TP2", "TPE2", "TPE2", TAG_ALBUM_ARTIST},
    {nullptr, "APIC", "APIC", TAG_PICTURE_DATA},
};

// Compares 3 characters for 2.2 and 4 otherwise, so `id` need not be zero-terminated. Any version
// other than 2 or 3 uses the 2.4 ids. Unknown ids give -1.
int FindFrame(int version, const char* id)
{
    for (const auto& f : kFrameIds) {
        const char* name = version == 2 ? f.v22 : version == 3 ? f.v23 : f.v24;
        if (name && std::strncmp(name, id, version == 2 ? 3 : 4) == 0)
            return f.index;
    }
    return -1;
}

// Every 0xFF 0x00 loses its 0x00.
std::vector<std::uint8_t> RemoveUnsync(const ByteReader& in)
{
    std::vector<std::uint8_t> out;
    out.reserve(in.Size());
    const std::uint8_t* p = in.Data();
    for (std::size_t i = 0; i < in.Size(); ++i) {
        out.push_back(p[i]);
        if (p[i] == 0xFF && i + 1 < in.Size() && p[i + 1] == 0x00)
            ++i;
    }
    return out;
}

std::u16string Convert(unsigned codePage, const std::uint8_t* text, std::size_t size)
{
    // A failed conversion gives empty text instead of failing the read.
    return platform::MultiByteToWide(codePage, std::string_view(reinterpret_cast<const char*>(text), size))
        .value_or(std::u16string());
}

// One text in an ID3v2 encoding; the reader moves past it and its terminator.
bool ReadText(ByteReader& r, unsigned encoding, std::u16string& out)
{
    out.clear();
    // Encoding 0 is read in the ANSI code page and encoding 3 as UTF-8. Each text ends at the
    // first zero byte, or at the end of the data when there is none. The zero itself is consumed,
    // so a second text can follow.
    if (encoding == 0 || encoding == 3) {
        const std::uint8_t* start = r.Current();
        const void* zero = std::memchr(start, 0, r.Remaining());
        std::size_t n = zero ? static_cast<const std::uint8_t*>(zero) - start : r.Remaining();
        out = Convert(encoding == 0 ? CP_ACP : CP_UTF8, start, n);
        r.Skip(n + (zero ? 1 : 0));
        return true;
    }
    // Any other encoding value fails, and the caller then stores the frame as empty.
    if (encoding != 1 && encoding != 2)
        return false;
    bool bigEndian = encoding == 2;
    // Match consumes a byte-order mark when one is present. An encoding-1 text without a mark is
    // read little-endian, and encoding 2 is always read big-endian.
    if (encoding == 1 && r.Has(2)) {
        if (r.Match("\xFF\xFE", 2))
            bigEndian = false;
        else if (r.Match("\xFE\xFF", 2))
            bigEndian = true;
    }
    std::uint16_t unit = 0;
    // Reads 16-bit units until a zero unit, or until fewer than two bytes remain. Surrogate pairs
    // are kept as their two units, and an odd trailing byte is left unread.
    while (bigEndian ? r.U16BE(unit) : r.U16LE(unit)) {
        if (unit == 0)
            break;
        out.push_back(static_cast<char16_t>(unit));
    }
    return true;
}

std::u16string Decimal(unsigned long long v)
{
    std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

// "(n)" and "(n)Name" name a genre by number; "((" escapes a literal "(".
std::u16string GenreText(const std::u16string& text)
{
    // Text that does not start with a single "(" followed by at least two more units is kept as it
    // stands, for example "Rock", "(1" or "((live)".
    if (text.size() <= 2 || text[0] != u'(' || text[1] == u'(')
        return text;
    std::size_t i = 1;
    unsigned long long n = 0;
    // Reads digits until a non-digit, or until n reaches 1000 so that the value cannot overflow.
    // For example, "(17)" gives n = 17 and so "Rock".
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && n < 1000)
        n = n * 10 + (text[i++] - u'0');
    if (i == 1)
        return text[1] == u'-' ? std::u16string() : text;  // a negative number is no genre
    // Numbers of 148 and up give empty text instead of the fallback name.
    if (n >= kUnknownGenre)
        return std::u16string();
    return kGenres[n];
}

}  // namespace

WTagReader::~WTagReader()
{
    Clear();
}

void WTagReader::Clear()
{
    FreeTagRecord(m_record);
}

const char16_t* WTagReader::GenreName(unsigned number)
{
    // Numbers above 148 are clamped to the last entry, so any byte value from 0 to 255 indexes the
    // table safely.
    return kGenres[number > kUnknownGenre ? kUnknownGenre : number];
}

TagRecord* WTagReader::Read(const void* data, std::size_t size, int kind)
{
    // Cleared first so that a failed read never leaves the previous tag behind.
    Clear();
    if (!data || size == 0)
        return nullptr;
    bool ok = false;
    // Allocations in the parsers can throw std::bad_alloc, which ends the read as a failure. An
    // unknown kind leaves ok false.
    try {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        if (kind == kId3v1)
            ok = ReadV1(bytes, size);
        else if (kind == kId3v2)
            ok = ReadV2(bytes, size);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) {
        Clear();
        return nullptr;
    }
    return &m_record;
}

bool WTagReader::ReadV1(const std::uint8_t* data, std::size_t size)
{
    ByteReader block(data, size);
    ByteReader tag;
    // An ID3v1 tag is the last 128 bytes of the data and must start with "TAG". Its fields sit at
    // fixed offsets: title 3, artist 33, album 63, year 93, comment 97 and genre 127.
    if (size < 128 || !block.SubAt(size - 128, 128, tag) || !tag.PeekMatch("TAG", 3) || !AllocateTagRecord(m_record))
        return false;
    const std::uint8_t* t = tag.Data();  // 128 bytes
    // a zero-terminated field with its trailing blanks removed
    auto field = [&](int index, std::size_t from, std::size_t length) {
        ByteReader f;
        tag.SubAt(from, length, f);
        const std::uint8_t* p = f.Data();
        const void* zero = std::memchr(p, 0, f.Size());
        std::size_t n = zero ? static_cast<const std::uint8_t*>(zero) - p : f.Size();
        while (n && p[n - 1] == ' ')
            --n;
        std::u16string text = Convert(CP_ACP, p, n);
        if (text.size() > 62)
            text.resize(62);
        SetTagText(m_record, index, text.data(), static_cast<std::uint32_t>(text.size()));
    };
    field(TAG_TITLE, 3, 30);
    field(TAG_ARTIST, 33, 30);
    field(TAG_ALBUM, 63, 30);
    field(TAG_YEAR, 93, 4);
    // A zero at byte 125 marks ID3v1.1, so the comment shrinks to 28 bytes. A track byte of 0 is
    // stored as "0".
    if (t[125] != 0) {
        field(TAG_COMMENT, 97, 30);
    } else {  // ID3v1.1: byte 126 is the track number
        field(TAG_COMMENT, 97, 28);
        std::u16string track = Decimal(t[126]);
        SetTagText(m_record, TAG_TRACK, track.data(), static_cast<std::uint32_t>(track.size()));
    }
    // Every genre byte gives a name, because GenreName clamps values past the list.
    const char16_t* genre = GenreName(t[127]);
    SetTagText(m_record, TAG_GENRE, genre, static_cast<std::uint32_t>(std::char_traits<char16_t>::length(genre)));
    return true;
}

bool WTagReader::ReadV2(const std::uint8_t* data, std::size_t size)
{
    if (!AllocateTagRecord(m_record))
        return false;
    ByteReader r(data, size);
    std::uint8_t major = 0, revision = 0, flags = 0;
    std::uint32_t tagSize = 0;
    // The synchsafe size counts the bytes after the 10-byte header. Sub fails when the tag claims
    // more bytes than the data holds.
    if (!r.Match("ID3", 3) || !r.U8(major) || !r.U8(revision) || !r.U8(flags) || !r.SynchSafe32(tagSize))
        return false;
    if (major == 0xFF || revision == 0xFF)
        return false;
    ByteReader frames;
    if (!r.Sub(tagSize, frames))
        return false;
    // Flag 0x80 marks whole-tag unsynchronisation and 0x40 an extended header. In 2.4,
    // unsynchronisation is undone per frame instead. `copy` owns the bytes that `frames` then
    // points into, so it must live until the walker returns.
    bool unsync = (flags & 0x80) != 0;
    bool extended = (flags & 0x40) != 0;
    std::vector<std::uint8_t> copy;
    if (unsync && (major == 2 || major == 3)) {
        copy = RemoveUnsync(frames);
        frames = ByteReader(copy.data(), copy.size());
    }
    switch (major) {
    case 2:
        return !extended && ReadV22(frames);  // bit 6 means compression in 2.2
    case 3:
        if (extended) {
            std::uint32_t extSize = 0;
            // The 2.3 extended header size is a plain big-endian number that excludes its own four
            // bytes, so the reader skips that many bytes after reading it.
            if (!frames.U32BE(extSize) || !frames.Skip(extSize))
                return false;
        }
        return ReadV23(frames);
    case 4:
        return ReadV24(frames, extended);
    default:
        return false;
    }
}

bool WTagReader::ReadV22(ByteReader frames)
{
    bool any = false;
    std::uint8_t next = 0;
    // A 2.2 frame header is a 3-byte id and a 24-bit big-endian size. The walk ends at a zero byte
    // (padding), when no full header remains, or when a frame's size runs past the tag.
    while (frames.Remaining() > 6 && frames.Peek8(next) && next != 0) {
        char id[3];
        std::uint32_t size = 0;
        ByteReader data;
        if (!frames.Bytes(id, 3) || !frames.U24BE(size) || !frames.Sub(size, data))
            break;
        int index = FindFrame(2, id);
        if (index >= 0 && index != TAG_PICTURE_DATA)
            any |= HandleFrame(index, data, false);
    }
    // True only when at least one frame was read, so a 2.2 tag with no known frame counts as a
    // failure.
    return any;
}

bool WTagReader::ReadV23(ByteReader frames)
{
    return ReadFrames(frames, 3);
}

bool WTagReader::ReadV24(ByteReader frames, bool extendedHeader)
{
    // Fewer than 10 bytes cannot hold one frame header. The 2.4 extended header size is synchsafe
    // and must be at least 6 and within the frames.
    if (frames.Size() < 10)
        return false;
    if (extendedHeader) {
        std::uint32_t extSize = 0;
        if (!frames.SynchSafe32(extSize) || extSize < 6 || extSize > frames.Size() || !frames.Seek(extSize))
            return false;
    }
    // Unlike 2.3, a 2.4 tag whose header is valid succeeds even when no frame is recognised.
    ReadFrames(frames, 4);
    return true;
}

namespace {

// How a frame header of 2.3 and of 2.4 is read: its size, the format flags
// that put bytes before the body (a 4-byte length, one byte each for the
// others), those that leave the body unreadable (compression, encryption),
// and the flag of a frame's own unsynchronisation (2.4 only: a 2.3 tag is
// unsynchronised as a whole).
struct FrameRules {
    bool synchSafeSize;
    std::uint8_t lengthFlag;
    std::uint8_t oneByteFlags[2];
    std::uint8_t unreadable;
    std::uint8_t unsyncFlag;
};
// For example, a 2.3 frame with format 0x80 carries 4 bytes before its body and is then stepped
// over as unreadable.
constexpr FrameRules kV23Rules{false, 0x80, {0x40, 0x20}, 0xC0, 0x00};
constexpr FrameRules kV24Rules{true, 0x01, {0x40, 0x04}, 0x0C, 0x02};

}  // namespace

bool WTagReader::ReadFrames(ByteReader frames, int version)
{
    const FrameRules& rules = version == 3 ? kV23Rules : kV24Rules;
    bool any = false;
    std::uint8_t next = 0;
    // A frame header is 10 bytes: a 4-byte id, the size (synchsafe in 2.4, plain in 2.3), a status
    // byte and a format byte. A zero byte where an id would start is padding and ends the walk.
    while (frames.Remaining() > 10 && frames.Peek8(next) && next != 0) {
        char id[4];
        std::uint32_t size = 0;
        std::uint8_t status = 0, format = 0;
        ByteReader data;
        if (!frames.Bytes(id, 4) || !(rules.synchSafeSize ? frames.SynchSafe32(size) : frames.U32BE(size)) ||
            !frames.U8(status) || !frames.U8(format) || !frames.Sub(size, data))
            break;
        // For example, in 2.4 format 0x05 gives 4 + 1 = 5 added bytes, and that frame is then
        // skipped as unreadable. A frame too short for its added bytes ends the walk.
        const std::uint32_t extra = ((format & rules.lengthFlag) ? 4 : 0) + ((format & rules.oneByteFlags[0]) ? 1 : 0) +
            ((format & rules.oneByteFlags[1]) ? 1 : 0);
        if (!data.Skip(extra))
            break;
        // Sub has already moved `frames` past this frame, so skipping it loses nothing that
        // follows.
        if (format & rules.unreadable)
            continue;
        const int index = FindFrame(version, id);
        if (index < 0)
            continue;
        // the picture is what follows the added bytes, never including them
        ByteReader body(data.Current(), data.Remaining());
        std::vector<std::uint8_t> copy;
        // `copy` owns the bytes that `body` points into for as long as HandleFrame runs.
        if (format & rules.unsyncFlag) {
            copy = RemoveUnsync(body);
            body = ByteReader(copy.data(), copy.size());
        }
        // Only the APIC entry is read with the picture layout.
        any |= HandleFrame(index, body, index == TAG_PICTURE_DATA);
    }
    return any;
}

// Returns whether a text frame gave text. A picture frame counts as read once its encoding byte is
// present, even if later fields are missing.
bool WTagReader::HandleFrame(int index, ByteReader data, bool picture)
{
    std::uint8_t encoding = 0;
    std::u16string text, dropped;
    bool got = false;
    if (picture) {
        if (data.Size() < 3 || !data.U8(encoding))
            return false;
        // The MIME type is always read as encoding 0, whatever the frame's encoding. The picture
        // type byte and the description follow it.
        ReadText(data, 0, text);
        SetTagText(m_record, TAG_PICTURE_MIME, text.data(), static_cast<std::uint32_t>(text.size()));
        std::uint8_t type = 0;
        if (!data.U8(type))
            return true;
        std::u16string typeText = Decimal(type);
        SetTagText(m_record, TAG_PICTURE_TYPE, typeText.data(), static_cast<std::uint32_t>(typeText.size()));
        if (data.Remaining() == 0)
            return true;
        ReadText(data, encoding, text);
        SetTagText(m_record, TAG_PICTURE_DESCRIPTION, text.data(), static_cast<std::uint32_t>(text.size()));
        // The data is all that remains after the description. If storing it fails, the size is
        // recorded as "0".
        std::u16string size = Decimal(data.Remaining());
        if (!SetTagBytes(m_record, TAG_PICTURE_DATA, data.Current(), static_cast<std::uint32_t>(data.Remaining())))
            size.assign(1, u'0');
        SetTagText(m_record, TAG_PICTURE_DATA_SIZE, size.data(), static_cast<std::uint32_t>(size.size()));
        return true;
    }
    if (index == TAG_COMMENT) {
        // A COMM frame holds an encoding byte, a 3-byte language, a description and then the text.
        // Only the text is kept.
        got = data.Size() >= 5 && data.U8(encoding) && data.Skip(3) && ReadText(data, encoding, dropped) &&
            ReadText(data, encoding, text);
    } else if (index == TAG_URL) {
        // A WXXX frame holds a description in the frame's encoding, followed by the URL, which is
        // always read as encoding 0.
        got = data.Size() >= 1 && data.U8(encoding) && ReadText(data, encoding, dropped) && ReadText(data, 0, text);
    } else {
        got = data.Size() >= 2 && data.U8(encoding) && ReadText(data, encoding, text);
        if (got && index == TAG_GENRE)
            text = GenreText(text);
    }
    // A frame that fails stores empty text, which clears its entry, and reports false.
    if (!got)
        text.clear();
    SetTagText(m_record, index, text.data(), static_cast<std::uint32_t>(text.size()));
    return got;
}
