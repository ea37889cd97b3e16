/*
 * "img" draws its background skin in the state chosen by "iconIndex" and asks for the skin's size;
 * "gifplayer" steps that index on a timer through all the skin's states.
 */
#include "kit/SImageWnd.h"

namespace SOUI {

bool SImageWnd::SetAttribute(const WString& name, const WString& value, bool loading)
{
    if (name == u"iconIndex") {
        m_iconIndex = ToInt(value);
        if (!loading)
            Invalidate();
        return true;
    }
    return SWindow::SetAttribute(name, value, loading);
}

CSize SImageWnd::GetDesiredSize(int widthHint)
{
    return m_bgSkin ? m_bgSkin->GetSkinSize() : SWindow::GetDesiredSize(widthHint);
}

void SImageWnd::OnPaint(SRenderTarget* rt)
{
    if (m_bgSkin)
        m_bgSkin->DrawByIndex(rt, GetClientRect(), m_iconIndex);
}

bool SGifPlayer::SetAttribute(const WString& name, const WString& value, bool loading)
{
    if (name == u"frameDelay") {
        // At least 10 ms between frames.
        m_frameMs = std::max(10, ToInt(value, 100));
        return true;
    }
    return SImageWnd::SetAttribute(name, value, loading);
}

int SGifPlayer::OnCreate(void*)
{
    // Only a skin with more than one state animates.
    if (m_bgSkin && m_bgSkin->GetStates() > 1)
        SetTimer(1, m_frameMs);
    return 0;
}

void SGifPlayer::OnTimer(UINT id)
{
    if (id != 1 || !m_bgSkin)
        return;
    // Wraps around: with 4 states, index 3 goes back to 0.
    m_iconIndex = (m_iconIndex + 1) % std::max(1, m_bgSkin->GetStates());
    Invalidate();
}

}  // namespace SOUI
