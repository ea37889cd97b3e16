// A modal host window: DoModal runs a nested message loop until EndDialog.
// Commands from the ids IDOK (1) and IDCANCEL (2), and WM_CLOSE, end it.
#pragma once
#include "kit/SHostWnd.h"

namespace SOUI {

class SHostDialog : public SHostWnd {
public:
    explicit SHostDialog(const WString& layoutId = u"") : SHostWnd(layoutId) {}
    // Creates, sends WM_INITDIALOG, centres, shows and runs until EndDialog;
    // returns the code given to it (IDCANCEL when the window died otherwise,
    // -1 when it could not be created).
    INT_PTR DoModal(HWND parent = nullptr);
    void EndDialog(INT_PTR code);
    bool IsModalRunning() const { return m_running; }

protected:
    BOOL _HandleEvent(EventArgs* evt) override;
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

    bool m_running = false;
    bool m_ended = false;
    INT_PTR m_retCode = IDCANCEL;
};

}  // namespace SOUI
