// Memory bitmaps in the device-independent layouts the engine draws into:
// 1, 8 or 32 bits per pixel, rows padded to 4 bytes, stored bottom-up (the
// last row first, like a DIB with a positive height) or top-down.
//
// A 32-bit pixel is four bytes blue, green, red, unused. 1- and 8-bit
// bitmaps map their pixel values through a colour table; a 1-bit bitmap
// without a table is a monochrome bitmap, whose pixels are plain bits that a
// blit to colour turns into the target's text colour (0) or background
// colour (1) (see DeviceContext.h).
//
// Colours handed to and from the drawing layer are ColorRef values,
// 0x00BBGGRR. No window-system library is involved: output to a window is an
// adapter's job (it wraps the window's pixel memory with Bitmap::Wrap).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

using ColorRef = std::uint32_t;  // 0x00BBGGRR

constexpr ColorRef Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return static_cast<ColorRef>(r) | (static_cast<ColorRef>(g) << 8) | (static_cast<ColorRef>(b) << 16);
}
constexpr std::uint8_t RedOf(ColorRef c)
{
    return static_cast<std::uint8_t>(c);
}
constexpr std::uint8_t GreenOf(ColorRef c)
{
    return static_cast<std::uint8_t>(c >> 8);
}
constexpr std::uint8_t BlueOf(ColorRef c)
{
    return static_cast<std::uint8_t>(c >> 16);
}

// A 32-bit pixel word (bytes B, G, R, X in memory, read little-endian as
// 0x00RRGGBB) from a colour and back.
constexpr std::uint32_t PixelFromColor(ColorRef c)
{
    return (static_cast<std::uint32_t>(RedOf(c)) << 16) | (static_cast<std::uint32_t>(GreenOf(c)) << 8) | BlueOf(c);
}
constexpr ColorRef ColorFromPixel(std::uint32_t p)
{
    return Rgb(static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p));
}

// One colour-table entry, in table byte order.
struct RgbQuad {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
};
static_assert(sizeof(RgbQuad) == 4);

inline ColorRef ColorFromQuad(const RgbQuad& q)
{
    return Rgb(q.red, q.green, q.blue);
}

enum class RowOrder { BottomUp, TopDown };

class Bitmap {
public:
    // A bitmap of width × height (both at least 1) at 1, 8 or 32 bits per
    // pixel, all pixels 0. `table` (up to 2^bpp entries) is the colour table
    // of a 1- or 8-bit bitmap; an 8-bit bitmap without one gets a grey ramp,
    // a 1-bit one without one is monochrome. Null on bad arguments or when
    // memory runs out.
    static std::unique_ptr<Bitmap> Create(int width, int height, int bitsPerPixel, RowOrder order = RowOrder::BottomUp,
                                          const std::vector<RgbQuad>& table = {});
    // A 32-bit top-down bitmap over pixel memory owned by the caller (for
    // example a window's image surface), `stride` bytes per row; the memory
    // must outlive the bitmap.
    static std::unique_ptr<Bitmap> Wrap(int width, int height, int stride, std::uint8_t* pixels);

    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int BitsPerPixel() const { return m_bpp; }
    int Stride() const { return m_stride; }
    RowOrder Order() const { return m_order; }
    // A 1-bit bitmap without a colour table.
    bool IsMonochrome() const { return m_bpp == 1 && m_table.empty(); }
    const std::vector<RgbQuad>& ColorTable() const { return m_table; }
    std::size_t ByteSize() const { return static_cast<std::size_t>(m_stride) * m_height; }

    // The pixel memory in storage order (the bottom row first when
    // bottom-up), and one row by its number from the top.
    std::uint8_t* Bits() { return m_pixels; }
    const std::uint8_t* Bits() const { return m_pixels; }
    std::uint8_t* Row(int yFromTop)
    {
        const int stored = m_order == RowOrder::TopDown ? yFromTop : m_height - 1 - yFromTop;
        return m_pixels + static_cast<std::ptrdiff_t>(stored) * m_stride;
    }
    const std::uint8_t* Row(int yFromTop) const { return const_cast<Bitmap*>(this)->Row(yFromTop); }

    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }
    // The stored value of a pixel: a bit, a table index or a 32-bit pixel
    // word. 0 outside the bitmap; writes outside are ignored.
    std::uint32_t GetValue(int x, int y) const;
    void SetValue(int x, int y, std::uint32_t value);
    // The colour of a pixel: through the table, or black/white for a
    // monochrome bitmap. 0 outside.
    ColorRef GetColor(int x, int y) const;
    // The value nearest to a colour in this bitmap's format: the pixel word,
    // the closest table entry, or for monochrome 1 for light colours
    // (mean of red, green and blue at least 128) and 0 for dark ones.
    std::uint32_t ValueOf(ColorRef color) const;
    ColorRef ColorOfValue(std::uint32_t value) const;

private:
    Bitmap() = default;

    int m_width = 0;
    int m_height = 0;
    int m_bpp = 0;
    int m_stride = 0;
    RowOrder m_order = RowOrder::BottomUp;
    std::vector<RgbQuad> m_table;
    std::vector<std::uint8_t> m_own;
    std::uint8_t* m_pixels = nullptr;
};

}  // namespace platform
