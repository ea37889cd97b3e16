// The JPEG tag-picture decoder over arbitrary bytes: any input gives a
// bitmap within the size limit or none, without a crash or a hang.
#include "audio/tags/TagPicture.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto bitmap = DecodeJpegPicture(data, size);
    if (bitmap &&
        (bitmap->BitsPerPixel() != 32 || bitmap->Order() != platform::RowOrder::TopDown ||
         std::uint64_t(bitmap->Width()) * std::uint64_t(bitmap->Height()) > kMaxPicturePixels))
        std::abort();
    return 0;
}
