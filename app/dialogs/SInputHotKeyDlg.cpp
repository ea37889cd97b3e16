/*
 * Runs the hotkey input dialog. WM_INITDIALOG splits the stored HotKeyCode into key and modifiers
 * for the hotkey control, and OnOK reads the control back into a code and its display text.
 */
#include "app/dialogs/SInputHotKeyDlg.h"

namespace SOUI {

SInputHotKeyDlg::SInputHotKeyDlg(HotKeyCode initialCode) : CInputDialog(u"LAYOUT:XML_HOTKEYDLG"), m_code(initialCode) {}

BOOL SInputHotKeyDlg::ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT& result)
{
    if (msg != WM_INITDIALOG)
        return FALSE;
    m_titleWnd = FindChildByName(u"txt_title");
    // An empty title leaves the layout's caption in place.
    if (m_titleWnd && !m_title.empty())
        m_titleWnd->SetWindowText(m_title);
    // The caption as the native title too, for window lists and automation.
    if (m_titleWnd)
        SetWindowText(m_titleWnd->GetWindowText());
    m_hotKey = FindChildByName2<SHotKeyCtrl>(u"txt_hotkey_input");
    if (m_hotKey) {
        m_hotKey->SetHotKey(static_cast<WORD>(HotKeyVirtualKey(m_code)), static_cast<WORD>(HotKeyModifiers(m_code)));
        m_hotKey->SetFocus();
    }
    result = TRUE;
    return TRUE;
}

void SInputHotKeyDlg::OnOK()
{
    if (m_hotKey) {
        m_hotKeyText = m_hotKey->GetHotKeyText();
        // Modifiers and key are packed back in the same order HotKeyModifiers and HotKeyVirtualKey
        // unpack them.
        m_code = MakeHotKeyCode(m_hotKey->GetModifiers(), m_hotKey->GetVirtualKey());
    }
    // Ends with IDOK even without the control, and then the code given at construction is returned
    // unchanged.
    EndDialog(IDOK);
}

}  // namespace SOUI
