/*
 * Picks a decoder for a tag picture by its MIME type and passes the bytes on unchanged. Null or
 * empty data, and any type not listed, give null without any decode being tried.
 */
#include "audio/tags/TagPicture.h"

#include <cctype>
#include <string>

namespace {

// Lowers each byte through unsigned char before comparing, so "IMAGE/JPG" matches "image/jpg".
// Strings of different lengths never match.
bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::unique_ptr<platform::Bitmap> DecodeTagPicture(std::string_view mime, const std::uint8_t* data, std::size_t size)
{
    if (!data || !size)
        return nullptr;
    if (SameText(mime, "image/png"))
        return DecodePngPicture(data, size);
    if (SameText(mime, "image/jpeg") || SameText(mime, "image/jpg"))
        return DecodeJpegPicture(data, size);
    if (SameText(mime, "image/bmp"))
        return DecodeBmpPicture(data, size);
    return nullptr;
}
