// Tag reads: the open stream's tags (read under the decoding lock, so a
// read never races the playback thread) and a file's tags (through a tag
// decoder of their own, kept until the next file-tag read for the record it
// holds, all under the file-tag lock, since any thread may read them; the
// file itself is unmapped once the tags are read). A read that met a cut of
// its file fails: it returns the file's bytes or nothing. The extended reads decode the picture on request; the
// simple ones take the first seven texts of the extended record. The A twins convert the texts into buffers the player
// owns, never over the decoder's texts, and report any failure of the wide read as "no tag".
#include "audio/player/DAv3e.h"

#include "audio/DrawingHandles.h"
#include "audio/player/PlayerErrorTable.h"
#include "audio/tags/TagPicture.h"
#include "platform/Text.h"
#include "platform/Types.h"

#include <cstring>

using namespace libQEAudio;

namespace {

constexpr std::uint32_t kNoSecondTry = 0xFFFF;

// The text pointers of a FullTagInfo, in record order, with the tag
// record's entry for each.
struct TextField {
    const void* FullTagInfo::*field;
    int entry;
};
const TextField kTextFields[] = {
    {&FullTagInfo::pTitle, TAG_TITLE},
    {&FullTagInfo::pArtist, TAG_ARTIST},
    {&FullTagInfo::pAlbum, TAG_ALBUM},
    {&FullTagInfo::pYear, TAG_YEAR},
    {&FullTagInfo::pComment, TAG_COMMENT},
    {&FullTagInfo::pTrack, TAG_TRACK},
    {&FullTagInfo::pGenre, TAG_GENRE},
    {&FullTagInfo::pAlbumArtist, TAG_ALBUM_ARTIST},
    {&FullTagInfo::pComposer, TAG_COMPOSER},
    {&FullTagInfo::pOriginalArtist, TAG_ORIGINAL_ARTIST},
    {&FullTagInfo::pCopyright, TAG_COPYRIGHT},
    {&FullTagInfo::pUrl, TAG_URL},
    {&FullTagInfo::pEncoder, TAG_ENCODER},
    {&FullTagInfo::pPublisher, TAG_PUBLISHER},
    {&FullTagInfo::pPictureMime, TAG_PICTURE_MIME},
    {&FullTagInfo::pPictureDescription, TAG_PICTURE_DESCRIPTION},
};

// wtol: optional sign and leading digits; anything else ends the number.
std::int64_t DecimalOf(const char16_t* text)
{
    if (!text)
        return 0;
    while (*text == u' ' || *text == u'\t')
        ++text;
    const bool negative = *text == u'-';
    if (*text == u'-' || *text == u'+')
        ++text;
    std::int64_t v = 0;
    for (; *text >= u'0' && *text <= u'9' && v < (1ll << 40); ++text)
        v = v * 10 + (*text - u'0');
    return negative ? -v : v;
}

}  // namespace

void DAv3e::BitmapDeleter::operator()(platform::Bitmap* bitmap) const
{
    delete bitmap;
}

// Fills the record from a tag record; the picture decoded into `bitmap`
// when asked (replacing the one kept there).
void DAv3e::FillFullTags(const TagRecord& tags, FullTagInfo* info, std::uint32_t flags, OwnedBitmap& bitmap)
{
    std::memset(info, 0, sizeof *info);
    for (const TextField& f : kTextFields)
        info->*f.field = tags.entry[f.entry];
    info->nBpm = static_cast<std::int32_t>(DecimalOf(tags.entry[TAG_BPM]));
    info->nPictureType = static_cast<std::int32_t>(DecimalOf(tags.entry[TAG_PICTURE_TYPE]));
    const std::int64_t size = DecimalOf(tags.entry[TAG_PICTURE_DATA_SIZE]);
    info->pPictureData = tags.entry[TAG_PICTURE_DATA];
    info->nPictureDataSize =
        size > 0 && size <= 0xFFFFFFFFll && info->pPictureData ? static_cast<std::uint32_t>(size) : 0;
    info->fPicturePresent = info->nPictureDataSize != 0;
    OwnedBitmap made;
    if (info->fPicturePresent && (flags & 0xFFFF)) {
        const std::string mime =
            platform::Utf16ToUtf8(tags.entry[TAG_PICTURE_MIME] ? tags.entry[TAG_PICTURE_MIME] : u"");
        made.reset(DecodeTagPicture(mime, static_cast<const std::uint8_t*>(info->pPictureData), info->nPictureDataSize)
                       .release());
    }
    if (made) {
        info->fPictureDecoded = 1;
        info->hBitmap = reinterpret_cast<HBITMAP>(made.get());
        info->nBitmapWidth = static_cast<std::uint32_t>(made->Width());
        info->nBitmapHeight = static_cast<std::uint32_t>(made->Height());
    }
    // Swapped in under the lock PaintBitmap blits under; the previous one is
    // freed after, when no paint can reach it any more.
    std::lock_guard lock(m_bitmapLock);
    bitmap.swap(made);
}

int DAv3e::ReadFullTags(FullTagInfo* info, std::uint32_t flags)
{
    ClearError();
    if (!RequireOpen())
        return 0;
    if (!info) {
        SetError(errParameter);
        return 0;
    }
    const std::uint32_t high = flags >> 16;
    std::lock_guard decode(m_decodeLock);
    // Looked at again: from a callback the stream may have closed meanwhile
    // (CloseStream closes the decoder under this lock).
    if (!RequireOpen())
        return 0;
    const bool mpeg = m_format == sfMp3;
    const int kind = mpeg && high == 1 ? 1 : 2;
    TagRecord* tags = nullptr;
    bool cut = false;
    {
        // The playing file may have been cut: a read that met the cut fails
        // (and the song plays on until its own decode reaches the cut).
        std::lock_guard input(m_inputLock);
        const platform::FileViewRead read(m_inputFile.get(), platform::FileViewRead::Check::FaultsOrFile);
        tags = m_decoder->ReadTags(kind, 0, 0, 0, 0);
        if (!tags && mpeg && high != kNoSecondTry)
            tags = m_decoder->ReadTags(kind == 1 ? 2 : 1, 0, 0, 0, 0);
        cut = read.MetCut();
    }
    if (cut) {
        std::memset(info, 0, sizeof *info);
        SetError(errFileOpen);
        return 0;
    }
    if (!tags) {
        std::memset(info, 0, sizeof *info);
        SetDecoderError(m_decoder.get());
        return 0;
    }
    FillFullTags(*tags, info, flags, m_streamBitmap);
    return 1;
}

void DAv3e::ForgetTags()
{
    OwnedBitmap stream;
    OwnedBitmap file;
    {
        // The stream's tags may be read from a callback at the same time.
        std::lock_guard decode(m_decodeLock);
        std::lock_guard bitmaps(m_bitmapLock);
        stream.swap(m_streamBitmap);
        file.swap(m_fileBitmap);
        m_streamTagsA.clear();
    }
}

void DAv3e::DropTagDecoder()
{
    if (m_tagDecoder)
        m_tagDecoder->Close();
    m_tagDecoder.reset();
    m_tagQueue.Clear();
    m_tagFile.Close();
}

int DAv3e::ReadFileFullTags(const char16_t* path, std::uint32_t format, FullTagInfo* info, std::uint32_t flags)
{
    return ReadFileFullTagsPath(FilePath::FromWide(path), format, info, flags);
}

int DAv3e::ReadFileFullTagsPath(const FilePath& path, std::uint32_t format, FullTagInfo* info, std::uint32_t flags)
{
    std::lock_guard tags(m_fileTagLock);
    return ReadFileFullTagsLocked(path, format, info, flags);
}

int DAv3e::ReadFileFullTagsLocked(const FilePath& path, std::uint32_t format, FullTagInfo* info, std::uint32_t flags)
{
    ClearError();
    DropTagDecoder();
    if (path.IsNull() || !info) {
        SetError(errParameter);
        return 0;
    }
    format = FormatFor(path, format);
    if (!format)
        return 0;
    DecoderPtr decoder(m_decoderSource(format));
    if (!decoder) {
        SetError(errNoDecoder);
        return 0;
    }
    if (!decoder->Initialize(0, 0, 0, 0)) {
        SetError(errUnknown);
        return 0;
    }
    // The decoder reads the file's view until the tags are read; the
    // record it keeps holds copies of them, so the view goes at once.
    if (!LoadFile(path, m_tagFile, m_tagQueue)) {
        SetError(errFileOpen);
        return 0;
    }
    TagRecord* tags = nullptr;
    bool opened = false;
    bool cut = false;
    {
        // Another program may cut (and restore) the file meanwhile: a read
        // that met the cut returns nothing rather than bytes not the file's.
        const platform::FileViewRead read(&m_tagFile, platform::FileViewRead::Check::FaultsOrFile);
        opened = decoder->OpenStream(&m_tagQueue, 0, 1, 0) != 0;
        if (opened) {
            tags = decoder->ReadTags(2, 0, 0, 0, 0);
            if (!tags && format == sfMp3 && (flags >> 16) != kNoSecondTry)
                tags = decoder->ReadTags(1, 0, 0, 0, 0);
        }
        cut = read.MetCut();
    }
    m_tagQueue.Clear();
    m_tagFile.Close();
    if (!opened) {
        SetError(errFileOpen);
        return 0;
    }
    if (!tags || cut) {
        std::memset(info, 0, sizeof *info);
        decoder->Close();
        SetError(cut ? errFileOpen : errNoId3);
        return 0;
    }
    FillFullTags(*tags, info, flags, m_fileBitmap);
    m_tagDecoder = std::move(decoder);
    return 1;
}

// ---------------------------------------------------------------- 8-bit twins

// Converts the record's texts into the player's own buffers for `family`
// (the previous ones of that family are freed) and points the record at them.
void DAv3e::ConvertTagTexts(FullTagInfo* info, std::vector<std::string>& family)
{
    std::vector<std::string> texts;
    texts.reserve(std::size(kTextFields));
    for (const TextField& f : kTextFields) {
        const auto* wide = static_cast<const char16_t*>(info->*f.field);
        std::string ansi;
        if (wide) {
            auto converted = platform::WideToMultiByte(CP_ACP, std::u16string_view(wide));
            if (converted)
                ansi = std::move(*converted);
        }
        texts.push_back(std::move(ansi));
    }
    family.swap(texts);
    for (std::size_t i = 0; i < std::size(kTextFields); ++i)
        info->*kTextFields[i].field = info->*kTextFields[i].field ? family[i].c_str() : nullptr;
}

int DAv3e::ReadFullTagsA(FullTagInfo* info, std::uint32_t flags)
{
    // The texts the wide read hands out and their 8-bit copies stay the
    // stream's until the next read, from whichever thread it comes.
    std::lock_guard decode(m_decodeLock);
    if (!ReadFullTags(info, flags)) {
        // The 8-bit twins answer every failure of the wide read as "no tag".
        SetError(errNoId3);
        return 0;
    }
    ConvertTagTexts(info, m_streamTagsA);
    return 1;
}

int DAv3e::ReadFileFullTagsA(const char* path, std::uint32_t format, FullTagInfo* info, std::uint32_t flags)
{
    ClearError();
    FilePath name;
    if (!AnsiArgument(path, name))
        return 0;
    // The 8-bit copies are the file-tag reader's, like the record they copy.
    std::lock_guard tags(m_fileTagLock);
    if (!ReadFileFullTagsLocked(name, format, info, flags)) {
        SetError(errNoId3);
        return 0;
    }
    ConvertTagTexts(info, m_fileTagsA);
    return 1;
}

// ---------------------------------------------------------------- simple family

namespace {
std::uint32_t SimpleFlags(int kind)
{
    return kind == 1 ? 0x10000u : 0x20000u;
}
void CopySimple(const FullTagInfo& full, TagInfo* info)
{
    info->pTitle = full.pTitle;
    info->pArtist = full.pArtist;
    info->pAlbum = full.pAlbum;
    info->pYear = full.pYear;
    info->pComment = full.pComment;
    info->pTrack = full.pTrack;
    info->pGenre = full.pGenre;
}
}  // namespace

int DAv3e::SimpleTags(TagInfo* info, const std::function<int(FullTagInfo*)>& full)
{
    ClearError();
    if (!info) {
        SetError(errParameter);
        return 0;
    }
    FullTagInfo record{};
    if (!full(&record)) {
        SetError(errNoId3);
        return 0;
    }
    CopySimple(record, info);
    return 1;
}

int DAv3e::ReadTags(int kind, TagInfo* info)
{
    return SimpleTags(info, [&](FullTagInfo* r) { return ReadFullTags(r, SimpleFlags(kind)); });
}

int DAv3e::ReadTagsA(int kind, TagInfo* info)
{
    return SimpleTags(info, [&](FullTagInfo* r) { return ReadFullTagsA(r, SimpleFlags(kind)); });
}

int DAv3e::ReadFileTags(const char16_t* path, std::uint32_t format, int kind, TagInfo* info)
{
    return SimpleTags(info, [&](FullTagInfo* r) { return ReadFileFullTags(path, format, r, SimpleFlags(kind)); });
}

int DAv3e::ReadFileTagsA(const char* path, std::uint32_t format, int kind, TagInfo* info)
{
    return SimpleTags(info, [&](FullTagInfo* r) { return ReadFileFullTagsA(path, format, r, SimpleFlags(kind)); });
}
