/*
 * Draws the pad button itself on WM_PAINT instead of leaving it to the image button. With the
 * highlight set it always shows skin image 1. At full fade it shows the image of its actual state.
 * Mid-fade it blends images 0 and 1. The kit button then paints over the result. SetHighlight
 * stores the flag and repaints, and DrawFocus frames only the box.
 */
#include "controls/CZr5Button.h"

using namespace SOUI;

void CZr5Button::SetHighlight(int flag)
{
    m_highlight = flag ? 1 : 0;
    Invalidate();
}

BOOL CZr5Button::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)
{
    if (msg == WM_PAINT) {
        Paint(reinterpret_cast<SRenderTarget*>(wp));
        return TRUE;
    }
    return SImageButton::ProcessSwndMessage(msg, wp, lp, result);
}

void CZr5Button::Paint(SRenderTarget* rt)
{
    SSkinObjBase* skin = GetBkgndSkin();
    if (!skin)
        return;
    CRect rc = GetClientRect();
    if (m_highlight) {
        skin->DrawByIndex(rt, rc, 1);
    } else if (GetFadeAlpha() == 255) {
        skin->DrawByIndex(rt, rc, StateToIndex(GetState()));
    } else {
        BYTE a = skin->GetAlpha();
        // Example: a = 255 and fade 128 give n = 127. Hovering draws image 1 at 127 over image 0,
        // and leaving draws it at 128.
        BYTE n = static_cast<BYTE>((a * GetFadeAlpha()) >> 8);
        skin->DrawByIndex(rt, rc, 0, a);
        skin->DrawByIndex(rt, rc, 1, (GetState() & WndState_Hover) ? n : static_cast<BYTE>(a - n));
    }
    SButton::OnPaint(rt);
}

void CZr5Button::DrawFocus(SRenderTarget* rt)
{
    CRect rc = GetClientRect();
    // The bottom padding is cut off and then one pixel comes off each side; a box too small for
    // this gets no frame.
    rc.bottom -= GetPadding().bottom;
    rc.InflateRect(-1, -1);
    if (!rc.IsRectEmpty())
        rt->DrawFocusRect(rc);
}
