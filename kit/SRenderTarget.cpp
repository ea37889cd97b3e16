#include "kit/SRenderTarget.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>

namespace SOUI {
namespace {

constexpr int kMaxFontPixels = 4096;

void SetColor(cairo_t* cr, COLORREF c)
{
    cairo_set_source_rgba(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0, GetAValue(c) / 255.0);
}

// The faces that layouts name ("宋体", "微软雅黑" …) are Windows fonts; every
// one falls back to the CJK fonts of the system through fontconfig.
PangoFontDescription* MakeFont(const FontInfo& f)
{
    PangoFontDescription* d = pango_font_description_new();
    std::string family = U8(f.face) + ",WenQuanYi Micro Hei,Noto Sans CJK SC,Sans";
    pango_font_description_set_family(d, family.c_str());
    // Sizes come from layouts and skins: kept to what a screen can show, and
    // scaled in floating point (pango units are 1/1024 pixel).
    pango_font_description_set_absolute_size(d,
                                             std::clamp(f.size, 1, kMaxFontPixels) * static_cast<double>(PANGO_SCALE));
    pango_font_description_set_weight(d, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

PangoLayout* MakeLayout(cairo_t* cr, const WString& text, const FontInfo& font, int width, UINT format)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* d = MakeFont(font);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    std::string utf8 = U8(text);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    // A word broken across lines (a long folder name in a notice) shows as
    // it is: Pango would add a hyphen at the break that is not in the text,
    // and the name read off the screen would be another one.
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
    if (font.underline)
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    if (width > 0) {
        // A rectangle of layout values can be wider than pango units can
        // count; no text is that wide anyway.
        pango_layout_set_width(layout, std::min(width, INT_MAX / PANGO_SCALE) * PANGO_SCALE);
        if (format & DT_WORDBREAK)
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        else if (format & DT_END_ELLIPSIS)
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        else
            pango_layout_set_width(layout, -1);
    }
    pango_layout_set_alignment(layout,
                               (format & DT_CENTER)      ? PANGO_ALIGN_CENTER
                                   : (format & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                         : PANGO_ALIGN_LEFT);
    return layout;
}

}  // namespace

SRenderTarget::SRenderTarget(cairo_surface_t* surface) : m_cr(cairo_create(surface)) {}

SRenderTarget::~SRenderTarget()
{
    cairo_destroy(m_cr);
}

void SRenderTarget::PushClipRect(const CRect& rc)
{
    cairo_save(m_cr);
    cairo_rectangle(m_cr, rc.left, rc.top, rc.Width(), rc.Height());
    cairo_clip(m_cr);
}

void SRenderTarget::PopClip()
{
    cairo_restore(m_cr);
}

void SRenderTarget::SetOffset(int dx, int dy)
{
    cairo_translate(m_cr, dx - m_offset.x, dy - m_offset.y);
    m_offset = {dx, dy};
}

void SRenderTarget::PushLayer()
{
    cairo_push_group(m_cr);
}

void SRenderTarget::PopLayer(BYTE alpha)
{
    cairo_pop_group_to_source(m_cr);
    cairo_paint_with_alpha(m_cr, alpha / 255.0);
}

void SRenderTarget::Clear(COLORREF color)
{
    cairo_save(m_cr);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
    SetColor(m_cr, color);
    cairo_paint(m_cr);
    cairo_restore(m_cr);
}

void SRenderTarget::FillRect(const CRect& rc, COLORREF color)
{
    SetColor(m_cr, color);
    cairo_rectangle(m_cr, rc.left, rc.top, rc.Width(), rc.Height());
    cairo_fill(m_cr);
}

void SRenderTarget::DrawRectangle(const CRect& rc, COLORREF color)
{
    SetColor(m_cr, color);
    cairo_set_line_width(m_cr, 1);
    cairo_rectangle(m_cr, rc.left + 0.5, rc.top + 0.5, rc.Width() - 1, rc.Height() - 1);
    cairo_stroke(m_cr);
}

void SRenderTarget::DrawFocusRect(const CRect& rc)
{
    cairo_save(m_cr);
    double dash = 1;
    cairo_set_dash(m_cr, &dash, 1, 0);
    DrawRectangle(rc, RGBA(0, 0, 0, 255));
    cairo_restore(m_cr);
}

void SRenderTarget::DrawImage(const SImage& img, const CRect& src, const CRect& dst, BYTE alpha)
{
    if (src.IsRectEmpty() || dst.IsRectEmpty() || alpha == 0)
        return;
    cairo_save(m_cr);
    cairo_rectangle(m_cr, dst.left, dst.top, dst.Width(), dst.Height());
    cairo_clip(m_cr);
    cairo_translate(m_cr, dst.left, dst.top);
    cairo_scale(m_cr, static_cast<double>(dst.Width()) / src.Width(), static_cast<double>(dst.Height()) / src.Height());
    cairo_set_source_surface(m_cr, img.Surface(), -src.left, -src.top);
    cairo_pattern_set_extend(cairo_get_source(m_cr), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(m_cr, alpha / 255.0);
    cairo_restore(m_cr);
}

NineGrid::NineGrid(const CRect& src, const CRect& m, const CRect& dst)
{
    // Margins never exceed half of either rectangle.
    int l = std::min({m.left, src.Width() / 2, dst.Width() / 2}),
        r = std::min({m.right, src.Width() / 2, dst.Width() / 2});
    int t = std::min({m.top, src.Height() / 2, dst.Height() / 2}),
        b = std::min({m.bottom, src.Height() / 2, dst.Height() / 2});
    l = std::max(l, 0), r = std::max(r, 0), t = std::max(t, 0), b = std::max(b, 0);
    const int x[2][4] = {{src.left, src.left + l, src.right - r, src.right},
                         {dst.left, dst.left + l, dst.right - r, dst.right}};
    const int y[2][4] = {{src.top, src.top + t, src.bottom - b, src.bottom},
                         {dst.top, dst.top + t, dst.bottom - b, dst.bottom}};
    for (int i = 0; i < 4; ++i) {
        sx[i] = x[0][i], dx[i] = x[1][i];
        sy[i] = y[0][i], dy[i] = y[1][i];
    }
}

namespace {

// A coordinate through one axis of the grid: kept within its column, scaled
// with it.
int MapAxis(int v, const int (&s)[4], const int (&d)[4])
{
    if (v <= s[0])
        return d[0];
    for (int i = 0; i < 3; ++i)
        if (v <= s[i + 1])
            return s[i + 1] == s[i]
                ? d[i]
                : d[i] + static_cast<int>((static_cast<long long>(v - s[i]) * (d[i + 1] - d[i])) / (s[i + 1] - s[i]));
    return d[3];
}

}  // namespace

CPoint NineGrid::Map(CPoint p) const
{
    return {MapAxis(p.x, sx, dx), MapAxis(p.y, sy, dy)};
}

void SRenderTarget::DrawImageFrame(const SImage& img, const CRect& src, const CRect& m, const CRect& dst, BYTE alpha)
{
    const NineGrid g(src, m, dst);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            DrawImage(img, {g.sx[i], g.sy[j], g.sx[i + 1], g.sy[j + 1]}, {g.dx[i], g.dy[j], g.dx[i + 1], g.dy[j + 1]},
                      alpha);
}

void SRenderTarget::DrawText(const WString& text, const CRect& rc, const FontInfo& font, COLORREF color, UINT format)
{
    if (text.empty() || rc.IsRectEmpty())
        return;
    PangoLayout* layout = MakeLayout(m_cr, text, font, rc.Width(), format);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    int y = rc.top;
    if (format & DT_VCENTER)
        y = rc.top + (rc.Height() - h) / 2;
    else if (format & DT_BOTTOM)
        y = rc.bottom - h;
    int x = rc.left;
    if (pango_layout_get_width(layout) < 0) {  // no width set: align by hand
        if (format & DT_CENTER)
            x = rc.left + (rc.Width() - w) / 2;
        else if (format & DT_RIGHT)
            x = rc.right - w;
    }
    cairo_save(m_cr);
    cairo_rectangle(m_cr, rc.left, rc.top, rc.Width(), rc.Height());
    cairo_clip(m_cr);
    SetColor(m_cr, color);
    cairo_move_to(m_cr, x, y);
    pango_cairo_show_layout(m_cr, layout);
    cairo_restore(m_cr);
    g_object_unref(layout);
}

CSize SRenderTarget::MeasureText(const WString& text, const FontInfo& font, int maxWidth)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    PangoLayout* layout = MakeLayout(cr, text, font, maxWidth, maxWidth > 0 ? static_cast<UINT>(DT_WORDBREAK) : 0u);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return {w, h};
}

int SRenderTarget::CountUnknownGlyphs(const WString& text, const FontInfo& font)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    PangoLayout* layout = MakeLayout(cr, text, font, 0, 0);
    int n = pango_layout_get_unknown_glyphs_count(layout);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return n;
}

}  // namespace SOUI

// fontconfig keeps its configuration and pattern caches (reached through
// pango's process-wide font map) until the process ends; LeakSanitizer
// would report them at exit. Weak, so a program may give its own list.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
