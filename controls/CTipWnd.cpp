#include "controls/CTipWnd.h"

namespace SOUI {

CTipWnd* CTipWnd::s_current = nullptr;

WString& CTipWnd::LayoutName()
{
    static WString name = u"LAYOUT:XML_TOOLTIP";
    return name;
}

CTipWnd::CTipWnd() : SHostWnd(LayoutName()) {}

UINT_PTR CTipWnd::ShowTip(int x, int y, const WString& text, UINT ms)
{
    CTipWnd* tip = s_current;
    if (tip) {
        tip->KillTimer(kHideTimerId);
        tip->ShowWindow(SW_HIDE);
    } else {
        tip = new CTipWnd;
        s_current = tip;
        if (!tip->Create(nullptr, kDefaultStyle, WS_EX_NOACTIVATE, 0, 0, 0, 0)) {
            s_current = nullptr;
            delete tip;
            return 0;
        }
    }
    tip->m_anchorX = x;
    tip->m_anchorY = y;
    tip->m_corner = BottomLeft;
    tip->ShowWindow(SW_SHOWNOACTIVATE);
    if (SWindow* label = tip->FindChildByName(u"txt_tip"))
        label->SetWindowText(text);
    // Sizes the bubble for the new text now; passing the size places it
    // from the anchor even when the size did not change.
    tip->UpdateLayoutNow();
    const CRect rc = tip->GetWindowRect();
    tip->SetWindowPos(HWND_TOPMOST, 0, 0, rc.Width(), rc.Height(), SWP_NOMOVE | SWP_NOACTIVATE);
    return tip->SetTimer(kHideTimerId, ms);
}

void CTipWnd::CloseTip()
{
    CTipWnd* tip = s_current;
    if (!tip)
        return;
    tip->KillTimer(kHideTimerId);
    s_current = nullptr;
    tip->DestroyWindow();
}

BOOL CTipWnd::ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)
{
    if (msg == WM_TIMER) {
        if (wp == kHideTimerId) {
            // The object lives until this message has been handled: its
            // final message runs after it.
            if (s_current == this)
                s_current = nullptr;
            DestroyWindow();
        }
        result = 0;
        return FALSE;  // the kit's own processing sees every timer
    }
    if (msg == WM_WINDOWPOSCHANGING) {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
        if (!(pos->flags & SWP_NOSIZE)) {
            const bool right = m_corner == TopRight || m_corner == BottomRight;
            const bool bottom = m_corner == BottomLeft || m_corner == BottomRight;
            pos->x = right ? m_anchorX - pos->cx : m_anchorX;
            pos->y = bottom ? m_anchorY - pos->cy : m_anchorY;
            pos->flags &= ~static_cast<UINT>(SWP_NOMOVE);
        }
        result = 0;
        return TRUE;
    }
    return FALSE;
}

void CTipWnd::OnFinalMessage(HWND hwnd)
{
    SHostWnd::OnFinalMessage(hwnd);
    if (s_current == this)
        s_current = nullptr;
    delete this;
}

}  // namespace SOUI
