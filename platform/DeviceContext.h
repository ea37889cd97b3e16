// A memory drawing context over a Bitmap, with the pixel rules of the
// system's memory device contexts:
//
// - A fresh context has a 1 × 1 monochrome bitmap selected, text colour
//   black, background colour white, a black 1-pixel pen, a white brush and
//   the pen position (0, 0).
// - Blits combine pattern (the brush), source and destination by a ternary
//   raster operation (SrcCopy, SrcAnd, SrcPaint, SrcErase and the other
//   0x00XXYYYY codes), clipped to both bitmaps and to the clip rectangle.
// - Format rules of a blit: a monochrome source becomes the destination
//   context's text colour where its bit is 0 and its background colour where
//   it is 1; a colour source into a monochrome destination gives 1 where the
//   pixel equals the source context's background colour and 0 elsewhere;
//   colours into a bitmap with a colour table take the nearest entry.
//   Operations on table bitmaps combine table indices.
// - Lines are drawn with the pen and leave out their end pixel; rectangles
//   and regions leave out their right and bottom edges.
//
// The context does not own its bitmaps; a selected bitmap must outlive its
// selection.
#pragma once
#include "platform/Bitmap.h"
#include "platform/Region.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

namespace rop {
constexpr std::uint32_t SrcCopy = 0x00CC0020;
constexpr std::uint32_t SrcPaint = 0x00EE0086;
constexpr std::uint32_t SrcAnd = 0x008800C6;
constexpr std::uint32_t SrcInvert = 0x00660046;
constexpr std::uint32_t SrcErase = 0x00440328;
constexpr std::uint32_t NotSrcCopy = 0x00330008;
constexpr std::uint32_t NotSrcErase = 0x001100A6;
constexpr std::uint32_t MergeCopy = 0x00C000CA;
constexpr std::uint32_t MergePaint = 0x00BB0226;
constexpr std::uint32_t PatCopy = 0x00F00021;
constexpr std::uint32_t PatPaint = 0x00FB0A09;
constexpr std::uint32_t PatInvert = 0x005A0049;
constexpr std::uint32_t DstInvert = 0x00550009;
constexpr std::uint32_t Blackness = 0x00000042;
constexpr std::uint32_t Whiteness = 0x00FF0062;
}  // namespace rop

// A solid 1-pixel pen; a null pen draws nothing.
struct Pen {
    ColorRef color = 0;
    bool null = false;
};

class DeviceContext {
public:
    DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // Selects a bitmap (null: the default 1 × 1 monochrome one) and returns
    // the one selected before (null for the default).
    Bitmap* SelectBitmap(Bitmap* bitmap);
    Bitmap& Target() { return *m_target; }
    const Bitmap& Target() const { return *m_target; }
    // A bitmap in the format of the selected one: monochrome when that is
    // monochrome, else 32 bits per pixel (bottom-up). Null on bad sizes.
    std::unique_ptr<Bitmap> CreateCompatibleBitmap(int width, int height) const;

    ColorRef SetTextColor(ColorRef color);
    ColorRef GetTextColor() const { return m_textColor; }
    ColorRef SetBkColor(ColorRef color);
    ColorRef GetBkColor() const { return m_bkColor; }
    Pen SelectPen(Pen pen);
    const Pen& GetPen() const { return m_pen; }
    ColorRef SelectBrush(ColorRef color);
    ColorRef GetBrush() const { return m_brush; }
    // Drawing is limited to this rectangle as well as to the bitmap; none
    // lifts the limit.
    void SetClipRect(std::optional<Rect> clip) { m_clip = clip; }

    void MoveTo(int x, int y) { m_position = Point{x, y}; }
    Point GetPosition() const { return m_position; }
    // From the pen position to (x, y), without the end pixel; the pen
    // position moves to (x, y).
    void LineTo(int x, int y);
    // Lines between consecutive points; each leaves out its end pixel. The
    // pen position is not used or changed.
    void Polyline(const Point* points, int count);

    // The rectangle with a solid colour.
    void FillRect(const Rect& rect, ColorRef color);
    void FillRegion(const Region& region, ColorRef color);

    // Copies width × height pixels from `source` at (sx, sy) to (x, y) by
    // the raster operation. The source may be null when the operation does
    // not read it. False on a negative size or a missing source.
    bool BitBlt(int x, int y, int width, int height, const DeviceContext* source, int sx, int sy,
                std::uint32_t rasterOp);
    // The same with scaling (each target pixel takes its nearest source
    // pixel); negative sizes are refused.
    bool StretchBlt(int x, int y, int width, int height, const DeviceContext& source, int sx, int sy, int sourceWidth,
                    int sourceHeight, std::uint32_t rasterOp);

    ColorRef GetPixel(int x, int y) const;
    void SetPixel(int x, int y, ColorRef color);

private:
    Rect DrawableArea() const;
    void PlotValue(int x, int y, std::uint32_t value, const Rect& area);
    // A source pixel's value in the destination's format.
    std::uint32_t ConvertSource(const DeviceContext& source, std::uint32_t value) const;
    std::uint32_t ColorValue(ColorRef color) const;

    std::unique_ptr<Bitmap> m_default;
    Bitmap* m_target = nullptr;
    ColorRef m_textColor = 0x000000;
    ColorRef m_bkColor = 0xFFFFFF;
    Pen m_pen{};
    ColorRef m_brush = 0xFFFFFF;
    Point m_position{};
    std::optional<Rect> m_clip;
};

}  // namespace platform
