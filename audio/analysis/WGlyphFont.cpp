/*
 * Loads a glyph picture and a text map, then measures and draws short strings one glyph at a time.
 * Load keeps the map and a device-format copy of the picture. FindGlyph parses the map again on
 * every lookup to get a character's band, column and width, and MeasureText and DrawText walk
 * their text through it. DrawText assembles the glyphs into an off-screen run, then either copies
 * the run straight to the target or masks out the key colour and combines mask and image.
 */
#include "audio/analysis/WGlyphFont.h"

#include <algorithm>
#include <cstring>
#include <vector>

using platform::Bitmap;
using platform::ColorRef;
using platform::DeviceContext;

std::unique_ptr<Bitmap> create_palette_dib(const DeviceContext*, int width, int height, int bitsPerPixel,
                                           const std::uint8_t* table, int entries, const std::uint8_t* pixels,
                                           std::size_t bytes)
{
    if (width <= 0 || height <= 0 || bitsPerPixel <= 0 || entries < 0 || (entries > 0 && !table))
        return nullptr;
    // Only the first three bytes of each 4-byte table entry are taken; the fourth is set to 0.
    std::vector<platform::RgbQuad> colors(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i)
        colors[i] = platform::RgbQuad{table[4 * i], table[4 * i + 1], table[4 * i + 2], 0};
    auto bitmap = Bitmap::Create(width, height, bitsPerPixel, platform::RowOrder::BottomUp, colors);
    if (!bitmap)
        return nullptr;
    // Copies at most the bitmap's own size, so a larger byte count is cut off.
    if (pixels)
        std::memcpy(bitmap->Bits(), pixels, std::min(bytes, bitmap->ByteSize()));
    return bitmap;
}

std::unique_ptr<Bitmap> CopyAsDeviceBitmap(const Bitmap& picture)
{
    auto copy = Bitmap::Create(picture.Width(), picture.Height(), picture.BitsPerPixel() == 1 ? 1 : 32);
    if (!copy)
        return nullptr;
    DeviceContext from;
    DeviceContext to;
    from.SelectBitmap(const_cast<Bitmap*>(&picture));
    to.SelectBitmap(copy.get());
    to.BitBlt(0, 0, picture.Width(), picture.Height(), &from, 0, 0, platform::rop::SrcCopy);
    return copy;
}

int WGlyphFont::Load(const Bitmap* picture, const char* map, int glyphHeight)
{
    if (!picture || !map || glyphHeight == 0)
        return 0;
    // The old state is cleared first, so a failed copy leaves the font empty instead of keeping
    // the old picture under the new map.
    m_picture.reset();
    m_glyphHeight = 0;
    m_map.clear();
    m_text.clear();
    m_map = map;
    auto copy = CopyAsDeviceBitmap(*picture);
    if (!copy) {
        m_map.clear();
        return 0;
    }
    m_picture = std::move(copy);
    m_glyphHeight = glyphHeight;
    return 1;
}

int WGlyphFont::SetText(const char* text)
{
    if (!text)
        return 0;
    m_text = text;
    return 1;
}

bool WGlyphFont::FindGlyph(char c, Glyph& glyph, bool& valid) const
{
    const std::string& m = m_map;
    if (m.size() < 3) {
        valid = false;
        return false;
    }
    // Reads up to two decimal digits and stops at the first non-digit: "06" gives 6, "6 " gives 6,
    // and "ab" gives 0.
    auto twoDigits = [&](std::size_t at) {
        int v = 0;
        for (std::size_t i = at; i < at + 2 && i < m.size(); ++i) {
            if (m[i] < '0' || m[i] > '9')
                break;
            v = v * 10 + (m[i] - '0');
        }
        return v;
    };
    int width = twoDigits(0);
    if (width < 1) {
        valid = false;
        return false;
    }
    int band = 0;
    int column = 0;
    // Glyph characters start at index 3, after the first line's two width digits and its space;
    // the first match wins.
    for (std::size_t i = 3; i < m.size(); ++i) {
        const char ch = m[i];
        if (ch == c) {
            glyph = Glyph{band, column, width};
            return true;
        }
        // A '\n' followed by at least two characters starts a new band. The preceding '\r' only
        // advanced the column, which is reset here. The i += 3 step plus the loop's increment
        // skips the width digits and space and lands on the band's first glyph. With "06 H4\r\n05
        // 503", 'H' is band 0, column 0, width 6, and '0' is band 1, column 1, width 5.
        if (ch == '\n' && i + 2 < m.size()) {
            width = twoDigits(i + 1);
            if (width < 1) {
                valid = false;
                return false;
            }
            i += 3;
            ++band;
            column = 0;
            continue;
        }
        ++column;
    }
    return false;
}

int WGlyphFont::MeasureText(const char* text) const
{
    // A width below 1 anywhere before a character's entry makes the whole measure 0; characters
    // without a glyph add nothing.
    const std::string s = text ? std::string(text) : m_text;
    if (s.empty())
        return 0;
    int total = 0;
    for (char c : s) {
        Glyph g;
        bool valid = true;
        const bool found = FindGlyph(c, g, valid);
        if (!valid)
            return 0;
        if (found)
            total += g.width;
    }
    return total;
}

int WGlyphFont::DrawText(DeviceContext& target, int x, int y, int width, int height, int, bool transparent,
                         ColorRef key) const
{
    if (m_text.empty() || !m_picture)
        return 0;
    const int h = std::min(m_glyphHeight, height);
    if (h <= 0 || width <= 0)
        return 0;
    DeviceContext glyphs;
    glyphs.SelectBitmap(m_picture.get());
    auto runBitmap = target.CreateCompatibleBitmap(width, h);
    if (!runBitmap)
        return 0;
    DeviceContext run;
    run.SelectBitmap(runBitmap.get());
    int pen = 0;
    int total = 0;
    int room = width;
    for (char c : m_text) {
        Glyph g;
        bool valid = true;
        const bool found = FindGlyph(c, g, valid);
        if (!valid)
            return 0;
        if (!found)
            continue;
        // The last glyph is cut to the room left, while pen and room still move by the full width.
        // With width 14 and 6-pixel glyphs, the widths drawn are 6, 6 and then 2, for a total of
        // 14.
        const int d = std::min(g.width, room);
        // Source x is column·width within the band, and source y is band·glyph height, as the map
        // format lays the picture out.
        run.BitBlt(pen, 0, d, h, &glyphs, g.column * g.width, g.band * m_glyphHeight, platform::rop::SrcCopy);
        pen += g.width;
        total += d;
        room -= g.width;
        if (room <= 0)
            break;
    }
    if (total <= 0)
        return 0;
    if (!transparent) {
        target.BitBlt(x, y, total, h, &run, 0, 0, platform::rop::SrcCopy);
        return total;
    }
    auto maskBitmap = Bitmap::Create(total, h, 1);
    auto imageBitmap = run.CreateCompatibleBitmap(total, h);
    if (!maskBitmap || !imageBitmap)
        return 0;
    DeviceContext mask;
    mask.SelectBitmap(maskBitmap.get());
    // The mask is taken from the run with the key as its background colour. The image is then the
    // run with the mask's pixels erased (SrcErase). The target is ANDed with the mask and ORed
    // with the image, so key pixels keep the target and the others take the run.
    run.SetBkColor(key);
    mask.BitBlt(0, 0, total, h, &run, 0, 0, platform::rop::SrcCopy);
    // This fill comes after the mask is taken, so every non-key pixel is drawn in the font colour.
    if (m_recolor)
        run.FillRect(platform::Rect{0, 0, runBitmap->Width(), h}, m_color);
    DeviceContext image;
    image.SelectBitmap(imageBitmap.get());
    image.BitBlt(0, 0, total, h, &mask, 0, 0, platform::rop::SrcCopy);
    image.BitBlt(0, 0, total, h, &run, 0, 0, platform::rop::SrcErase);
    target.BitBlt(x, y, total, h, &mask, 0, 0, platform::rop::SrcAnd);
    target.BitBlt(x, y, total, h, &image, 0, 0, platform::rop::SrcPaint);
    return total;
}
