// Vorbis comments ("KEY=value", UTF-8) into a TagRecord, shared by the Ogg
// Vorbis and FLAC decoders, and the picture block format both carry
// (big-endian fields: type, MIME, description, geometry, data).
#pragma once
#include "audio/decoders/WAudioDecoder.h"

#include <cstddef>
#include <cstdint>

// Keys understood by the FLAC decoder: the first 16 of the table. The Ogg
// decoder also reads the cover-art MIME and both picture comments.
inline constexpr std::size_t kFlacCommentKeys = 16;
inline constexpr std::size_t kAllCommentKeys = 19;

enum class CommentKind { None, Text, CoverArt, BlockPicture };

struct CommentMatch {
    CommentKind kind = CommentKind::None;
    const char* value = nullptr;  // the text after the key
    std::size_t length = 0;
};

// Matches one comment against the first `keys` keys (case-insensitive, the
// first match decides). A text entry is stored at once (false only when
// memory runs out); picture comments are only reported.
bool ApplyVorbisComment(TagRecord& record, const char* comment, std::size_t length, std::size_t keys,
                        CommentMatch* match = nullptr);

// Fills the picture entries; `mime` is in the ANSI code page and
// `description` UTF-8, both of the given lengths. False when memory runs out.
bool SetTagPicture(TagRecord& record, std::uint32_t type, const char* mime, std::size_t mimeLength,
                   const char* description, std::size_t descriptionLength, const std::uint8_t* data, std::size_t size);

// Reads a picture block as carried in a METADATA_BLOCK_PICTURE comment. True
// when it held the picture data (the entries were filled); a short or
// inconsistent block fills what it can and answers false.
bool ReadPictureBlock(TagRecord& record, const std::uint8_t* block, std::size_t size);
