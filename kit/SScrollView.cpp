/*
 * Lays out the children on a view rectangle that may be taller than the window, and scrolls it
 * vertically by wheel, bar clicks and thumb drags. OnRelayout sizes the view (following the
 * content when the height is negative), decides whether the bar shows, clamps the origin and
 * arranges the children. Every scroll goes through SetViewOrigin, which clamps, re-arranges the
 * children at the new offset, fires the origin-changed event and repaints. The bar takes BarWidth
 * pixels off the right of the client area, so the bar state has to be settled before the view
 * size, the origin clamp and the layout that depend on it.
 */
#include "kit/SScrollView.h"

#include "kit/SApplication.h"
#include "kit/SSkinScrollbar.h"

namespace SOUI {

bool SScrollView::SetAttribute(const WString& name, const WString& value, bool loading)
{
    // Only a pair of coordinates is taken; any other count keeps the previous size. A negative
    // width follows the client width, and a negative height follows the content.
    if (name == u"viewSize") {
        auto f = ParseCoordList(value);
        if (f.size() == 2)
            m_viewSize = {f[0], f[1]};
    } else if (name == u"scrollSpeed") {
        // Kept at 1 or more, so a wheel notch always moves the view.
        m_scrollSpeed = std::max(1, ToCoord(value, 20));
    } else if (name == u"sbSkin") {
        SApplication* app = SApplication::getSingletonPtr();
        // With no application or no such skin, OnPaint falls back to the system rail and thumb
        // skins.
        m_pSbSkin = app ? app->GetSkin(value) : nullptr;
    } else {
        return SWindow::SetAttribute(name, value, loading);
    }
    // While loading no relayout is requested; a later change is applied through a new layout.
    if (!loading)
        RequestRelayout();
    return true;
}

int SScrollView::BarWidth() const
{
    // A skin that is not a scrollbar skin, or no skin at all, gives an 8-pixel bar.
    if (auto* sb = sobj_cast<SSkinScrollbar>(m_pSbSkin.get()))
        return sb->GetBarSize();
    return 8;
}

CRect SScrollView::GetClientRect() const
{
    // The padding is not taken off here; GetChildrenLayoutRect applies it inside the view.
    CRect rc = m_rect;
    if (m_showVBar)
        rc.right -= BarWidth();
    return rc;
}

CRect SScrollView::GetChildrenLayoutRect() const
{
    CRect client = GetClientRect();
    // The view is the client rectangle shifted up and left by the origin, so scrolling moves the
    // children's layout rectangle. For example, client top 10 and origin y 50 give a view top of
    // -40.
    CRect view{client.left - m_ptOrigin.x, client.top - m_ptOrigin.y, 0, 0};
    view.right = view.left + m_viewActual.cx;
    view.bottom = view.top + m_viewActual.cy;
    view.DeflateRect(m_padding);
    return view;
}

void SScrollView::ArrangeView()
{
    SLayout::Arrange(this, GetChildrenLayoutRect());
}

void SScrollView::OnRelayout(const CRect& rc)
{
    m_rect = rc;
    // Showing the bar narrows the client, which can change the content height and so whether the
    // bar is needed. At most two passes are made, and the loop stops as soon as the need matches
    // the current bar state.
    for (int pass = 0; pass < 2; ++pass) {
        CRect client = GetClientRect();
        m_viewActual = {m_viewSize.cx >= 0 ? m_viewSize.cx : client.Width(),
                        m_viewSize.cy >= 0 ? m_viewSize.cy : client.Height()};
        if (m_viewSize.cy < 0) {
            // Follow the content: lay out once, then grow the view to hold it.
            ArrangeView();
            // Adding the origin undoes the scroll shift on the children's window rectangles. A
            // child bottom at 300 with origin y 100 and bottom padding 10 gives 410.
            int bottom = client.top;
            for (SWindow* c : m_children)
                if (c->IsVisible())
                    bottom = std::max(bottom, c->GetWindowRect().bottom + m_ptOrigin.y + m_padding.bottom);
            // The view is never shorter than the client, so short content shows no bar.
            m_viewActual.cy = std::max(client.Height(), bottom - client.top);
        }
        bool need = m_viewActual.cy > client.Height();
        if (need == m_showVBar)
            break;
        m_showVBar = need;
    }
    // Clamping after a resize keeps shrunken content from staying scrolled past its end. A view
    // 500 tall in a client 400 tall allows origins 0..100.
    int maxY = std::max(0, m_viewActual.cy - GetClientRect().Height());
    m_ptOrigin.y = std::clamp(m_ptOrigin.y, 0, maxY);
    ArrangeView();
}

void SScrollView::SetViewOrigin(CPoint pt)
{
    int maxY = std::max(0, m_viewActual.cy - GetClientRect().Height());
    int maxX = std::max(0, m_viewActual.cx - GetClientRect().Width());
    pt.x = std::clamp(pt.x, 0, maxX);
    pt.y = std::clamp(pt.y, 0, maxY);
    // An unchanged origin (a wheel at the end, for instance) skips the re-arrangement, the event
    // and the repaint.
    if (pt == m_ptOrigin)
        return;
    m_ptOrigin = pt;
    ArrangeView();
    EventArgs evt(this, EVT_SCROLLVIEW_ORIGINCHANGED, u"on_scrollview_origin_changed");
    FireEvent(evt);
    Invalidate();
}

BOOL SScrollView::OnMouseWheel(UINT, short delta, CPoint)
{
    // Without a bar the wheel is reported as not handled.
    if (!m_showVBar)
        return FALSE;
    // Whole notches come from WHEEL_DELTA units, and a partial notch still counts as one in its
    // direction. A delta of 240 at speed 20 moves the origin 40 pixels up; a positive delta lowers
    // the origin.
    int notches = delta / WHEEL_DELTA;
    if (notches == 0)
        notches = delta > 0 ? 1 : -1;
    SetViewOrigin({m_ptOrigin.x, m_ptOrigin.y - notches * m_scrollSpeed});
    return TRUE;
}

CRect SScrollView::BarRect() const
{
    return {m_rect.right - BarWidth(), m_rect.top, m_rect.right, m_rect.bottom};
}

CRect SScrollView::ThumbRect() const
{
    CRect bar = BarRect();
    int h = bar.Height();
    // An empty view would divide by zero, so the thumb fills the bar.
    if (m_viewActual.cy <= 0)
        return bar;
    // The thumb height is the visible fraction of the bar, at least 10 pixels. With bar 400,
    // client 400 and view 1600 the thumb is 100 and the range is 1200, so origin 600 puts the top
    // at 300*600/1200 = 150.
    int th = std::max(10, h * GetClientRect().Height() / m_viewActual.cy);
    int range = std::max(1, m_viewActual.cy - GetClientRect().Height());
    int top = bar.top + (h - th) * m_ptOrigin.y / range;
    return {bar.left, top, bar.right, top + th};
}

void SScrollView::OnPaint(SRenderTarget* rt)
{
    SWindow::OnPaint(rt);
    if (!m_showVBar)
        return;
    // A scrollbar skin draws the rail and thumb cells itself, with the thumb in state 2 while
    // dragged. Otherwise each system skin is drawn only if it is found.
    if (auto* sb = sobj_cast<SSkinScrollbar>(m_pSbSkin.get())) {
        sb->DrawScrollBar(rt, BarRect(), SB_RAIL, 0, true, sb->GetAlpha());
        sb->DrawScrollBar(rt, ThumbRect(), SB_THUMBTRACK, m_dragThumb ? 2 : 0, true, sb->GetAlpha());
        return;
    }
    SApplication* app = SApplication::getSingletonPtr();
    if (SSkinObjBase* rail = app ? app->GetSkin(u"_skin.sys.scrollbar.rail") : nullptr)
        rail->DrawByIndex(rt, BarRect(), 0);
    if (SSkinObjBase* thumb = app ? app->GetSkin(u"_skin.sys.scrollbar.thumb") : nullptr)
        thumb->DrawByIndex(rt, ThumbRect(), m_dragThumb ? 2 : 0);
}

void SScrollView::OnLButtonDown(UINT flags, CPoint pt)
{
    // A click on the rail outside the thumb pages one client height towards the click. A click on
    // the thumb captures the mouse and records the start point for the drag. Clicks off the bar go
    // to the base window.
    if (m_showVBar && BarRect().PtInRect(pt)) {
        CRect thumb = ThumbRect();
        if (!thumb.PtInRect(pt)) {
            int page = GetClientRect().Height();
            SetViewOrigin({m_ptOrigin.x, m_ptOrigin.y + (pt.y < thumb.top ? -page : page)});
            return;
        }
        SetCapture();
        m_dragThumb = true;
        m_dragStartY = pt.y;
        m_dragStartOrigin = m_ptOrigin.y;
        return;
    }
    SWindow::OnLButtonDown(flags, pt);
}

void SScrollView::OnMouseMove(UINT, CPoint pt)
{
    if (!m_dragThumb)
        return;
    CRect bar = BarRect();
    // Pointer travel across the thumb's free travel maps onto the scroll range. With bar 400 and
    // thumb 100 the travel is 300, so with range 1200 a 30-pixel move scrolls 120. Measuring from
    // the drag start keeps rounding from adding up.
    int travel = std::max(1, bar.Height() - ThumbRect().Height());
    int range = std::max(0, m_viewActual.cy - GetClientRect().Height());
    SetViewOrigin({m_ptOrigin.x, m_dragStartOrigin + (pt.y - m_dragStartY) * range / travel});
}

void SScrollView::OnLButtonUp(UINT flags, CPoint pt)
{
    // Ending a drag releases the capture and repaints the thumb in its normal state; this
    // button-up is not passed to the base window.
    if (m_dragThumb) {
        m_dragThumb = false;
        ReleaseCapture();
        Invalidate();
        return;
    }
    SWindow::OnLButtonUp(flags, pt);
}

}  // namespace SOUI
