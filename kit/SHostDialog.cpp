/*
 * Runs a host window as a modal dialog. DoModal picks a parent, creates the window, sends
 * WM_INITDIALOG and disables the owner. It then runs the application's nested loop until EndDialog
 * sets m_ended or the window is gone. EndDialog stores the code and wakes the backend so the loop
 * checks its condition again. While running, key presses reach OnDialogKey through DefWindowProc,
 * and OK and Cancel commands reach EndDialog through _HandleEvent.
 */
#include "kit/SHostDialog.h"

#include "kit/SApplication.h"
#include "kit/SButton.h"
#include "kit/WindowApi.h"

namespace SOUI {

INT_PTR SHostDialog::DoModal(HWND parent)
{
    SApplication* app = SApplication::getSingletonPtr();
    // m_running refuses a second DoModal on the same dialog while one is still running.
    if (!app || m_running)
        return -1;
    if (!parent) {
        const HWND active = app->GetActiveHwnd();
        // The active window is taken only if it is not this dialog, still exists and is visible,
        // so the dialog is never owned by a hidden or dead window.
        if (active && active != m_hWnd && app->IsHwndAlive(active) && SOUI::IsWindowVisible(active))
            parent = active;
    }
    if (!m_hWnd && !Create(parent, WS_POPUP | kDefaultStyle))
        return -1;
    m_ended = false;
    // Preset to the cancel code, so a window destroyed without EndDialog (during WM_INITDIALOG
    // too) answers the cancel code.
    m_retCode = m_cancelCode;
    SendMessage(WM_INITDIALOG, 0, 0);
    // A WM_INITDIALOG handler may have destroyed the window already.
    if (!m_hWnd)
        return m_retCode;
    CenterWindow(parent);
    // The owner takes no input while the dialog runs: clicks behind it
    // cannot start what opened it again, nor stack a second dialog.
    const bool disabledOwner = parent && parent != m_hWnd && SOUI::IsWindowEnabled(parent);
    if (disabledOwner)
        SOUI::EnableWindow(parent, FALSE);
    if (parent && Peer())
        Peer()->SetModal(true);
    ShowWindow(SW_SHOW);
    m_running = true;
    // The loop ends when the predicate turns true; EndDialog's Wake makes a waiting loop check it
    // again.
    app->GetMsgLoop().RunModal(m_hWnd, [this] { return m_ended || !m_hWnd; });
    m_running = false;
    if (disabledOwner)
        SOUI::EnableWindow(parent, TRUE);  // before the dialog goes, so the owner is active again
    if (m_hWnd)
        DestroyWindow();
    return m_retCode;
}

void SHostDialog::EndDialog(INT_PTR code)
{
    m_retCode = code;
    m_ended = true;
    // Hidden at once; the window itself is destroyed by DoModal after the loop returns.
    if (m_hWnd)
        ShowWindow(SW_HIDE);
    if (SApplication* app = SApplication::getSingletonPtr())
        app->GetBackend().Wake();
}

bool SHostDialog::OnDialogKey(UINT vk)
{
    switch (vk) {
    case VK_TAB:
        // The high bit of the key state means Shift is down, so Shift+Tab goes backwards.
        FocusNextControl((GetKeyState(VK_SHIFT) & 0x8000) != 0);
        return true;
    case VK_ESCAPE:
        EndDialog(m_cancelCode);
        return true;
    case VK_RETURN: {
        SWindow* focus = SwndFromHandle(m_focus);
        if (sobj_cast<SButton>(focus))
            return false;  // the focused button takes Enter as its click
        if (SWindow* ok = FindChildByID(IDOK); ok && ok->IsVisible(true) && !ok->IsDisabled(true))
            ok->FireCommand();
        else
            EndDialog(IDOK);
        return true;
    }
    default:
        return false;
    }
}

BOOL SHostDialog::_HandleEvent(EventArgs* evt)
{
    if (evt->GetID() == EVT_CMD && (evt->idFrom == IDOK || evt->idFrom == IDCANCEL)) {
        // A subscriber that marks the event handled stops it in OnFireEvent before it gets here,
        // so the dialog stays open.
        EndDialog(evt->idFrom == IDCANCEL ? m_cancelCode : static_cast<INT_PTR>(IDOK));
        return TRUE;
    }
    return FALSE;
}

LRESULT SHostDialog::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_CLOSE && m_running) {
        EndDialog(m_cancelCode);
        return 0;
    }
    if (msg == WM_KEYDOWN && m_running) {
        // A key held since before the dialog showed does not answer it.
        const bool repeat = (HIWORD(lp) & KF_REPEAT) != 0;
        if (repeat && (wp == VK_RETURN || wp == VK_ESCAPE))
            return 0;
        // Keys OnDialogKey declines, including Enter on a focused button, go on to the base
        // handler, which sends them to the focused control.
        if (OnDialogKey(static_cast<UINT>(wp)))
            return 0;
    }
    return SHostWnd::DefWindowProc(msg, wp, lp);
}

}  // namespace SOUI
