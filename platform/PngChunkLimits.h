// Limits for reading PNG files through libpng, shared by the kit's skin
// images and the engine's tag pictures (both link libpng; this header is
// all there is, so the platform library itself does not).
//
// libpng reads an ancillary chunk of variable length (text, colour profile,
// palette suggestion, Exif, calibration) whole into a buffer of its declared
// length, zeroed first, before a byte of it is read: a 54-byte file whose
// text chunk claims 2 GB makes it allocate and touch 2 GB. Its chunk-size
// limit does not prevent that on reading (it only warns), so the chunks read
// that way, which no loader of ours uses, are skipped unread: their declared
// length is then read through in small pieces, and a file that does not hold
// it fails at once. The library's own limits are set as well.
#pragma once
#include <png.h>

namespace platform {

inline constexpr png_alloc_size_t kPngChunkMallocMax = 8u * 1024 * 1024;
inline constexpr png_uint_32 kPngChunkCacheMax = 128;

inline void LimitPngChunks(png_structp png)
{
    // Each name is four letters and a zero byte.
    static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0pCAL\0sCAL";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, static_cast<int>(sizeof kSkipped / 5));
    png_set_chunk_malloc_max(png, kPngChunkMallocMax);
    png_set_chunk_cache_max(png, kPngChunkCacheMax);
}

}  // namespace platform
