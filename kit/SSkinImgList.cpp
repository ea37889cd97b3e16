/*
 * Implements three skins: a picture cut into equal state cells, the same picture drawn with fixed
 * frame margins, and one fill colour per state with an optional border. OpaqueBox scans a state's
 * cell for pixels that are not fully transparent and caches the box per state. Changing the
 * picture, the state count or the orientation clears that cache. GetDrawnRect maps the box through
 * the nine-grid into the target rectangle, so frames can go round the visible part.
 */
#include "kit/SSkinImgList.h"

#include "kit/SApplication.h"

#include <cstdint>
#include <cstring>

namespace SOUI {

bool SSkinImgList::SetAttribute(const WString& name, const WString& value, bool loading)
{
    if (name == u"src") {
        // The picture and the cache are cleared first, so a failed load leaves no picture.
        m_image = nullptr;
        m_opaqueBoxes.clear();
        if (SApplication* app = SApplication::getSingletonPtr()) {
            SImage* img = app->LoadImage(value);
            // The reference returned by LoadImage is released once m_image holds the picture.
            m_image = img;
            if (img)
                img->Release();
        }
        return true;
    }
    if (name == u"states") {
        // At least one state, so GetSkinSize never divides by zero.
        m_states = std::max(1, ToInt(value, 1));
        m_opaqueBoxes.clear();
        return true;
    }
    if (name == u"vertical") {
        m_vertical = ToInt(value) != 0;
        m_opaqueBoxes.clear();
        return true;
    }
    return SSkinObjBase::SetAttribute(name, value, loading);
}

CSize SSkinImgList::GetSkinSize() const
{
    if (!m_image)
        return {};
    // Integer division drops leftover pixels: 100 pixels across 3 states gives 33-pixel cells.
    return m_vertical ? CSize{m_image->Width(), m_image->Height() / m_states}
                      : CSize{m_image->Width() / m_states, m_image->Height()};
}

CRect SSkinImgList::StateRect(int index) const
{
    // Out-of-range indexes draw state 0.
    if (index < 0 || index >= m_states)
        index = 0;
    CSize s = GetSkinSize();
    return m_vertical ? CRect{0, index * s.cy, s.cx, (index + 1) * s.cy}
                      : CRect{index * s.cx, 0, (index + 1) * s.cx, s.cy};
}

void SSkinImgList::_DrawByIndex(SRenderTarget* rt, const CRect& rc, int index, BYTE alpha)
{
    if (m_image)
        rt->DrawImage(*m_image, StateRect(index), rc, alpha);
}

CRect SSkinImgList::OpaqueBox(int index) const
{
    if (index < 0 || index >= m_states)
        index = 0;
    if (auto it = m_opaqueBoxes.find(index); it != m_opaqueBoxes.end())
        return it->second;
    CRect box;
    cairo_surface_t* s = m_image ? m_image->Surface() : nullptr;
    // Only readable ARGB32 surfaces are scanned; any other format leaves the box empty, and
    // GetDrawnRect then returns the whole rectangle.
    if (s && cairo_surface_status(s) == CAIRO_STATUS_SUCCESS &&
        cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32) {
        cairo_surface_flush(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        // The state cell is clipped to the picture so the scan never reads past the surface.
        const CRect part = StateRect(index).Intersect({0, 0, m_image->Width(), m_image->Height()});
        bool any = false;
        for (int y = part.top; data && y < part.bottom; ++y)
            for (int x = part.left; x < part.right; ++x) {
                // ARGB32 stores each pixel as a native 32-bit word with alpha in the top byte, so
                // a top byte of zero is fully transparent.
                std::uint32_t px;
                std::memcpy(
                    &px, data + static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x) * 4, 4);
                if ((px >> 24) == 0)
                    continue;
                // The first visible pixel starts the box, and each later one widens it.
                box = any ? box.Union({x, y, x + 1, y + 1}) : CRect{x, y, x + 1, y + 1};
                any = true;
            }
    }
    // Empty results are cached too, so a transparent or unreadable state is not scanned again.
    m_opaqueBoxes[index] = box;
    return box;
}

CRect SSkinImgList::GetDrawnRect(const CRect& rc, int index) const
{
    const CRect box = OpaqueBox(index);
    // No visible pixels: the whole target rectangle is reported.
    if (box.IsRectEmpty())
        return rc;
    // The box corners go from picture coordinates through a grid built from the state cell, the
    // kept margins and rc, so the box follows the same stretch as the drawing.
    const NineGrid grid(StateRect(index), GridMargin(), rc);
    const CPoint tl = grid.Map(box.TopLeft()), br = grid.Map({box.right, box.bottom});
    return {tl.x, tl.y, br.x, br.y};
}

bool SSkinImgFrame::SetAttribute(const WString& name, const WString& value, bool loading)
{
    if (name == u"margin") {
        // One value sets all four sides; two set left and right to the first and top and bottom to
        // the second. Three values leave the previous margin.
        auto f = ParseIntList(value);
        if (f.size() == 1)
            m_margin = {f[0], f[0], f[0], f[0]};
        else if (f.size() == 2)
            m_margin = {f[0], f[1], f[0], f[1]};
        else if (f.size() >= 4)
            m_margin = {f[0], f[1], f[2], f[3]};
        return true;
    }
    // A side set by itself overrides the same side of "margin", so the attribute order decides
    // which one wins.
    if (name == u"left" || name == u"top" || name == u"right" || name == u"bottom") {
        int v = ToInt(value);
        (name == u"left"        ? m_margin.left
             : name == u"top"   ? m_margin.top
             : name == u"right" ? m_margin.right
                                : m_margin.bottom) = v;
        return true;
    }
    return SSkinImgList::SetAttribute(name, value, loading);
}

void SSkinImgFrame::_DrawByIndex(SRenderTarget* rt, const CRect& rc, int index, BYTE alpha)
{
    if (m_image)
        rt->DrawImageFrame(*m_image, StateRect(index), m_margin, rc, alpha);
}

bool SSkinColorRect::SetAttribute(const WString& name, const WString& value, bool loading)
{
    static const char16_t* const names[] = {u"normal", u"hover", u"pushdown", u"disable"};
    // The state names fill indexes 0..3. The list grows only to the highest state named, and gaps
    // hold CR_INVALID, which draws no fill. Setting only "hover" gives two states with no normal
    // fill.
    for (int i = 0; i < 4; ++i)
        if (name == names[i]) {
            if (m_colors.size() <= static_cast<size_t>(i))
                m_colors.resize(i + 1, CR_INVALID);
            m_colors[i] = ParseColorLiteral(value);
            return true;
        }
    if (name == u"border") {
        m_border = ParseColorLiteral(value);
        return true;
    }
    return SSkinObjBase::SetAttribute(name, value, loading);
}

void SSkinColorRect::_DrawByIndex(SRenderTarget* rt, const CRect& rc, int index, BYTE alpha)
{
    // With no colours nothing is drawn, not even the border.
    if (m_colors.empty())
        return;
    if (index < 0 || index >= static_cast<int>(m_colors.size()))
        index = 0;
    // Fill and border go into one layer composited with alpha, so the opacity applies once to
    // both.
    rt->PushLayer();
    if (m_colors[index] != CR_INVALID)
        rt->FillRect(rc, m_colors[index]);
    if (m_border != CR_INVALID)
        rt->DrawRectangle(rc, m_border);
    rt->PopLayer(alpha);
}

}  // namespace SOUI
