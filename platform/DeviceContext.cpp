/*
 * Draws onto whichever bitmap is selected (m_target), and every write is clipped to DrawableArea:
 * the bitmap's bounds, intersected with the clip rectangle when one is set. Colours become pixel
 * values through the target's ValueOf before they are written. Fills on 32-bit targets fill whole
 * row slices at once; other depths go pixel by pixel through SetValue. Blits take the ternary
 * operation code from bits 16–23 of the raster operation. They convert each source value to the
 * destination's format with ConvertSource, spread monochrome bits over whole words, combine the
 * values with Rop3 and narrow the result back to the target's depth.
 */
#include "platform/DeviceContext.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Ternary raster operation over whole words: bit i of the operation code
// gives the result for pattern, source and destination bits (p, s, d) with
// i = 4p + 2s + d.
inline std::uint32_t Rop3(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d)
{
    // The result is the union of the minterms whose bit is set. SrcCopy's code 0xCC sets bits 2,
    // 3, 6 and 7, which are exactly the terms with s = 1, so the union is s itself.
    std::uint32_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if (!((code >> i) & 1))
            continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r;
}

inline std::uint8_t RopCode(std::uint32_t rasterOp)
{
    // Takes the operation code from bits 16–23, so SrcCopy 0x00CC0020 gives 0xCC.
    return static_cast<std::uint8_t>(rasterOp >> 16);
}

inline bool ReadsSource(std::uint8_t code)
{
    // Shifting by 2 moves each s = 1 term onto its s = 0 twin, and the 0x33 mask keeps only the s
    // = 0 positions. Equal halves mean the result ignores the source. PatCopy 0xF0 gives 0x30 on
    // both sides, so it reads no source; SrcCopy 0xCC gives 0x33 against 0x00, so it does.
    return ((code >> 2) & 0x33) != (code & 0x33);
}

// Values as the raster operation sees them: a monochrome bit spreads over
// the whole word so that it combines like a colour.
inline std::uint32_t Spread(const Bitmap& b, std::uint32_t v)
{
    return b.BitsPerPixel() == 1 ? (v ? ~0u : 0u) : v;
}

inline std::uint32_t Narrow(const Bitmap& b, std::uint32_t v)
{
    switch (b.BitsPerPixel()) {
    case 1:
        // The result is cut to the target's depth: one bit, an 8-bit index, or the low 24 bits at
        // any other depth, which drops the top byte of a 32-bit pixel.
        return v & 1u;
    case 8:
        return v & 0xFFu;
    default:
        return v & 0xFFFFFFu;
    }
}

bool SameTable(const Bitmap& a, const Bitmap& b)
{
    const auto& ta = a.ColorTable();
    const auto& tb = b.ColorTable();
    // Compares the tables byte for byte; equal tables let a table source keep its indices
    // unchanged.
    return ta.size() == tb.size() && std::memcmp(ta.data(), tb.data(), ta.size() * sizeof(RgbQuad)) == 0;
}

}  // namespace

// The context owns a 1 × 1 monochrome default, so m_target is never null.
DeviceContext::DeviceContext() : m_default(Bitmap::Create(1, 1, 1)), m_target(m_default.get()) {}

Bitmap* DeviceContext::SelectBitmap(Bitmap* bitmap)
{
    // The owned default is reported as null, so a caller never gets hold of it.
    Bitmap* previous = m_target == m_default.get() ? nullptr : m_target;
    m_target = bitmap ? bitmap : m_default.get();
    return previous;
}

std::unique_ptr<Bitmap> DeviceContext::CreateCompatibleBitmap(int width, int height) const
{
    return Bitmap::Create(width, height, m_target->IsMonochrome() ? 1 : 32);
}

ColorRef DeviceContext::SetTextColor(ColorRef color)
{
    const ColorRef old = m_textColor;
    // Only the low 24 colour bits are kept; any top byte is dropped.
    m_textColor = color & 0xFFFFFFu;
    return old;
}

ColorRef DeviceContext::SetBkColor(ColorRef color)
{
    const ColorRef old = m_bkColor;
    m_bkColor = color & 0xFFFFFFu;
    return old;
}

Pen DeviceContext::SelectPen(Pen pen)
{
    const Pen old = m_pen;
    m_pen = pen;
    return old;
}

ColorRef DeviceContext::SelectBrush(ColorRef color)
{
    const ColorRef old = m_brush;
    m_brush = color & 0xFFFFFFu;
    return old;
}

Rect DeviceContext::DrawableArea() const
{
    const Rect whole{0, 0, m_target->Width(), m_target->Height()};
    return m_clip ? Intersect(whole, *m_clip) : whole;
}

std::uint32_t DeviceContext::ColorValue(ColorRef color) const
{
    return m_target->ValueOf(color & 0xFFFFFFu);
}

void DeviceContext::PlotValue(int x, int y, std::uint32_t value, const Rect& area)
{
    // The area is half-open: right and bottom are excluded.
    if (x >= area.left && x < area.right && y >= area.top && y < area.bottom)
        m_target->SetValue(x, y, value);
}

void DeviceContext::LineTo(int x, int y)
{
    const Point from = m_position;
    m_position = Point{x, y};
    if (m_pen.null)
        return;
    const Rect area = DrawableArea();
    const std::uint32_t value = ColorValue(m_pen.color);
    // Bresenham from `from` towards (x, y); the end pixel stays undrawn.
    int x0 = from.x;
    int y0 = from.y;
    const int dx = std::abs(x - x0);
    const int dy = -std::abs(y - y0);
    const int stepX = x0 < x ? 1 : -1;
    const int stepY = y0 < y ? 1 : -1;
    int error = dx + dy;
    while (x0 != x || y0 != y) {
        PlotValue(x0, y0, value, area);
        const int e2 = 2 * error;
        if (e2 >= dy) {
            error += dy;
            x0 += stepX;
        }
        if (e2 <= dx) {
            error += dx;
            y0 += stepY;
        }
    }
}

void DeviceContext::Polyline(const Point* points, int count)
{
    if (!points || count < 2)
        return;
    // LineTo moves the pen position, so it is saved and put back afterwards.
    const Point saved = m_position;
    m_position = points[0];
    for (int i = 1; i < count; ++i)
        LineTo(points[i].x, points[i].y);
    m_position = saved;
}

void DeviceContext::FillRect(const Rect& rect, ColorRef color)
{
    const Rect r = Intersect(rect, DrawableArea());
    if (r.Empty())
        return;
    const std::uint32_t value = ColorValue(color);
    // Row returns bytes, so it is viewed as 32-bit words and filled between left and right.
    if (m_target->BitsPerPixel() == 32) {
        for (int y = r.top; y < r.bottom; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(m_target->Row(y));
            std::fill(row + r.left, row + r.right, value);
        }
        return;
    }
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            m_target->SetValue(x, y, value);
}

void DeviceContext::FillRegion(const Region& region, ColorRef color)
{
    const Rect area = DrawableArea();
    const std::uint32_t value = ColorValue(color);
    for (const Region::Span& span : region.Spans()) {
        if (span.y < area.top || span.y >= area.bottom)
            continue;
        // A span is clamped to the area; when left is not less than right, nothing is drawn.
        const int left = std::max(span.left, area.left);
        const int right = std::min(span.right, area.right);
        if (m_target->BitsPerPixel() == 32) {
            if (left < right) {
                auto* row = reinterpret_cast<std::uint32_t*>(m_target->Row(span.y));
                std::fill(row + left, row + right, value);
            }
            continue;
        }
        for (int x = left; x < right; ++x)
            m_target->SetValue(x, span.y, value);
    }
}

std::uint32_t DeviceContext::ConvertSource(const DeviceContext& source, std::uint32_t value) const
{
    const Bitmap& from = *source.m_target;
    const Bitmap& to = *m_target;
    // A monochrome source takes this context's background colour where its bit is 1 and its text
    // colour where it is 0. A colour source into monochrome gives 1 where it matches the source
    // context's background colour. A table into a matching table keeps its index; anything else
    // takes the nearest value.
    if (from.IsMonochrome()) {
        if (to.IsMonochrome())
            return value;
        return to.ValueOf(value ? m_bkColor : m_textColor);
    }
    if (to.IsMonochrome())
        return from.ColorOfValue(value) == source.m_bkColor ? 1u : 0u;
    if (to.BitsPerPixel() == 32)
        return from.BitsPerPixel() == 32 ? value : PixelFromColor(from.ColorOfValue(value));
    if (from.BitsPerPixel() == to.BitsPerPixel() && SameTable(from, to))
        return value;
    return to.ValueOf(from.ColorOfValue(value));
}

bool DeviceContext::BitBlt(int x, int y, int width, int height, const DeviceContext* source, int sx, int sy,
                           std::uint32_t rasterOp)
{
    if (width < 0 || height < 0)
        return false;
    const std::uint8_t code = RopCode(rasterOp);
    const bool readsSource = ReadsSource(code);
    // A missing source fails only when the operation reads it.
    if (readsSource && !source)
        return false;
    // clip to the destination, then to the source
    Rect r = Intersect(Rect{x, y, x + width, y + height}, DrawableArea());
    if (readsSource) {
        const Bitmap& from = *source->m_target;
        // The source bitmap's bounds in destination coordinates. With x 10, sx 4 and a width of 8
        // they run from 6 to 14.
        const Rect sourceArea{x - sx, y - sy, x - sx + from.Width(), y - sy + from.Height()};
        r = Intersect(r, sourceArea);
    }
    if (r.Empty())
        return true;
    const int dxToSource = readsSource ? sx - x : 0;
    const int dyToSource = readsSource ? sy - y : 0;
    Bitmap& to = *m_target;

    if (code == RopCode(rop::SrcCopy) && to.BitsPerPixel() == 32 && source->m_target->BitsPerPixel() == 32) {
        const Bitmap& from = *source->m_target;
        const std::size_t bytes = static_cast<std::size_t>(r.Width()) * 4;
        const bool sameBitmap = &from == &to;
        // When the source rows lie above the destination within one bitmap, rows are copied bottom
        // first, so none is overwritten before it is read. memmove covers overlap inside a row.
        const bool upward = sameBitmap && dyToSource < 0;  // copy rows bottom first when moving down
        for (int i = 0; i < r.Height(); ++i) {
            const int row = upward ? r.bottom - 1 - i : r.top + i;
            std::memmove(to.Row(row) + 4 * r.left, from.Row(row + dyToSource) + 4 * (r.left + dxToSource), bytes);
        }
        return true;
    }

    // The brush, in the target's format, is the pattern input for every pixel.
    const std::uint32_t pattern = Spread(to, ColorValue(m_brush));
    // A copy of the source rows when source and destination are one bitmap.
    std::unique_ptr<Bitmap> snapshot;
    const Bitmap* from = readsSource ? source->m_target : nullptr;
    // The general path reads pixel by pixel, so one shared bitmap is copied first; otherwise
    // results already written would feed back into later reads.
    if (from == &to) {
        snapshot = Bitmap::Create(to.Width(), to.Height(), to.BitsPerPixel(), to.Order(), to.ColorTable());
        if (!snapshot)
            return false;
        for (int row = 0; row < to.Height(); ++row)
            std::memcpy(snapshot->Row(row), to.Row(row), static_cast<std::size_t>(to.Stride()));
        from = snapshot.get();
    }
    // Table sources convert through a lookup made once per blit.
    std::vector<std::uint32_t> lookup;
    if (from && from->BitsPerPixel() < 32) {
        // A table source needs only 2^bpp conversions; at 8 bits that is 256, indexed by the raw
        // value. Conversion uses the original source context's colours even when reading the
        // snapshot.
        const std::size_t entries = std::size_t{1} << from->BitsPerPixel();
        lookup.resize(entries);
        for (std::size_t v = 0; v < entries; ++v)
            lookup[v] = ConvertSource(*source, static_cast<std::uint32_t>(v));
    }
    for (int row = r.top; row < r.bottom; ++row) {
        for (int col = r.left; col < r.right; ++col) {
            std::uint32_t s = 0;
            if (from) {
                const std::uint32_t raw = from->GetValue(col + dxToSource, row + dyToSource);
                s = Spread(to, lookup.empty() ? ConvertSource(*source, raw) : lookup[raw]);
            }
            const std::uint32_t d = Spread(to, to.GetValue(col, row));
            to.SetValue(col, row, Narrow(to, Rop3(code, pattern, s, d)));
        }
    }
    return true;
}

bool DeviceContext::StretchBlt(int x, int y, int width, int height, const DeviceContext& source, int sx, int sy,
                               int sourceWidth, int sourceHeight, std::uint32_t rasterOp)
{
    if (width < 0 || height < 0 || sourceWidth < 0 || sourceHeight < 0)
        return false;
    // Equal sizes take BitBlt, which handles a shared bitmap and clips to the source.
    if (width == sourceWidth && height == sourceHeight)
        return BitBlt(x, y, width, height, &source, sx, sy, rasterOp);
    const Rect r = Intersect(Rect{x, y, x + width, y + height}, DrawableArea());
    // An empty source succeeds but draws nothing.
    if (r.Empty() || sourceWidth == 0 || sourceHeight == 0)
        return true;
    const std::uint8_t code = RopCode(rasterOp);
    Bitmap& to = *m_target;
    const Bitmap& from = *source.m_target;
    if (&from == &to)
        return false;  // overlapping stretches are not needed by any caller
    const std::uint32_t pattern = Spread(to, ColorValue(m_brush));
    for (int row = r.top; row < r.bottom; ++row) {
        // Samples at pixel centres. With height 4 and sourceHeight 2, rows 0 to 3 give (2, 6, 10,
        // 14) / 8, that is 0, 0, 1, 1. long long keeps the products from overflowing.
        const long long fy = sy + (static_cast<long long>(2 * (row - y) + 1) * sourceHeight) / (2LL * height);
        for (int col = r.left; col < r.right; ++col) {
            const long long fx = sx + (static_cast<long long>(2 * (col - x) + 1) * sourceWidth) / (2LL * width);
            // Samples outside the source bitmap leave the destination pixel untouched.
            if (!from.Contains(static_cast<int>(fx), static_cast<int>(fy)))
                continue;
            const std::uint32_t s =
                Spread(to, ConvertSource(source, from.GetValue(static_cast<int>(fx), static_cast<int>(fy))));
            const std::uint32_t d = Spread(to, to.GetValue(col, row));
            to.SetValue(col, row, Narrow(to, Rop3(code, pattern, s, d)));
        }
    }
    return true;
}

ColorRef DeviceContext::GetPixel(int x, int y) const
{
    // Reading ignores the clip rectangle; SetPixel below is clipped.
    return m_target->GetColor(x, y);
}

void DeviceContext::SetPixel(int x, int y, ColorRef color)
{
    PlotValue(x, y, ColorValue(color), DrawableArea());
}

}  // namespace platform
