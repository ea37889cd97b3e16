// The modal dialog in which the user presses the key combination for an
// effect's global hotkey. It shows the combination given at construction in
// the hotkey control and, after IDOK, returns the one shown then as a
// HotKeyCode (modifiers in the high 16 bits, key in the low 16 bits; 0 for
// none). Whether the combination is free is for the caller to decide.
#pragma once
#include "app/dialogs/CInputDialog.h"
#include "app/core/HotKeyCode.h"
#include "kit/SHotKeyCtrl.h"

namespace SOUI {

class SInputHotKeyDlg : public CInputDialog {
public:
    explicit SInputHotKeyDlg(HotKeyCode initialCode);
    HotKeyCode Code() const { return m_code; }
    const WString& HotKeyText() const { return m_hotKeyText; }

    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

protected:
    void OnOK() override;

private:
    WString m_title;  // nothing sets it: the layout's caption stays
    WString m_hotKeyText;
    SHotKeyCtrl* m_hotKey = nullptr;
    SWindow* m_titleWnd = nullptr;
    HotKeyCode m_code = 0;
};

}  // namespace SOUI
