#include "controls/QeRadioButton.h"

#include "controls/QeImageButtonPaint.h"

using namespace SOUI;

QeRadioButton::QeRadioButton()
{
    m_align = DT_CENTER;
    m_focusable = true;
    m_focusSkin = nullptr;
}

bool QeRadioButton::SetAttribute(const WString& name, const WString& value, bool loading)
{
    if (!m_twoState.SetAttribute(*this, name, value))
        return SRadioBox::SetAttribute(name, value, loading);
    if (!loading)
        Invalidate();
    return true;
}

CSize QeRadioButton::GetDesiredSize(int widthHint)
{
    CSize s;
    return qe_image_button::MarkSize(m_pSkin, s) ? s : SWindow::GetDesiredSize(widthHint);
}

void QeRadioButton::OnLanguageChanged()
{
    m_twoState.OnLanguageChanged(*this);
    SRadioBox::OnLanguageChanged();
}

void QeRadioButton::OnStateChanged(DWORD oldState, DWORD newState)
{
    m_twoState.OnStateChanged(*this, oldState, newState);
    SRadioBox::OnStateChanged(oldState, newState);
}

void QeRadioButton::DrawFocus(SRenderTarget* rt)
{
    if (!qe_image_button::PaintFocusSkin(rt, m_focusSkin, GetClientRect()))
        SWindow::DrawFocus(rt);
}

BOOL QeRadioButton::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)
{
    switch (msg) {
    case WM_PAINT: {
        auto* rt = reinterpret_cast<SRenderTarget*>(wp);
        qe_image_button::PaintMark(rt, m_pSkin, GetClientRect(), GetStateIndex());
        SWindow::OnPaint(rt);
        return TRUE;
    }
    case WM_LBUTTONUP:
        // Checked wherever the button is released; a checked radio stays so.
        if (m_twoState.AutoCheck() && !IsChecked())
            SetCheck(true);
        SWindow::OnLButtonUp(static_cast<UINT>(wp), CPoint{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        return TRUE;
    case WM_SETFOCUS:
        if (m_twoState.AutoCheck() && !IsChecked())
            SetCheck(true);
        Invalidate();
        return TRUE;
    default:
        return SRadioBox::ProcessSwndMessage(msg, wp, lp, result);
    }
}
