/*
 * Carries out the tray's show and exit commands and the one-shot top-most timer on the window it
 * was given at init. Before init or after detach, nothing happens.
 */
#include "app/pad/CBarePad.h"

#include "kit/WindowApi.h"

using namespace SOUI;

void CBarePad::InitEffectPad(SHostWnd*, HWND hwnd)
{
    m_hwnd = hwnd;
}

void CBarePad::DetachEffectPad()
{
    m_hwnd = nullptr;
}

void CBarePad::OnPadCommand(UINT id, UINT, SHostWnd*)
{
    if (!m_hwnd)
        return;
    if (id == kCmdShow)
        ShowWindow(m_hwnd, SW_SHOWNORMAL);
    else if (id == kCmdExit)
        PostMessage(m_hwnd, WM_CLOSE, 0, 0);
}

BOOL CBarePad::OnPadTimer(UINT_PTR id)
{
    if (id != kTopMostTimer || !m_hwnd)
        return FALSE;
    // Killed first, so the timer fires once; the window then leaves the top-most band without
    // moving or resizing.
    KillTimer(m_hwnd, kTopMostTimer);
    SetWindowPos(m_hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    return TRUE;
}
