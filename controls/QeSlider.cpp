/*
 * Lays out and drives the slider. GetPartRect derives each part's rectangle from the client area,
 * the thumb and ground skin sizes and the value. Painting, hit testing, clicks, drags and tip
 * placement all rely on it. Button-down sets the drag state (m_bDrag, m_ptDrag, m_nDragValue), and
 * moves are then measured from the press. m_uHtPrev records whether the pointer is over the thumb,
 * which picks the hover image and shows the tip. Each value change is clamped, repainted and
 * fired. The shared tooltip is taken on first use and released in OnDestroy.
 */
#include "controls/QeSlider.h"

#include "controls/SSimpleToolTip.h"
#include "kit/WindowApi.h"

using namespace SOUI;

// If the minimum exceeds the maximum the result is the maximum: min 10, max 5, v 0 gives 5. The
// result lies within the bounds, so the cast to int keeps it.
int QeSlider::Clamp(long long v) const
{
    // Raised to the minimum first, then lowered to the maximum.
    if (v < m_nMinValue)
        v = m_nMinValue;
    if (v > m_nMaxValue)
        v = m_nMaxValue;
    return static_cast<int>(v);
}

CRect QeSlider::GetPartRect(int part) const
{
    const CRect r = GetClientRect();
    const CSize thumb = m_pSkinThumb ? m_pSkinThumb->GetSkinSize() : CSize{};
    const CSize bg = m_pSkinBg ? m_pSkinBg->GetSkinSize() : CSize{};
    const bool v = m_bVertical;
    const int len = v ? r.Height() : r.Width();
    const int t = v ? thumb.cy : thumb.cx;
    const int h = t / 2;
    const long long span = static_cast<long long>(m_nMaxValue) - m_nMinValue;
    // A range of zero width puts the thumb at the start of the track.
    const int p = span != 0
        ? static_cast<int>(static_cast<long long>(len - t) * (static_cast<long long>(m_nValue) - m_nMinValue) / span)
        : 0;
    int a = 0, b = 0;
    switch (part) {
    case PartRail:
        a = h, b = len - h;
        break;
    case PartFilled:
        a = m_bThumbInRail ? 0 : h, b = p + h;
        break;
    case PartThumb:
        a = p, b = p + t;
        break;
    case PartWhole:
        a = m_bThumbInRail ? 0 : h, b = m_bThumbInRail ? len : len - h;
        break;
    default:
        return {};
    }
    CRect rc;
    if (!v)
        rc = {r.left + a, r.top, r.left + b, r.bottom};
    else if (part == PartFilled || part == PartThumb)
        rc = {r.left, r.bottom - b, r.right, r.bottom - a};
    else
        rc = {r.left, r.top + a, r.right, r.top + b};
    // Across the axis: a band as wide as the larger of the thumb and the
    // ground, centred; every part but the thumb then the ground's width.
    const int cross = v ? r.Width() : r.Height();
    // Example: height 30, thumb 20, ground 8 give c = 20 and shrink = 5, so the thumb spans 5..25.
    // The other parts shrink by a further 6, giving 11..19.
    const int c = std::max(v ? thumb.cx : thumb.cy, v ? bg.cx : bg.cy);
    int shrink = (cross - c) / 2;
    if (part != PartThumb)
        shrink += (c - (v ? bg.cx : bg.cy)) / 2;
    if (v)
        rc.left += shrink, rc.right -= shrink;
    else
        rc.top += shrink, rc.bottom -= shrink;
    return rc;
}

int QeSlider::HitTest(CPoint pt) const
{
    // The thumb is tested first, so where it overlaps the rail it wins. PartWhole is never
    // returned.
    for (int part : {PartThumb, PartFilled, PartRail})
        if (GetPartRect(part).PtInRect(pt))
            return part;
    return PartNone;
}

void QeSlider::OnPaint(SRenderTarget* rt)
{
    // One state index is used for all three skins: disabled 3, dragging 2, pointer on the thumb 1,
    // else 0.
    int state = (m_state & WndState_Disable) ? 3 : m_bDrag ? 2 : m_uHtPrev == PartThumb ? 1 : 0;
    if (m_pSkinBg)
        m_pSkinBg->DrawByIndex(rt, GetPartRect(PartWhole), state);
    // At the minimum the filled part is not drawn.
    if (m_pSkinPos && m_nValue != m_nMinValue)
        m_pSkinPos->DrawByIndex(rt, GetPartRect(PartFilled), state);
    if (m_pSkinThumb)
        m_pSkinThumb->DrawByIndex(rt, GetPartRect(PartThumb), state);
    if (IsFocused() && m_drawFocusRect)
        DrawFocus(rt);
}

void QeSlider::SetValueAndFire(long long v)
{
    m_nValue = Clamp(v);
    Invalidate();
    FirePos();
}

void QeSlider::OnLButtonDown(UINT flags, CPoint pt)
{
    SWindow::OnLButtonDown(flags, pt);
    if (HitTest(pt) == PartThumb) {
        m_nDragValue = m_nValue;
        m_ptDrag = pt;
        m_bDrag = true;
        Invalidate();
        return;
    }
    CRect rail = GetPartRect(PartRail);
    // The range counts both ends, which divides the rail into range equal slots. Example: rail
    // 180, range 0..99, off 90 gives 0 + 100 * 90 / 180 = 50. Clicks beyond the rail are clamped.
    // The click also starts a drag from the new value.
    long long range = static_cast<long long>(m_nMaxValue) - m_nMinValue + 1;
    int railLen = m_bVertical ? rail.Height() : rail.Width();
    int off = m_bVertical ? rail.bottom - pt.y : pt.x - rail.left;
    // A rail of no length cannot place a value: the minimum.
    long long v = railLen > 0 ? m_nMinValue + range * off / railLen : m_nMinValue;
    m_nValue = Clamp(v);
    Invalidate();
    m_ptDrag = pt;
    m_bDrag = true;
    m_nDragValue = m_nValue;
    FirePos();
}

void QeSlider::OnMouseMove(UINT, CPoint pt)
{
    if (m_bDrag) {
        CRect rail = GetPartRect(PartRail);
        int railLen = m_bVertical ? rail.Height() : rail.Width();
        if (railLen <= 0)
            return;
        // The move is taken relative to the press point, with upwards counted as positive.
        // Example: rail 180, range 100, a 36-pixel move adds 20 to the value the drag began at.
        int d = m_bVertical ? m_ptDrag.y - pt.y : pt.x - m_ptDrag.x;
        long long range = static_cast<long long>(m_nMaxValue) - m_nMinValue + 1;
        int v = Clamp(range * d / railLen + m_nDragValue);
        // A move that leaves the value unchanged neither repaints nor fires.
        if (v == m_nValue)
            return;
        m_nValue = v;
        Invalidate();
        FirePos();
        ShowValueTip(GetPartRect(PartThumb));
        return;
    }
    int h = HitTest(pt);
    // Only entering or leaving the thumb matters; moving between rail and filled is ignored.
    if (h == m_uHtPrev || (h != PartThumb && m_uHtPrev != PartThumb))
        return;
    if (h == PartThumb)
        ShowValueTip(GetPartRect(PartThumb));
    else
        HideValueTip();
    m_uHtPrev = h;
    // Only the thumb's image depends on the hover, so only its rectangle is repainted.
    InvalidateRect(GetPartRect(PartThumb));
}

void QeSlider::OnLButtonUp(UINT flags, CPoint pt)
{
    if (m_bDrag) {
        m_bDrag = false;
        Invalidate();
        HideValueTip();
    }
    // With the drag now over, this reruns the hover logic at the release point. The thumb keeps
    // its hover image and tip if the pointer is still on it.
    OnMouseMove(flags, pt);
    SWindow::OnLButtonUp(flags, pt);
}

void QeSlider::OnMouseLeave()
{
    // During a drag the thumb keeps its hover state, but the tip is hidden in either case.
    if (!m_bDrag && m_uHtPrev == PartThumb) {
        InvalidateRect(GetPartRect(PartThumb));
        Invalidate();
        m_uHtPrev = PartNone;
    }
    HideValueTip();
    SWindow::OnMouseLeave();  // the kit's hover bit
}

BOOL QeSlider::OnMouseWheel(UINT, short delta, CPoint)
{
    if (m_focusable)
        SetFocus();
    // Each wheel message moves the value by 2, and only the sign of delta counts.
    SetValueAndFire(static_cast<long long>(m_nValue) + (delta < 0 ? -2 : 2));
    return TRUE;
}

BOOL QeSlider::OnKeyDown(UINT vk, UINT, UINT)
{
    long long v = m_nValue;
    // Page Up and Page Down move by a fifth of the span; End goes to the minimum and Home to the
    // maximum. Other keys return FALSE so the kit handles them.
    long long fifth = (static_cast<long long>(m_nMaxValue) - m_nMinValue) / 5;
    switch (vk) {
    case VK_PRIOR:
        v += fifth;
        break;
    case VK_NEXT:
        v -= fifth;
        break;
    case VK_END:
        v = m_nMinValue;
        break;
    case VK_HOME:
        v = m_nMaxValue;
        break;
    case VK_LEFT:
    case VK_DOWN:
        v -= 1;
        break;
    case VK_UP:
    case VK_RIGHT:
        v += 1;
        break;
    default:
        return FALSE;
    }
    SetValueAndFire(v);  // fired also when the value stays
    return TRUE;
}

void QeSlider::ShowValueTip(const CRect& t)
{
    if (!m_bShowPercent)
        return;
    // The shared tip is fetched once and kept with AddRef until OnDestroy.
    if (!m_tip) {
        SSimpleToolTip* tip = SSimpleToolTip::GetInstance();
        if (!tip)
            return;
        tip->AddRef();
        m_tip = tip;
    }
    WString text = IntToWString(m_nValue);
    // The text width is estimated at 6 pixels a character. Horizontally the tip goes 10 pixels
    // below the thumb, roughly centred; vertically it goes 15 pixels to the thumb's left. Example:
    // value 50 (w = 12), thumb 90..110 give x = 89. The point is then converted to screen
    // coordinates through the host window.
    int w = 6 * static_cast<int>(text.size());
    CPoint pt;
    if (!m_bVertical)
        pt = {t.left + (t.right - w - t.left - 10) / 2, t.bottom + 10};
    else
        pt = {t.left - w - 15, t.top + (t.bottom - t.top) / 2 - 11};
    if (m_container)
        ClientToScreen(m_container->GetHostHwnd(), &pt);
    m_tip->Show(text, pt.x, pt.y);
}

void QeSlider::HideValueTip()
{
    if (m_tip)
        m_tip->Update(false);
}

void QeSlider::OnDestroy()
{
    // Releases the reference ShowValueTip took, before the kit's own destruction runs.
    if (m_tip) {
        m_tip->Release();
        m_tip = nullptr;
    }
    SSliderBar::OnDestroy();
}
