// Fuzz target: comments and picture blocks into a tag record.
#include "audio/tags/VorbisCommentTags.h"

#include <cstdint>
#include <cstring>
#include <memory>

// Copies the input into a heap block of exactly its size, so any read past its end falls outside
// the block; empty input still gets one byte for a usable pointer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(copy.get(), data, size);
    TagRecord record{};
    if (AllocateTagRecord(record)) {
        CommentMatch match;
        ApplyVorbisComment(record, reinterpret_cast<const char*>(copy.get()), size, kAllCommentKeys, &match);
        ReadPictureBlock(record, copy.get(), size);
    }
    // Runs whether or not allocation succeeded.
    FreeTagRecord(record);
    return 0;
}
