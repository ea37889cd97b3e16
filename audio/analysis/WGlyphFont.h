// Short texts drawn from a small picture of glyphs, so that the spectrum
// graph's scale labels look the same everywhere without a system font.
//
// The glyph map is plain text, lines separated by "\r\n": two decimal digits
// (the glyph width of that line), one space, then the characters of one band
// of the picture from left to right. Line k describes picture rows
// k·height .. k·height + height − 1; the j-th character is the glyph at
// x = j·width. A character found on no line has no glyph and is skipped.
#pragma once
#include "platform/Bitmap.h"
#include "platform/DeviceContext.h"

#include <cstdint>
#include <memory>
#include <string>

// A bitmap of width × height at `bitsPerPixel`, bottom-up rows, with the
// first `entries` colours of `table` (4 bytes each: blue, green, red,
// unused) and `bytes` bytes of pixel rows copied in. Null when a size or the
// depth is 0 or unsupported, or when entries are counted without a table.
// The device context argument is accepted for the callers' sake and unused.
std::unique_ptr<platform::Bitmap> create_palette_dib(const platform::DeviceContext* dc, int width, int height,
                                                     int bitsPerPixel, const std::uint8_t* table, int entries,
                                                     const std::uint8_t* pixels, std::size_t bytes);

// A copy of a picture in the device's own format: a 1-bit picture becomes
// monochrome (white pixels set, the others clear), any other depth 32 bits.
// Null when memory runs out.
std::unique_ptr<platform::Bitmap> CopyAsDeviceBitmap(const platform::Bitmap& picture);

class WGlyphFont {
public:
    WGlyphFont() = default;
    WGlyphFont(const WGlyphFont&) = delete;
    WGlyphFont& operator=(const WGlyphFont&) = delete;

    // Keeps its own copy of the picture in the target's device format (a
    // 1-bit picture becomes monochrome: white pixels set, others clear), so
    // the caller may free its picture at once. 0 when an argument is missing.
    int Load(const platform::Bitmap* picture, const char* map, int glyphHeight);
    int SetText(const char* text);
    int SetRecolor(int flag)
    {
        m_recolor = flag;
        return 1;
    }
    int SetColor(platform::ColorRef color)
    {
        m_color = color;
        return 1;
    }
    // Width in pixels of `text` (the stored text when null): the sum of its
    // glyph widths. 0 for no text or a map with a width below 1.
    int MeasureText(const char* text) const;
    // Draws the stored text with its left edge at (x, y), cut to width ×
    // height; returns the width drawn. Transparent: pixels of the key colour
    // leave the target unchanged, the others are painted (in the font colour
    // when recolouring is on). The target's text and background colours must
    // be black and white.
    int DrawText(platform::DeviceContext& target, int x, int y, int width, int height, int ignored, bool transparent,
                 platform::ColorRef key) const;

private:
    struct Glyph {
        int band = 0;
        int column = 0;
        int width = 0;
    };
    // False when `c` has no glyph; `valid` goes false when a width field of
    // the map reads below 1.
    bool FindGlyph(char c, Glyph& glyph, bool& valid) const;

    std::unique_ptr<platform::Bitmap> m_picture;
    int m_glyphHeight = 0;
    std::string m_map;
    std::string m_text;
    int m_recolor = 0;
    platform::ColorRef m_color = 0xFFFFFF;
};
