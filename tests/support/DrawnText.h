// Reads a text back out of a picture of it, for tests of what a window
// shows rather than of what it was asked to show. The picture's rows of ink
// are its lines; each line must be a piece of the text drawn alone, on one
// line with no width to wrap at: the piece whose picture has the same ink.
// A line that holds anything the text does not (a hyphen at a break, a
// character cut off at an edge) matches no piece, and a line missing from
// the picture leaves the rest of the text unread.
//
// Ink is a pixel far from the most common colour of the area (its paper).
// Each candidate piece is drawn on that paper in the text's colour and font
// by SRenderTarget::DrawText, and compared by its ink cropped to its
// bounds: equal sizes, and no more than a few pixels apart where the
// anti-aliasing of a different sub-pixel place differs.
#pragma once
#include "kit/SRenderTarget.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct DrawnTextReading {
    std::vector<WString> lines;  // the pieces read, in order
    bool whole = false;          // every character of the text was read
    std::string problem;         // why not, for a test's message
};

namespace drawntext {

// A copy of a picture as 32-bit pixels with their colour, laid on white
// (what is see-through shows white).
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // 0x00RRGGBB
    std::uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

inline Pixels Copy(cairo_surface_t* picture, const SOUI::CRect& area)
{
    Pixels p;
    p.width = area.Width();
    p.height = area.Height();
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
    cairo_t* cr = cairo_create(copy);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_surface(cr, picture, -area.left, -area.top);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(copy);
    const unsigned char* data = cairo_image_surface_get_data(copy);
    const int stride = cairo_image_surface_get_stride(copy);
    p.rgb.resize(static_cast<size_t>(p.width) * p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.rgb[static_cast<size_t>(y) * p.width + x] =
                reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF;
    cairo_surface_destroy(copy);
    return p;
}

inline bool IsInk(std::uint32_t pixel, std::uint32_t paper)
{
    int distance = 0;
    for (int shift : {0, 8, 16})
        distance += std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((paper >> shift) & 0xFF));
    return distance > 160;
}

// The ink of rows [top, bottom) of a picture, cropped to its bounds.
struct Ink {
    int width = 0, height = 0;
    std::vector<bool> on;
    int count = 0;
};

inline Ink InkOf(const Pixels& p, int top, int bottom, std::uint32_t paper)
{
    int left = p.width, right = -1, first = bottom, last = top - 1;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < p.width; ++x)
            if (IsInk(p.At(x, y), paper)) {
                left = std::min(left, x), right = std::max(right, x);
                first = std::min(first, y), last = std::max(last, y);
            }
    Ink ink;
    if (right < 0)
        return ink;
    ink.width = right - left + 1;
    ink.height = last - first + 1;
    ink.on.resize(static_cast<size_t>(ink.width) * ink.height);
    for (int y = first; y <= last; ++y)
        for (int x = left; x <= right; ++x)
            if (IsInk(p.At(x, y), paper)) {
                ink.on[static_cast<size_t>(y - first) * ink.width + (x - left)] = true;
                ++ink.count;
            }
    return ink;
}

inline bool Same(const Ink& a, const Ink& b)
{
    if (a.width != b.width || a.height != b.height || a.count == 0)
        return false;
    int differ = 0;
    for (size_t i = 0; i < a.on.size(); ++i)
        differ += a.on[i] != b.on[i];
    return differ <= std::max(4, a.count / 25);
}

// The ink of a piece drawn alone on one line.
inline Ink PieceInk(const WString& piece, const SOUI::FontInfo& font, SOUI::COLORREF color, std::uint32_t paper)
{
    const SOUI::CSize size = SOUI::SRenderTarget::MeasureText(piece, font);
    const int w = size.cx + 16, h = size.cy + 16;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    {
        SOUI::SRenderTarget rt(surface);
        rt.Clear(SOUI::RGBA((paper >> 16) & 0xFF, (paper >> 8) & 0xFF, paper & 0xFF, 255));
        rt.DrawText(piece, {8, 8, w - 8, h - 8}, font, color, SOUI::DT_LEFT);
    }
    const Pixels p = Copy(surface, {0, 0, w, h});
    cairo_surface_destroy(surface);
    return InkOf(p, 0, h, paper);
}

}  // namespace drawntext

// Reads `text` out of the area of `picture` (an image surface) where it was
// drawn, left to right, in `font` and `color`, wrapped at blanks or inside
// words.
inline DrawnTextReading ReadDrawnText(cairo_surface_t* picture, const SOUI::CRect& area, const WString& text,
                                      const SOUI::FontInfo& font, SOUI::COLORREF color)
{
    using namespace drawntext;
    DrawnTextReading reading;
    const Pixels p = Copy(picture, area);
    std::map<std::uint32_t, int> counts;
    for (std::uint32_t pixel : p.rgb)
        ++counts[pixel];
    const std::uint32_t paper =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;

    // The lines: runs of rows that hold ink.
    std::vector<std::pair<int, int>> bands;
    for (int y = 0; y < p.height; ++y) {
        bool inked = false;
        for (int x = 0; x < p.width && !inked; ++x)
            inked = IsInk(p.At(x, y), paper);
        if (inked && (bands.empty() || bands.back().second != y))
            bands.push_back({y, y + 1});
        else if (inked)
            bands.back().second = y + 1;
    }

    size_t pos = 0;
    auto skipBlanks = [&] {
        while (pos < text.size() && (text[pos] == u' ' || text[pos] == u'\n'))
            ++pos;
    };
    for (const auto& [top, bottom] : bands) {
        skipBlanks();
        const Ink line = InkOf(p, top, bottom, paper);
        const size_t paragraphEnd = std::min(text.find(u'\n', pos), text.size());
        size_t taken = 0;
        for (size_t n = 1; pos + n <= paragraphEnd; ++n) {
            WString piece = text.substr(pos, n);
            while (!piece.empty() && piece.back() == u' ')
                piece.pop_back();
            const Ink ink = PieceInk(piece, font, color, paper);
            if (Same(ink, line))
                taken = n;  // the longest: blanks at a break are in no line
            else if (ink.width > line.width + 2)
                break;
        }
        if (taken == 0) {
            reading.problem = "the line drawn at rows " + std::to_string(area.top + top) + "-" +
                std::to_string(area.top + bottom - 1) + " (" + std::to_string(line.width) + " pixels wide) after " +
                std::to_string(reading.lines.size()) + " lines read is no piece of the text from character " +
                std::to_string(pos);
            return reading;
        }
        reading.lines.push_back(text.substr(pos, taken));
        pos += taken;
    }
    skipBlanks();
    reading.whole = pos == text.size();
    if (!reading.whole)
        reading.problem = "the picture ends after " + std::to_string(reading.lines.size()) + " lines, at character " +
            std::to_string(pos) + " of " + std::to_string(text.size());
    return reading;
}

}  // namespace testsupport
