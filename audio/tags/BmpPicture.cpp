// BMP (a whole file: file header, BITMAPINFOHEADER or a later version,
// palette, pixels) into a 32-bit top-down bitmap. Uncompressed 1, 4, 8, 16
// (5-5-5), 24 and 32-bit pictures are read; the pixels start at the file
// header's offset when it points past the palette and inside the data, else
// right after the palette. No stored size is trusted: the rows the width,
// height and bit count call for must all lie inside the data.
#include "audio/tags/TagPicture.h"

#include "audio/ByteReader.h"

#include <vector>

namespace {

// Example: "BM" (2 bytes) plus the file size, reserved and pixel offset (4 bytes each) make 14
// bytes.
constexpr std::uint32_t kFileHeader = 14;
constexpr std::uint32_t kBiRgb = 0;

struct Header {
    std::uint32_t offBits = 0;
    std::uint32_t infoSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
};

// The file size and reserved fields are read but not used, and the info header's later fields are
// skipped by seeking to its stated size: an infoSize of 124 puts the palette at byte 138.
bool ReadHeader(ByteReader& r, Header& h)
{
    std::uint32_t fileSize = 0, reserved = 0, unused = 0, width = 0, height = 0;
    if (!r.Match("BM", 2) || !r.U32LE(fileSize) || !r.U32LE(reserved) || !r.U32LE(h.offBits))
        return false;
    if (!r.U32LE(h.infoSize) || h.infoSize < 40 || !r.U32LE(width) || !r.U32LE(height) || !r.U16LE(h.planes) ||
        !r.U16LE(h.bitCount) || !r.U32LE(h.compression) || !r.U32LE(unused) || !r.U32LE(unused) || !r.U32LE(unused) ||
        !r.U32LE(h.colorsUsed))
        return false;
    // Read as unsigned, then converted, so a negative height (rows stored top-down) keeps its
    // sign.
    h.width = static_cast<std::int32_t>(width);
    h.height = static_cast<std::int32_t>(height);
    return r.Seek(std::uint64_t(kFileHeader) + h.infoSize);
}

std::uint32_t PixelValue(const std::uint8_t* row, std::int64_t x, int bits)
{
    // 1-bit pixels take the most significant bit first: x = 10 reads byte 1, shifted right by 5;
    // with 4 bits an even x is the high nibble.
    switch (bits) {
    case 1:
        return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4:
        return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
    case 8:
        return row[x];
    case 16:
        return row[2 * x] | (row[2 * x + 1] << 8);
    case 24:
        return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    default:
        // For 32 bits the fourth byte is not read.
        return row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16);
    }
}

}  // namespace

std::unique_ptr<platform::Bitmap> DecodeBmpPicture(const std::uint8_t* data, std::size_t size)
{
    ByteReader r(data, size);
    Header h;
    if (!ReadHeader(r, h))
        return nullptr;
    const int bits = h.bitCount;
    if (h.planes != 1 || h.compression != kBiRgb ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return nullptr;
    const std::int64_t width = h.width;
    // The row count is the magnitude; computed in 64 bits, so even the lowest int32 height negates
    // without overflow.
    const std::int64_t height = h.height < 0 ? -std::int64_t(h.height) : h.height;
    if (width <= 0 || height <= 0 || std::uint64_t(width) * std::uint64_t(height) > kMaxPicturePixels)
        return nullptr;

    // The palette: the colours used, or all 2^bits for a table picture that
    // gives 0; each must be in the data.
    std::uint64_t colors = h.colorsUsed;
    // A table picture that states 0 colours uses all of them: 8 bits gives 256 entries, 1024
    // bytes.
    if (bits <= 8 && colors == 0)
        colors = 1u << bits;
    if (bits <= 8 && colors > (1u << bits))
        return nullptr;
    std::vector<platform::RgbQuad> palette;
    if (bits <= 8) {
        // The whole palette is checked up front, so the U8 reads below can ignore their results.
        if (!r.Has(colors * 4))
            return nullptr;
        palette.resize(static_cast<std::size_t>(colors));
        for (auto& q : palette) {
            std::uint8_t reserved = 0;
            r.U8(q.blue);
            r.U8(q.green);
            r.U8(q.red);
            r.U8(reserved);
        }
    } else if (colors && !r.Skip(colors * 4)) {
        return nullptr;
    }

    std::uint64_t pixels = r.Position();
    // The stated offset is used only when it lies at or after the palette's end and inside the
    // data.
    if (h.offBits >= pixels && h.offBits < size)
        pixels = h.offBits;
    // Rows are padded to 32 bits: width 3 at 24 bits is 72 bits, rounded to 96, which is 12 bytes.
    const std::uint64_t stride = (std::uint64_t(width) * bits + 31) / 32 * 4;
    const std::uint64_t needed = stride * std::uint64_t(height);
    // Comparing against size - pixels keeps pixels + needed from overflowing.
    if (pixels > size || needed > size - pixels)
        return nullptr;

    auto bitmap =
        platform::Bitmap::Create(static_cast<int>(width), static_cast<int>(height), 32, platform::RowOrder::TopDown);
    if (!bitmap)
        return nullptr;
    const bool bottomUp = h.height > 0;
    for (std::int64_t y = 0; y < height; ++y) {
        // A positive height means bottom-up storage, so output row 0 reads stored row height - 1.
        const std::int64_t stored = bottomUp ? height - 1 - y : y;
        const std::uint8_t* row = data + pixels + stored * stride;
        std::uint8_t* out = bitmap->Row(static_cast<int>(y));
        for (std::int64_t x = 0; x < width; ++x, out += 4) {
            const std::uint32_t v = PixelValue(row, x, bits);
            std::uint8_t b = 0, g = 0, red = 0;
            if (bits <= 8) {
                // An index past a short palette gives black.
                if (v < palette.size()) {
                    b = palette[v].blue;
                    g = palette[v].green;
                    red = palette[v].red;
                }
            } else if (bits == 16) {
                // Each 5-bit field is scaled to 8 bits: 31 gives 255, 16 gives 131.
                b = static_cast<std::uint8_t>((v & 0x1F) * 255 / 31);
                g = static_cast<std::uint8_t>(((v >> 5) & 0x1F) * 255 / 31);
                red = static_cast<std::uint8_t>(((v >> 10) & 0x1F) * 255 / 31);
            } else {
                b = static_cast<std::uint8_t>(v);
                g = static_cast<std::uint8_t>(v >> 8);
                red = static_cast<std::uint8_t>(v >> 16);
            }
            out[0] = b;
            out[1] = g;
            out[2] = red;
            // The fourth byte of every output pixel is written as 0.
            out[3] = 0;
        }
    }
    return bitmap;
}
