/*
 * Bitmap storage and pixel access. Create checks size, depth and table, works out padded rows and
 * allocates zeroed memory it owns; Wrap points at memory the caller owns. GetValue and SetValue
 * read and write raw stored values for each depth. ColorOfValue and ValueOf convert between those
 * values and ColorRef colours through the table, or by brightness for monochrome.
 */
#include "platform/Bitmap.h"

#include <limits>
#include <new>

namespace platform {

namespace {

bool ValidDepth(int bpp)
{
    return bpp == 1 || bpp == 8 || bpp == 32;
}

int RowBytes(int width, int bpp)
{
    // Rows round up to whole 32-bit words, and the 64-bit product keeps the multiplication from
    // overflowing. Width 10 at 1 bpp is 10 bits, giving 4 bytes; at 8 bpp it is 80 bits, giving 96
    // bits and 12 bytes.
    const long long bits = static_cast<long long>(width) * bpp;
    return static_cast<int>(((bits + 31) / 32) * 4);
}

}  // namespace

std::unique_ptr<Bitmap> Bitmap::Create(int width, int height, int bitsPerPixel, RowOrder order,
                                       const std::vector<RgbQuad>& table)
{
    if (width < 1 || height < 1 || !ValidDepth(bitsPerPixel))
        return nullptr;
    // A 32-bit bitmap stores colours directly, so a table is refused.
    if (bitsPerPixel == 32 && !table.empty())
        return nullptr;
    // A 1-bit bitmap may have at most 2 entries, an 8-bit one at most 256.
    if (bitsPerPixel < 32 && table.size() > (std::size_t{1} << bitsPerPixel))
        return nullptr;
    const long long bytes = static_cast<long long>(RowBytes(width, bitsPerPixel)) * height;
    // These caps keep each side at most 65536 and the total byte count within int, so Stride and
    // ByteSize stay in range.
    if (width > (1 << 16) || height > (1 << 16) || bytes > std::numeric_limits<int>::max())
        return nullptr;
    std::unique_ptr<Bitmap> bitmap(new (std::nothrow) Bitmap());
    if (!bitmap)
        return nullptr;
    bitmap->m_width = width;
    bitmap->m_height = height;
    bitmap->m_bpp = bitsPerPixel;
    bitmap->m_stride = RowBytes(width, bitsPerPixel);
    bitmap->m_order = order;
    bitmap->m_table = table;
    if (bitsPerPixel == 8 && table.empty()) {
        bitmap->m_table.resize(256);
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<std::uint8_t>(i);
            // Entry i of the ramp has red, green and blue all equal to i.
            bitmap->m_table[i] = RgbQuad{v, v, v, 0};
        }
    }
    try {
        // A failed allocation throws here and is turned into the same null result as bad
        // arguments.
        bitmap->m_own.assign(static_cast<std::size_t>(bytes), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    bitmap->m_pixels = bitmap->m_own.data();
    return bitmap;
}

std::unique_ptr<Bitmap> Bitmap::Wrap(int width, int height, int stride, std::uint8_t* pixels)
{
    if (width < 1 || height < 1 || !pixels || stride < width * 4)
        return nullptr;
    std::unique_ptr<Bitmap> bitmap(new (std::nothrow) Bitmap());
    if (!bitmap)
        return nullptr;
    bitmap->m_width = width;
    bitmap->m_height = height;
    bitmap->m_bpp = 32;
    bitmap->m_stride = stride;
    bitmap->m_order = RowOrder::TopDown;
    bitmap->m_pixels = pixels;
    return bitmap;
}

std::uint32_t Bitmap::GetValue(int x, int y) const
{
    if (!Contains(x, y))
        return 0;
    const std::uint8_t* row = Row(y);
    switch (m_bpp) {
    case 1:
        // Bit 7 of each byte is the leftmost pixel: x = 10 reads byte 1, bit 5.
        return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 8:
        return row[x];
    default: {
        const std::uint8_t* p = row + 4 * x;
        // Only blue, green and red are combined into 0x00RRGGBB; the fourth byte is ignored on
        // read and written as 0.
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
            (static_cast<std::uint32_t>(p[2]) << 16);
    }
    }
}

void Bitmap::SetValue(int x, int y, std::uint32_t value)
{
    if (!Contains(x, y))
        return;
    std::uint8_t* row = Row(y);
    switch (m_bpp) {
    case 1: {
        const std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
        if (value & 1u)
            row[x >> 3] |= bit;
        else
            row[x >> 3] &= static_cast<std::uint8_t>(~bit);
        break;
    }
    case 8:
        row[x] = static_cast<std::uint8_t>(value);
        break;
    default: {
        std::uint8_t* p = row + 4 * x;
        p[0] = static_cast<std::uint8_t>(value);
        p[1] = static_cast<std::uint8_t>(value >> 8);
        p[2] = static_cast<std::uint8_t>(value >> 16);
        p[3] = 0;
        break;
    }
    }
}

ColorRef Bitmap::ColorOfValue(std::uint32_t value) const
{
    if (m_bpp == 32)
        return ColorFromPixel(value);
    if (IsMonochrome())
        return (value & 1u) ? Rgb(255, 255, 255) : Rgb(0, 0, 0);
    // An index beyond the table reads as black.
    return value < m_table.size() ? ColorFromQuad(m_table[value]) : Rgb(0, 0, 0);
}

ColorRef Bitmap::GetColor(int x, int y) const
{
    if (!Contains(x, y))
        return 0;
    return ColorOfValue(GetValue(x, y));
}

std::uint32_t Bitmap::ValueOf(ColorRef color) const
{
    if (m_bpp == 32)
        return PixelFromColor(color);
    if (IsMonochrome())
        return (RedOf(color) + GreenOf(color) + BlueOf(color)) >= 3 * 128 ? 1u : 0u;
    std::uint32_t best = 0;
    long bestDistance = std::numeric_limits<long>::max();
    // Picks the nearest table entry by squared RGB distance. On ties the lower index is kept, and
    // an exact match ends the search.
    for (std::size_t i = 0; i < m_table.size(); ++i) {
        const long dr = static_cast<long>(m_table[i].red) - RedOf(color);
        const long dg = static_cast<long>(m_table[i].green) - GreenOf(color);
        const long db = static_cast<long>(m_table[i].blue) - BlueOf(color);
        const long distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<std::uint32_t>(i);
            if (distance == 0)
                break;
        }
    }
    return best;
}

}  // namespace platform
