// A modal host window: DoModal runs a nested message loop until EndDialog,
// with its owner (parent) disabled meanwhile.
// Commands from the ids IDOK (1) and IDCANCEL (2), and WM_CLOSE, end it;
// IDCANCEL and WM_CLOSE answer the dialog's cancel code (IDCANCEL unless a
// derived dialog chooses another). Keys: Tab (Shift+Tab) moves the focus
// between the controls; Enter on anything but a button clicks the control
// with id IDOK (ends with IDOK when there is none); Escape is Cancel.
#pragma once
#include "kit/SHostWnd.h"

namespace SOUI {

class SHostDialog : public SHostWnd {
public:
    explicit SHostDialog(const WString& layoutId = u"") : SHostWnd(layoutId) {}
    // Creates, sends WM_INITDIALOG, centres over its parent, shows and runs
    // until EndDialog; returns the code given to it (the cancel code when the
    // window died otherwise, -1 when it could not be created). Without a
    // parent given, the active window (the one the user works in) is the
    // parent, as the system's dialogs take it. The parent takes no input
    // while the dialog runs.
    INT_PTR DoModal(HWND parent = nullptr);
    void EndDialog(INT_PTR code);
    bool IsModalRunning() const { return m_running; }

protected:
    BOOL _HandleEvent(EventArgs* evt) override;
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void SetCancelCode(INT_PTR code) { m_cancelCode = code; }
    // Tab, Enter and Escape; true when the key was the dialog's.
    bool OnDialogKey(UINT vk);
    INT_PTR GetCancelCode() const { return m_cancelCode; }

    bool m_running = false;
    bool m_ended = false;
    INT_PTR m_retCode = IDCANCEL;
    INT_PTR m_cancelCode = IDCANCEL;
};

}  // namespace SOUI
