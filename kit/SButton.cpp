#include "kit/SButton.h"

namespace SOUI {

SButton::SButton()
{
    m_focusable = true;
    m_align = DT_CENTER;
}

bool SButton::SetAttribute(const WString& name, const WString& value, bool loading)
{
    if (name == u"animate") {
        m_bAnimate = ToInt(value) != 0;
        return true;
    }
    return SWindow::SetAttribute(name, value, loading);
}

BOOL SButton::OnEraseBkgnd(SRenderTarget* rt)
{
    // The skin is drawn with the caption in OnPaint.
    if (!m_bgSkin && m_colorBkgnd != CR_INVALID)
        rt->FillRect(m_rect, m_colorBkgnd);
    return TRUE;
}

void SButton::OnPaint(SRenderTarget* rt)
{
    if (m_bgSkin) {
        CRect rc = GetClientRect();
        if (m_byAlphaAni == 255) {
            m_bgSkin->DrawByIndex(rt, rc, GetStateIndex());
        } else {
            BYTE a = m_bgSkin->GetAlpha();
            BYTE n = static_cast<BYTE>((a * m_byAlphaAni) >> 8);
            m_bgSkin->DrawByIndex(rt, rc, 0, a);
            m_bgSkin->DrawByIndex(rt, rc, 1, (m_state & WndState_Hover) ? n : static_cast<BYTE>(a - n));
        }
    }
    SWindow::OnPaint(rt);
}

BOOL SButton::OnKeyDown(UINT vk, UINT, UINT flags)
{
    if (vk == VK_SPACE || vk == VK_RETURN) {
        // A held key clicks once: its repeats are swallowed (also when the
        // first press went to another window, such as a prompt it closed).
        if (!(flags & KF_REPEAT))
            FireCommand();
        return TRUE;
    }
    return FALSE;
}

void SButton::OnStateChanged(DWORD oldState, DWORD newState)
{
    if (m_bAnimate && ((oldState ^ newState) & WndState_Hover) &&
        !(newState & (WndState_PushDown | WndState_Disable)) && m_container) {
        // The fade starts again from the beginning at every hover change.
        m_byAlphaAni = 5;
        if (!m_fading)
            m_fading = m_container->RegisterTimelineHandler(this);
        Invalidate();
    } else if ((newState & (WndState_PushDown | WndState_Disable)) && m_fading) {
        StopFade();
    }
    SWindow::OnStateChanged(oldState, newState);
}

void SButton::OnNextFrame()
{
    int v = m_byAlphaAni + 25;
    if (v >= 255) {
        StopFade();
        return;
    }
    m_byAlphaAni = static_cast<BYTE>(v);
    Invalidate();
}

void SButton::StopFade()
{
    m_byAlphaAni = 255;
    if (m_fading && m_container)
        m_container->UnregisterTimelineHandler(this);
    m_fading = false;
    Invalidate();
}

void SButton::OnDestroy()
{
    if (m_fading && m_container)
        m_container->UnregisterTimelineHandler(this);
    m_fading = false;
    SWindow::OnDestroy();
}

}  // namespace SOUI
