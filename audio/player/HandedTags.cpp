/*
 * Implements the per-thread tag copies. Hand builds a Copy from a decoder's TagRecord outside the
 * lock, points a FullTagInfo into it and swaps it into m_handed. HandAnsi then adds 8-bit texts to
 * that same copy. Replace is where Hand and Forget swap a copy in or out, and it returns the
 * displaced one so that it is destroyed after the lock is let go. ForgetAtClose and ForgetThread
 * move what they drop into locals declared before the lock_guard, so those locals are destroyed
 * after the unlock too.
 */
#include "audio/player/HandedTags.h"

#include "audio/tags/TagPicture.h"
#include "platform/Text.h"
#include "platform/Types.h"

#include <cstring>
#include <iterator>

using namespace libQEAudio;

namespace {

// The text pointers of a FullTagInfo, in record order, with the tag
// record's entry for each.
struct TextField {
    // A pointer to member lets Hand and HandAnsi set every text field of a FullTagInfo in one loop
    // over this table.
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
    // Example: "  -12x" skips the blanks, takes the sign and gives -12; a text with no leading
    // digit gives 0.
    while (*text == u' ' || *text == u'\t')
        ++text;
    const bool negative = *text == u'-';
    if (*text == u'-' || *text == u'+')
        ++text;
    std::int64_t v = 0;
    // Digits stop being read once v reaches 2^40, so v * 10 + 9 stays far inside int64 and any
    // later digits are ignored.
    for (; *text >= u'0' && *text <= u'9' && v < (1ll << 40); ++text)
        v = v * 10 + (*text - u'0');
    return negative ? -v : v;
}

}  // namespace

void HandedTags::Hand(Source source, const TagRecord& tags, bool decodePicture, FullTagInfo* info)
{
    auto copy = std::make_unique<Copy>();
    for (int i = 0; i < TAG_COUNT; ++i)
        if (i != TAG_PICTURE_DATA && tags.entry[i])
            copy->texts[i].emplace(tags.entry[i]);
    const std::int64_t size = DecimalOf(tags.entry[TAG_PICTURE_DATA_SIZE]);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(tags.entry[TAG_PICTURE_DATA]);
    // The size text must be positive, fit in 32 bits and come with data: "1024" gives 1024, while
    // "-5", "0" or a missing data pointer give 0.
    const std::uint32_t pictureSize = size > 0 && size <= 0xFFFFFFFFll && bytes ? static_cast<std::uint32_t>(size) : 0;
    if (bytes) {
        // With the record's terminator, so that the bytes read safely as text too.
        copy->picture.assign(bytes, bytes + pictureSize);
        // Two zero bytes are added even when pictureSize is 0, so picture.data() is non-null
        // whenever the record had data.
        copy->picture.resize(copy->picture.size() + sizeof(char16_t), 0);
    }

    // Fields that are not set below (the decoded flag, the bitmap handle and its size) read as
    // zero.
    std::memset(info, 0, sizeof *info);
    for (const TextField& f : kTextFields)
        info->*f.field = copy->texts[f.entry] ? copy->texts[f.entry]->c_str() : nullptr;
    auto decimal = [&](int entry) { return copy->texts[entry] ? DecimalOf(copy->texts[entry]->c_str()) : 0; };
    info->nBpm = static_cast<std::int32_t>(decimal(TAG_BPM));
    info->nPictureType = static_cast<std::int32_t>(decimal(TAG_PICTURE_TYPE));
    info->pPictureData = bytes ? copy->picture.data() : nullptr;
    info->nPictureDataSize = pictureSize;
    info->fPicturePresent = pictureSize != 0;
    if (info->fPicturePresent && decodePicture) {
        // With no MIME text, the decoder is given an empty type.
        const std::u16string& mime = copy->texts[TAG_PICTURE_MIME] ? *copy->texts[TAG_PICTURE_MIME] : u"";
        copy->bitmap = DecodeTagPicture(platform::Utf16ToUtf8(mime), copy->picture.data(), pictureSize);
    }
    if (copy->bitmap) {
        info->fPictureDecoded = 1;
        info->hBitmap = reinterpret_cast<HBITMAP>(copy->bitmap.get());
        info->nBitmapWidth = static_cast<std::uint32_t>(copy->bitmap->Width());
        info->nBitmapHeight = static_cast<std::uint32_t>(copy->bitmap->Height());
    }
    // The copy this replaces comes back from Replace and is destroyed here, outside the lock.
    Replace(source, std::move(copy));
}

void HandedTags::HandAnsi(Source source, FullTagInfo* info)
{
    // The wide texts are the calling thread's copy: only this thread replaces it.
    std::vector<std::string> texts;
    texts.reserve(std::size(kTextFields));
    for (const TextField& f : kTextFields) {
        // These are the wide pointers that Hand set, which point into the calling thread's copy.
        const auto* wide = static_cast<const char16_t*>(info->*f.field);
        std::string ansi;
        if (wide) {
            auto converted = platform::WideToMultiByte(CP_ACP, std::u16string_view(wide));
            if (converted)
                ansi = std::move(*converted);
        }
        texts.push_back(std::move(ansi));
    }
    std::lock_guard lock(m_lock);
    const auto handed = m_handed.find(std::this_thread::get_id());
    // With no copy of `source` for this thread, `info` keeps its wide pointers.
    Copy* copy = handed == m_handed.end() ? nullptr : handed->second.Of(source).get();
    if (!copy)
        return;
    copy->ansi.swap(texts);  // the previous texts are freed after the lock
    for (std::size_t i = 0; i < std::size(kTextFields); ++i)
        info->*kTextFields[i].field = info->*kTextFields[i].field ? copy->ansi[i].c_str() : nullptr;
}

HandedTags::CopyPtr HandedTags::Replace(Source source, CopyPtr copy)
{
    std::lock_guard lock(m_lock);
    const auto thread = std::this_thread::get_id();
    // Forget on a thread that was never handed anything adds no map entry.
    if (!copy && !m_handed.count(thread))
        return nullptr;
    // The operator[] here creates the thread's entry on its first Hand.
    std::swap(m_handed[thread].Of(source), copy);
    return copy;
}

void HandedTags::Forget(Source source)
{
    Replace(source, nullptr);
}

void HandedTags::ForgetAtClose()
{
    CopyPtr stream;
    std::unique_ptr<platform::Bitmap> picture;
    std::lock_guard lock(m_lock);
    const auto handed = m_handed.find(std::this_thread::get_id());
    if (handed == m_handed.end())
        return;
    stream.swap(handed->second.stream);
    // The file copy's texts stay; only its decoded picture is taken out.
    if (handed->second.file)
        picture.swap(handed->second.file->bitmap);
}

void HandedTags::ForgetThread(std::thread::id thread)
{
    decltype(m_handed)::node_type gone;
    std::lock_guard lock(m_lock);
    // `gone` is declared before the lock, so the extracted entry and its copies are destroyed
    // after the unlock.
    gone = m_handed.extract(thread);
}

bool HandedTags::Paint(const platform::Bitmap* bitmap, const std::function<void(platform::Bitmap&)>& paint)
{
    if (!bitmap)
        return false;
    std::lock_guard lock(m_lock);
    // Only pointer values are compared; `bitmap` is dereferenced only once it matches a live copy.
    for (auto& [thread, handed] : m_handed)
        for (const CopyPtr* copy : {&handed.stream, &handed.file})
            if (*copy && (*copy)->bitmap.get() == bitmap) {
                paint(*(*copy)->bitmap);
                return true;
            }
    return false;
}
