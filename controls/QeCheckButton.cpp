/*
 * Paints through the shared two-state painting and handles button-up and Space itself. Both toggle
 * the check bit with ModifyState; every other message goes to the kit check box.
 */
#include "controls/QeCheckButton.h"

using namespace SOUI;

void QeCheckButton::ToggleCheck()
{
    const DWORD bit = WndState_Check;
    IsChecked() ? ModifyState(0, bit, true) : ModifyState(bit, 0, true);
}

BOOL QeCheckButton::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)
{
    switch (msg) {
    case WM_PAINT:
        PaintButton(reinterpret_cast<SRenderTarget*>(wp));
        return TRUE;
    case WM_LBUTTONUP: {
        const CPoint pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        // The release toggles only when the press began on the button (the push-down bit is still
        // set) and ends inside its rectangle. The toggle runs before the kit's own button-up
        // handling.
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
        // Keys other than Space also return TRUE, so the kit check box never receives a key-down.
        return TRUE;
    default:
        return SCheckBox::ProcessSwndMessage(msg, wp, lp, result);
    }
}
