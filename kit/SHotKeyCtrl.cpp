/*
 * A control that records a key combination. Key presses while it has the focus become a virtual
 * key plus a modifier mask. It paints its own text and a one-pixel caret. While only modifiers are
 * held, m_pending shows them in place of the stored hot key. The next key that is not a modifier
 * replaces the stored combination and clears m_pending; releasing the modifiers falls back to the
 * stored one.
 */
#include "kit/SHotKeyCtrl.h"

#include "kit/HotKeyName.h"
#include "kit/StringUtil.h"
#include "kit/WindowApi.h"

namespace SOUI {

namespace {
bool IsModifierKey(UINT vk)
{
    return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU;
}
}  // namespace

SHotKeyCtrl::SHotKeyCtrl()
{
    m_focusable = true;
    // The control draws its own caret while focused, so no focus rectangle is needed.
    m_drawFocusRect = false;
}

void SHotKeyCtrl::SetHotKey(WORD virtualKey, WORD modifiers)
{
    m_vk = virtualKey;
    // Only the Alt, Ctrl and Shift bits are kept; any other bit in modifiers is dropped.
    m_mods = modifiers & (kModAlt | kModCtrl | kModShift);
    m_pending = 0;
    Invalidate();
}

WString SHotKeyCtrl::GetHotKeyText() const
{
    // Drawn by the control itself, so translated here ("无" for none).
    if (m_pending)
        return TranslateText(HotKeyText(m_pending, 0));
    return TranslateText(HotKeyText(m_mods, m_vk));
}

WORD SHotKeyCtrl::HeldModifiers()
{
    WORD mods = 0;
    if (GetKeyState(VK_CONTROL) & 0x8000)
        mods |= kModCtrl;
    if (GetKeyState(VK_SHIFT) & 0x8000)
        mods |= kModShift;
    if (GetKeyState(VK_MENU) & 0x8000)
        mods |= kModAlt;
    return mods;
}

BOOL SHotKeyCtrl::OnKeyDown(UINT vk, UINT, UINT)
{
    if (IsModifierKey(vk)) {
        // Shown while held; the combination is taken with the next key.
        m_pending = HeldModifiers();
        Invalidate();
        return TRUE;
    }
    const WORD mods = HeldModifiers();
    // Backspace or Delete alone clears the hot key; with a modifier held they are recorded like
    // any other key, for example Ctrl+Delete.
    if ((vk == VK_BACK || vk == VK_DELETE) && mods == 0)
        SetHotKey(0, 0);
    else
        SetHotKey(static_cast<WORD>(vk), mods);
    return TRUE;
}

BOOL SHotKeyCtrl::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)
{
    if (msg == WM_KEYUP && IsModifierKey(static_cast<UINT>(wp)) && m_pending) {
        // Releasing the last modifier gives 0 here, which clears m_pending so the stored hot key
        // shows again.
        m_pending = HeldModifiers();
        Invalidate();
        result = 0;
        return TRUE;
    }
    return SWindow::ProcessSwndMessage(msg, wp, lp, result);
}

void SHotKeyCtrl::OnLButtonDown(UINT, CPoint)
{
    SetFocus();
}

void SHotKeyCtrl::OnPaint(SRenderTarget* rt)
{
    const CRect rc = GetTextRect();
    const WString text = GetHotKeyText();
    rt->PushClipRect(rc);
    rt->DrawText(text, rc, GetFont(), GetTextColor(GetStateIndex()), DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (IsFocused()) {
        // The caret is one pixel wide and one pixel past the measured text, inset two pixels at
        // top and bottom.
        const int x = rc.left + SRenderTarget::MeasureText(text, GetFont()).cx + 1;
        rt->FillRect({x, rc.top + 2, x + 1, rc.bottom - 2}, GetTextColor(0));
    }
    rt->PopClip();
}

}  // namespace SOUI
