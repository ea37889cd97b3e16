// Effect-pad hosts in other window forms than the main window: a plain
// window (CChildDlg), a modal dialog (CModalChildDlg) and a pop-up that
// closes itself when it loses activation (CInActiveCloseDlg). Each is built
// on a layout name that its pad controller is given too.
#pragma once
#include "app/pad/CPadHost.h"
#include "kit/SHostDialog.h"

class CMoodApp;

class CChildDlg : public CPadHost<SOUI::SHostWnd> {
public:
    // The pad controller of the program on the layout.
    CChildDlg(CMoodApp& app, const WString& layout);
    CChildDlg(const WString& layout, std::unique_ptr<IEffectPad> pad);

protected:
    BOOL _HandleEvent(SOUI::EventArgs* evt) override;
    void EndHost(SOUI::INT_PTR) override { DestroyWindow(); }
};

class CModalChildDlg : public CPadHost<SOUI::SHostDialog> {
public:
    CModalChildDlg(CMoodApp& app, const WString& layout);
    CModalChildDlg(const WString& layout, std::unique_ptr<IEffectPad> pad);
    static const char16_t* GetClassName() { return u"hostdlg"; }

protected:
    BOOL _HandleEvent(SOUI::EventArgs* evt) override;
    void EndHost(SOUI::INT_PTR code) override { EndDialog(code); }
};

// Made on the heap; owns itself and deletes itself after its last message.
// Its layout, "LAYOUT:XML_SETMOODVOLUMEDLG", is not among the program's
// resources, so Create fails cleanly (nullptr) and the caller deletes it.
class CInActiveCloseDlg : public CPadHost<SOUI::SHostWnd> {
public:
    static constexpr const char16_t* kLayout = u"LAYOUT:XML_SETMOODVOLUMEDLG";
    explicit CInActiveCloseDlg(CMoodApp& app);
    CInActiveCloseDlg(std::unique_ptr<IEffectPad> pad, const WString& layout = kLayout);
    static const char16_t* GetClassName() { return u"hostwnd"; }

    BOOL ProcessWindowMessage(SOUI::HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

protected:
    BOOL _HandleEvent(SOUI::EventArgs* evt) override;
    void EndHost(SOUI::INT_PTR) override { DestroyWindow(); }
    void OnFinalMessage(SOUI::HWND) override { delete this; }
};
