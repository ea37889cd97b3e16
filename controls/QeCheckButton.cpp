#include "controls/QeCheckButton.h"

#include "controls/QeImageButtonPaint.h"

using namespace SOUI;

QeCheckButton::QeCheckButton()
{
    m_align = DT_CENTER;
    m_focusable = true;
    m_focusSkin = nullptr;
}

bool QeCheckButton::SetAttribute(const WString& name, const WString& value, bool loading)
{
    if (!m_twoState.SetAttribute(*this, name, value))
        return SCheckBox::SetAttribute(name, value, loading);
    if (!loading)
        Invalidate();
    return true;
}

CSize QeCheckButton::GetDesiredSize(int widthHint)
{
    CSize s;
    return qe_image_button::MarkSize(m_pSkin, s) ? s : SWindow::GetDesiredSize(widthHint);
}

void QeCheckButton::OnLanguageChanged()
{
    m_twoState.OnLanguageChanged(*this);
    SCheckBox::OnLanguageChanged();
}

void QeCheckButton::OnStateChanged(DWORD oldState, DWORD newState)
{
    m_twoState.OnStateChanged(*this, oldState, newState);
    SCheckBox::OnStateChanged(oldState, newState);
}

void QeCheckButton::ToggleCheck()
{
    const DWORD bit = WndState_Check;
    IsChecked() ? ModifyState(0, bit, true) : ModifyState(bit, 0, true);
}

void QeCheckButton::DrawFocus(SRenderTarget* rt)
{
    if (!qe_image_button::PaintFocusSkin(rt, m_focusSkin, GetClientRect()))
        SWindow::DrawFocus(rt);
}

BOOL QeCheckButton::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)
{
    switch (msg) {
    case WM_PAINT: {
        auto* rt = reinterpret_cast<SRenderTarget*>(wp);
        qe_image_button::PaintMark(rt, m_pSkin, GetClientRect(), GetStateIndex());
        SWindow::OnPaint(rt);
        return TRUE;
    }
    case WM_LBUTTONUP: {
        const CPoint pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        if (m_twoState.AutoCheck() && (m_state & WndState_PushDown) && m_rect.PtInRect(pt))
            ToggleCheck();
        SWindow::OnLButtonUp(static_cast<UINT>(wp), pt);
        return TRUE;
    }
    case WM_KEYDOWN:
        if (wp == VK_SPACE) {
            if (m_twoState.AutoCheck())
                ToggleCheck();
            FireCommand();
        }
        return TRUE;
    default:
        return SCheckBox::ProcessSwndMessage(msg, wp, lp, result);
    }
}
