// Drawing on a cairo image surface: rectangles, pictures (stretched or as a
// nine-grid frame), text through pango, clipping, offsets and layers with a
// whole-layer opacity. Coordinates are the host window's client pixels.
#pragma once
#include "kit/KitTypes.h"
#include "kit/SFont.h"
#include "kit/SImage.h"

#include <cairo.h>
#include <vector>

namespace SOUI {

// Text layout flags, with the system's values.
enum : UINT {
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_CALCRECT = 0x400,
    DT_END_ELLIPSIS = 0x8000,
};

// How a nine-grid frame lays a part of a picture onto a rectangle: three
// columns and three rows of each, the margins (corners and edges) kept at
// their size but never more than half of either rectangle, the middle
// stretched.
struct NineGrid {
    NineGrid(const CRect& src, const CRect& margin, const CRect& dst);
    // Where a point of the picture (its edges included) lands.
    CPoint Map(CPoint source) const;

    int sx[4], sy[4], dx[4], dy[4];
};

class SRenderTarget {
public:
    // Draws into the surface (not owned).
    explicit SRenderTarget(cairo_surface_t* surface);
    ~SRenderTarget();
    SRenderTarget(const SRenderTarget&) = delete;
    SRenderTarget& operator=(const SRenderTarget&) = delete;

    cairo_t* Context() const { return m_cr; }

    void PushClipRect(const CRect& rc);
    void PopClip();
    void SetOffset(int dx, int dy);
    CPoint GetOffset() const { return m_offset; }

    // Starts a layer; PopLayer blends it with the given opacity (0..255).
    void PushLayer();
    void PopLayer(BYTE alpha);

    void Clear(COLORREF color);
    void FillRect(const CRect& rc, COLORREF color);
    void DrawRectangle(const CRect& rc, COLORREF color);
    void DrawFocusRect(const CRect& rc);
    // The source rectangle of the picture stretched over dst.
    void DrawImage(const SImage& img, const CRect& src, const CRect& dst, BYTE alpha);
    // Nine-grid: the corners (margins l,t,r,b of src) keep their size, edges
    // stretch along one axis, the middle along both.
    void DrawImageFrame(const SImage& img, const CRect& src, const CRect& margin, const CRect& dst, BYTE alpha);

    void DrawText(const WString& text, const CRect& rc, const FontInfo& font, COLORREF color, UINT format);
    // Size of the text; with maxWidth > 0 lines wrap at that width.
    static CSize MeasureText(const WString& text, const FontInfo& font, int maxWidth = 0);
    // Characters the fonts found for this font cannot show (drawn as boxes).
    static int CountUnknownGlyphs(const WString& text, const FontInfo& font);

private:
    cairo_t* m_cr = nullptr;
    CPoint m_offset;
};

}  // namespace SOUI
