/*
 * Matches Vorbis "KEY=value" comments against a fixed table of upper-case keys and stores each
 * value, converted from UTF-8 to UTF-16, in the record entry that its key names. Picture comments
 * are only reported back to the caller through CommentMatch. Picture entries are filled either
 * from separate fields by SetTagPicture or from a big-endian picture block by ReadPictureBlock.
 * ReadPictureBlock walks the block with a ByteReader and stores each entry as soon as its field
 * has been read. Numbers such as the picture type and data size are stored as decimal text.
 */
#include "audio/tags/VorbisCommentTags.h"

#include "audio/ByteReader.h"
#include "audio/TextConvert.h"
#include "platform/Text.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Key {
    const char* text;
    int entry;  // -1: a picture comment
    CommentKind kind;
};

// Order matters here. The first kFlacCommentKeys (16) entries, ARTIST through BPM, are all a
// caller gets when it passes 16. The last three are reached only when the caller passes more.
// COMMENT and DESCRIPTION both fill TAG_COMMENT.
constexpr Key kKeys[] = {
    {"ARTIST=", TAG_ARTIST, CommentKind::Text},
    {"ALBUM=", TAG_ALBUM, CommentKind::Text},
    {"GENRE=", TAG_GENRE, CommentKind::Text},
    {"TITLE=", TAG_TITLE, CommentKind::Text},
    {"TRACKNUMBER=", TAG_TRACK, CommentKind::Text},
    {"DATE=", TAG_YEAR, CommentKind::Text},
    {"COMMENT=", TAG_COMMENT, CommentKind::Text},
    {"DESCRIPTION=", TAG_COMMENT, CommentKind::Text},
    {"BAND=", TAG_ALBUM_ARTIST, CommentKind::Text},
    {"COMPOSER=", TAG_COMPOSER, CommentKind::Text},
    {"ORIGARTIST=", TAG_ORIGINAL_ARTIST, CommentKind::Text},
    {"COPYRIGHT=", TAG_COPYRIGHT, CommentKind::Text},
    {"LOCATION=", TAG_URL, CommentKind::Text},
    {"ENCODER=", TAG_ENCODER, CommentKind::Text},
    {"PUBLISHER=", TAG_PUBLISHER, CommentKind::Text},
    {"BPM=", TAG_BPM, CommentKind::Text},
    {"COVERARTMIME=", TAG_PICTURE_MIME, CommentKind::Text},
    {"COVERART=", -1, CommentKind::CoverArt},
    {"METADATA_BLOCK_PICTURE=", -1, CommentKind::BlockPicture},
};
static_assert(sizeof(kKeys) / sizeof(kKeys[0]) == kAllCommentKeys);

// Only ASCII a–z in the text are raised to upper case, so every key must be written in upper case
// with its '=' included. For example, "Title=x" matches "TITLE=". The length check keeps the loop
// inside a comment that need not be zero-terminated.
bool StartsWithNoCase(const char* text, std::size_t length, const char* key)
{
    const std::size_t n = std::strlen(key);
    if (length < n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != key[i])
            return false;
    }
    return true;
}

bool SetWide(TagRecord& record, int entry, const std::u16string& text)
{
    return SetTagText(record, entry, text.data(), static_cast<std::uint32_t>(text.size()));
}

// Points at the next n bytes and moves past them.
bool Take(ByteReader& in, std::uint32_t n, const std::uint8_t*& at)
{
    if (!in.Has(n))
        return false;
    at = in.Current();
    return in.Skip(n);
}

// Digits are widened one by one, so a size of 3145728 is stored as u"3145728".
bool SetDecimal(TagRecord& record, int entry, std::uint64_t value)
{
    const std::string digits = std::to_string(value);
    return SetWide(record, entry, std::u16string(digits.begin(), digits.end()));
}

}  // namespace

bool ApplyVorbisComment(TagRecord& record, const char* comment, std::size_t length, std::size_t keys,
                        CommentMatch* match)
{
    // Reset first, so a comment that matches no key is reported as kind None with a null value.
    if (match)
        *match = CommentMatch();
    // A null comment stores nothing and still counts as success. Only a failed store returns
    // false.
    if (!comment)
        return true;
    // Clamped so that kKeys is never indexed past its end.
    if (keys > kAllCommentKeys)
        keys = kAllCommentKeys;
    for (std::size_t i = 0; i < keys; ++i) {
        const Key& key = kKeys[i];
        if (!StartsWithNoCase(comment, length, key.text))
            continue;
        // The value starts just past the '='. For example, "TITLE=Song" with length 10 gives value
        // "Song" and length 4.
        const std::size_t skip = std::strlen(key.text);
        if (match)
            *match = CommentMatch{key.kind, comment + skip, length - skip};
        // The caller decodes the two picture comments and stores their entries. A COVERARTMIME
        // comment is Text kind, so it is stored here.
        if (key.kind != CommentKind::Text)
            return true;
        return SetWide(record, key.entry, platform::Utf8ToUtf16(std::string_view(comment + skip, length - skip)));
    }
    // A comment with an unknown key is ignored and reported as success.
    return true;
}

bool SetTagPicture(TagRecord& record, std::uint32_t type, const char* mime, std::size_t mimeLength,
                   const char* description, std::size_t descriptionLength, const std::uint8_t* data, std::size_t size)
{
    // A null mime or description is read as empty. If the MIME fails to convert from the ANSI code
    // page, it is stored as empty text. The entries are filled in order and filling stops at the
    // first failure, so earlier entries can stay set.
    auto wideMime = platform::MultiByteToWide(CP_ACP, std::string_view(mime ? mime : "", mime ? mimeLength : 0));
    return SetWide(record, TAG_PICTURE_MIME, wideMime ? *wideMime : std::u16string()) &&
        SetWide(record, TAG_PICTURE_DESCRIPTION,
                platform::Utf8ToUtf16(
                    std::string_view(description ? description : "", description ? descriptionLength : 0))) &&
        SetTagBytes(record, TAG_PICTURE_DATA, data, static_cast<std::uint32_t>(size)) &&
        SetDecimal(record, TAG_PICTURE_DATA_SIZE, size) && SetDecimal(record, TAG_PICTURE_TYPE, type);
}

bool ReadPictureBlock(TagRecord& record, const std::uint8_t* block, std::size_t size)
{
    // Oversized blocks are refused so that every length fits a 32-bit field. After this, each
    // length is checked against the remaining bytes by the ByteReader before it is used.
    if (!block || size < 44 || size > 0xFFFFFFFFu)
        return false;
    ByteReader in(block, size);
    std::uint32_t type = 0, mimeLength = 0, descriptionLength = 0, dataLength = 0;
    // The type is stored first, so a block that fails later still leaves its type in the record.
    if (!in.U32BE(type) || !SetDecimal(record, TAG_PICTURE_TYPE, type))
        return false;
    const std::uint8_t* mime = nullptr;
    const std::uint8_t* description = nullptr;
    const std::uint8_t* data = nullptr;
    // Take refuses a MIME length larger than the rest of the block. The check for four more bytes
    // makes sure the description length that follows is present.
    if (!in.U32BE(mimeLength) || !Take(in, mimeLength, mime) || in.Remaining() < 4)
        return false;
    auto wideMime =
        platform::MultiByteToWide(CP_ACP, std::string_view(reinterpret_cast<const char*>(mime), mimeLength));
    if (!SetWide(record, TAG_PICTURE_MIME, wideMime ? *wideMime : std::u16string()))
        return false;
    if (!in.U32BE(descriptionLength) || !Take(in, descriptionLength, description) || in.Remaining() < 4)
        return false;
    if (!SetWide(
            record, TAG_PICTURE_DESCRIPTION,
            platform::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(description), descriptionLength))))
        return false;
    // 16 bytes of geometry are skipped, then the data length is read. Requiring more than 20 bytes
    // refuses an empty picture. For example, with 21 bytes left, 1 byte remains after the skip and
    // the length, so dataLength may be at most 1.
    if (in.Remaining() <= 20 || !in.Skip(16) || !in.U32BE(dataLength) || !Take(in, dataLength, data))
        return false;
    // The picture bytes and their count are stored only once the whole block has been read. The
    // count is stored as decimal text.
    return SetTagBytes(record, TAG_PICTURE_DATA, data, dataLength) &&
        SetDecimal(record, TAG_PICTURE_DATA_SIZE, dataLength);
}
