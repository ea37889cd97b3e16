// Tag reads: the open stream's tags (read under the decoding lock, so that
// a read never races the playback thread or a close) and a file's tags
// (through a decoder of their own, under the file-tag lock, since any
// thread may read them; the file is unmapped once the tags are read). A
// read that met a cut of its file fails: it returns the file's bytes or
// nothing. What a read hands out is a copy that belongs to the calling
// thread (HandedTags): another thread's read, close or open never frees it.
// The extended reads decode the picture on request; the simple ones take
// the first seven texts of the extended record. The A twins convert the
// texts into 8-bit copies kept beside the wide ones, and report any failure
// of the wide read as "no tag".
#include "audio/player/DAv3e.h"

#include "audio/player/PlayerErrorTable.h"

#include <cstring>

using namespace libQEAudio;

namespace {

constexpr std::uint32_t kNoSecondTry = 0xFFFF;

}  // namespace

int DAv3e::ReadFullTags(FullTagInfo* info, std::uint32_t flags)
{
    ClearError();
    m_handedTags.Forget(HandedTags::Source::Stream);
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
    m_handedTags.Hand(HandedTags::Source::Stream, *tags, (flags & 0xFFFF) != 0, info);
    return 1;
}

void DAv3e::ForgetTags()
{
    m_handedTags.ForgetAtClose();
}

int DAv3e::ReadFileFullTags(const char16_t* path, std::uint32_t format, FullTagInfo* info, std::uint32_t flags)
{
    return ReadFileFullTagsPath(FilePath::FromWide(path), format, info, flags);
}

int DAv3e::ReadFileFullTagsPath(const FilePath& path, std::uint32_t format, FullTagInfo* info, std::uint32_t flags)
{
    ClearError();
    m_handedTags.Forget(HandedTags::Source::File);
    std::lock_guard reading(m_fileTagLock);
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
    // The decoder reads the file's view until the tags are read; its record
    // holds copies of them, so the view goes at once, and the decoder once
    // the record is copied.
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
    m_handedTags.Hand(HandedTags::Source::File, *tags, (flags & 0xFFFF) != 0, info);
    decoder->Close();
    return 1;
}

// ---------------------------------------------------------------- 8-bit twins

int DAv3e::ReadFullTagsA(FullTagInfo* info, std::uint32_t flags)
{
    if (!ReadFullTags(info, flags)) {
        // The 8-bit twins answer every failure of the wide read as "no tag".
        SetError(errNoId3);
        return 0;
    }
    m_handedTags.HandAnsi(HandedTags::Source::Stream, info);
    return 1;
}

int DAv3e::ReadFileFullTagsA(const char* path, std::uint32_t format, FullTagInfo* info, std::uint32_t flags)
{
    ClearError();
    FilePath name;
    if (!AnsiArgument(path, name))
        return 0;
    if (!ReadFileFullTagsPath(name, format, info, flags)) {
        SetError(errNoId3);
        return 0;
    }
    m_handedTags.HandAnsi(HandedTags::Source::File, info);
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
