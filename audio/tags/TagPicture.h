// Turns a tag's picture (PNG, JPEG or BMP bytes) into a 32-bit top-down
// bitmap (bytes blue, green, red, 0). The bytes come from a file the user
// opened: every size is checked against the data before it is trusted,
// size arithmetic is done in 64 bits, and a picture larger than
// kMaxPicturePixels is refused rather than allocated.
#pragma once
#include "platform/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

inline constexpr std::uint64_t kMaxPicturePixels = 4096ull * 4096ull;

// By MIME type, compared without regard to case: "image/png",
// "image/jpeg" (also "image/jpg") and "image/bmp". Null for any other type
// and for data that does not decode.
std::unique_ptr<platform::Bitmap> DecodeTagPicture(std::string_view mime, const std::uint8_t* data, std::size_t size);

std::unique_ptr<platform::Bitmap> DecodePngPicture(const std::uint8_t* data, std::size_t size);
std::unique_ptr<platform::Bitmap> DecodeJpegPicture(const std::uint8_t* data, std::size_t size);
std::unique_ptr<platform::Bitmap> DecodeBmpPicture(const std::uint8_t* data, std::size_t size);
