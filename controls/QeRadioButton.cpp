/*
 * Paints through the shared two-state painting. With autoCheck it checks itself on a button-up or
 * on receiving the focus. Every other message goes to the kit radio box.
 */
#include "controls/QeRadioButton.h"

using namespace SOUI;

BOOL QeRadioButton::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)
{
    switch (msg) {
    case WM_PAINT:
        PaintButton(reinterpret_cast<SRenderTarget*>(wp));
        return TRUE;
    case WM_LBUTTONUP:
        // Checked wherever the button is released; a checked radio stays so.
        if (m_twoState.AutoCheck() && !IsChecked())
            SetCheck(true);
        SWindow::OnLButtonUp(static_cast<UINT>(wp), CPoint{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        return TRUE;
    case WM_SETFOCUS:
        if (m_twoState.AutoCheck() && !IsChecked())
            SetCheck(true);
        // Repaints so the focus shows. Returning TRUE keeps this message from the kit radio box.
        Invalidate();
        return TRUE;
    default:
        return SRadioBox::ProcessSwndMessage(msg, wp, lp, result);
    }
}
