/*
 * A progress bar with a thumb skin drawn on top, where both the thumb position and a pointer's
 * value are linear in the value's place within min..max. A press outside the thumb jumps the value
 * there; either way it starts a drag. Moves then offset the value from its drag-start value by the
 * pointer's travel, firing the position event on each change. Without a drag, moves track whether
 * the pointer is on the thumb, for its hover look.
 */
#include "kit/SSliderBar.h"

#include "kit/SApplication.h"

namespace SOUI {

bool SSliderBar::SetAttribute(const WString& name, const WString& value, bool loading)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (name == u"thumbSkin") {
        m_pSkinThumb = app ? app->GetSkin(value) : nullptr;
        return true;
    }
    if (name == u"thumbInRail") {
        m_bThumbInRail = ToInt(value) != 0;
        return true;
    }
    return SProgress::SetAttribute(name, value, loading);
}

int SSliderBar::OnCreate(void* p)
{
    // The system thumb is used only when no "thumbSkin" was set before creation.
    if (!m_pSkinThumb)
        if (SApplication* app = SApplication::getSingletonPtr())
            m_pSkinThumb = app->GetSkin(u"_skin.sys.slider.thumb");
    return SProgress::OnCreate(p);
}

CRect SSliderBar::ThumbRect() const
{
    CRect rc = GetClientRect();
    // With no thumb skin the thumb is taken as 8x8.
    CSize t = m_pSkinThumb ? m_pSkinThumb->GetSkinSize() : CSize{8, 8};
    long long span = static_cast<long long>(m_nMaxValue) - m_nMinValue;
    int len = m_bVertical ? rc.Height() : rc.Width();
    int tl = m_bVertical ? t.cy : t.cx;
    // The offset is the free length times (value - min) / span, done in 64 bits. Width 200, thumb
    // 10, range 0..100 and value 50 give 190*50/100 = 95. Vertical sliders measure up from the
    // bottom.
    int p = span > 0 ? static_cast<int>((len - tl) * (static_cast<long long>(m_nValue) - m_nMinValue) / span) : 0;
    if (m_bVertical)
        return {rc.left, rc.bottom - p - tl, rc.right, rc.bottom - p};
    return {rc.left + p, rc.top, rc.left + p + tl, rc.bottom};
}

int SSliderBar::ValueFromPoint(CPoint pt) const
{
    CRect rc = GetClientRect();
    long long span = static_cast<long long>(m_nMaxValue) - m_nMinValue;
    int len = m_bVertical ? rc.Height() : rc.Width();
    if (len <= 0)
        return m_nMinValue;
    int off = m_bVertical ? rc.bottom - pt.y : pt.x - rc.left;
    // The offset is clamped to 0..len, so points beyond the ends give min or max. Width 200, range
    // 0..100 and x 50 from the left give 25.
    return m_nMinValue + static_cast<int>(span * std::clamp(off, 0, len) / len);
}

void SSliderBar::FirePos()
{
    EventSliderPos evt(this, m_nValue);
    FireEvent(evt);
}

void SSliderBar::OnPaint(SRenderTarget* rt)
{
    SProgress::OnPaint(rt);
    if (m_pSkinThumb)
        m_pSkinThumb->DrawByIndex(rt, ThumbRect(), m_bDrag ? 2 : m_uHtPrev == SC_THUMB ? 1 : 0);
}

void SSliderBar::OnLButtonDown(UINT flags, CPoint pt)
{
    SWindow::OnLButtonDown(flags, pt);
    // The event fires only when SetValue reports a change, and the drag starts from the value the
    // jump set.
    if (!ThumbRect().PtInRect(pt)) {
        if (SetValue(ValueFromPoint(pt)))
            FirePos();
    }
    m_bDrag = true;
    m_ptDrag = pt;
    m_nDragValue = m_nValue;
    Invalidate();
}

void SSliderBar::OnMouseMove(UINT, CPoint pt)
{
    if (m_bDrag) {
        CRect rc = GetClientRect();
        int len = m_bVertical ? rc.Height() : rc.Width();
        if (len <= 0)
            return;
        // The offset counts from the press point, with up being positive on vertical sliders.
        // Width 200 and span 100 turn a 40-pixel move into +20.
        int d = m_bVertical ? m_ptDrag.y - pt.y : pt.x - m_ptDrag.x;
        long long span = static_cast<long long>(m_nMaxValue) - m_nMinValue;
        if (SetValue(m_nDragValue + static_cast<int>(span * d / len)))
            FirePos();
        return;
    }
    // A repaint is asked for only when the pointer crosses between thumb and rail.
    int ht = ThumbRect().PtInRect(pt) ? SC_THUMB : SC_RAIL;
    if (ht != m_uHtPrev) {
        m_uHtPrev = ht;
        Invalidate();
    }
}

void SSliderBar::OnLButtonUp(UINT flags, CPoint pt)
{
    m_bDrag = false;
    Invalidate();
    SWindow::OnLButtonUp(flags, pt);
}

void SSliderBar::OnMouseLeave()
{
    // The hover state is kept during a drag so the thumb keeps its pressed look.
    if (!m_bDrag)
        m_uHtPrev = SC_NONE;
    SWindow::OnMouseLeave();
}

}  // namespace SOUI
