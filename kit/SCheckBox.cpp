/*
 * Draws a check box or radio as a mark skin at the left of the client rect, vertically centred,
 * with the caption starting 4 pixels to its right. GetStateIndex picks which of the mark skin's
 * states to draw. A finished click inside the control, or the space key, toggles a check box. A
 * radio only ever checks itself; its OnStateChanged then unchecks the checked "radio" siblings.
 * The mark skin comes from the "skin" attribute, or at creation from the class's default skin
 * name.
 */
#include "kit/SCheckBox.h"

#include "kit/SApplication.h"

namespace SOUI {

SCheckBox::SCheckBox()
{
    m_focusable = true;
    m_align = DT_LEFT;
}

bool SCheckBox::SetAttribute(const WString& name, const WString& value, bool loading)
{
    if (name == u"skin") {
        SApplication* app = SApplication::getSingletonPtr();
        // An unknown skin name, or no application, leaves no skin here; OnCreate then falls back
        // to the default skin.
        m_pSkin = app ? app->GetSkin(value) : nullptr;
        return true;
    }
    return SWindow::SetAttribute(name, value, loading);
}

int SCheckBox::OnCreate(void*)
{
    if (!m_pSkin)
        if (SApplication* app = SApplication::getSingletonPtr())
            m_pSkin = app->GetSkin(DefaultSkinName());
    return 0;
}

int SCheckBox::GetStateIndex() const
{
    int i = 0;
    if (m_state & WndState_Disable)
        i = 3;
    else if (m_state & WndState_PushDown)
        i = 2;
    else if (m_state & WndState_Hover)
        i = 1;
    // Disabled wins over pushed, which wins over hover. Example: checked and hovered gives 1 + 4 =
    // 5.
    return (m_state & WndState_Check) ? i + 4 : i;
}

CRect SCheckBox::MarkRect() const
{
    CSize s = m_pSkin ? m_pSkin->GetSkinSize() : CSize{};
    CRect rc = GetClientRect();
    // Example: a 16-high mark in a 24-high rect starts 4 below the top. With no skin the rect is
    // empty at the left edge.
    int top = rc.top + (rc.Height() - s.cy) / 2;
    return {rc.left, top, rc.left + s.cx, top + s.cy};
}

CRect SCheckBox::GetTextRect() const
{
    CRect rc = SWindow::GetTextRect();
    rc.left = MarkRect().right + 4;
    return rc;
}

CSize SCheckBox::GetDesiredSize(int widthHint)
{
    CSize t = m_text.empty() ? CSize{} : SRenderTarget::MeasureText(m_text, GetFont());
    CSize s = m_pSkin ? m_pSkin->GetSkinSize() : CSize{};
    (void)widthHint;
    // The 4-pixel gap counts only when there is text, matching the offset GetTextRect uses.
    return {s.cx + (t.cx ? t.cx + 4 : 0) + m_padding.left + m_padding.right,
            std::max(s.cy, t.cy) + m_padding.top + m_padding.bottom};
}

void SCheckBox::OnPaint(SRenderTarget* rt)
{
    if (m_pSkin)
        m_pSkin->DrawByIndex(rt, MarkRect(), GetStateIndex());
    SWindow::OnPaint(rt);
}

void SCheckBox::OnLButtonUp(UINT flags, CPoint pt)
{
    // Toggles only when the press began on this control and the release lands inside its rect.
    if ((m_state & WndState_PushDown) && m_rect.PtInRect(pt))
        SetCheck(!IsChecked());
    SWindow::OnLButtonUp(flags, pt);
}

BOOL SCheckBox::OnKeyDown(UINT vk, UINT, UINT)
{
    if (vk != VK_SPACE)
        return FALSE;
    SetCheck(!IsChecked());
    // The key path fires the command itself, after the check has changed.
    FireCommand();
    return TRUE;
}

void SRadioBox::OnLButtonUp(UINT flags, CPoint pt)
{
    if ((m_state & WndState_PushDown) && m_rect.PtInRect(pt))
        SetCheck(true);
    SWindow::OnLButtonUp(flags, pt);
}

BOOL SRadioBox::OnKeyDown(UINT vk, UINT, UINT)
{
    if (vk != VK_SPACE)
        return FALSE;
    SetCheck(true);
    FireCommand();
    return TRUE;
}

void SRadioBox::OnStateChanged(DWORD oldState, DWORD newState)
{
    // Reacts only to a change from unchecked to checked, so unchecking a sibling does not set off
    // another round.
    if ((newState & WndState_Check) && !(oldState & WndState_Check) && m_parent)
        for (SWindow* sib : m_parent->GetChildren())
            if (sib != this && sib->IsClass(u"radio") && sib->IsChecked())
                sib->SetCheck(false);
    SCheckBox::OnStateChanged(oldState, newState);
}

}  // namespace SOUI
