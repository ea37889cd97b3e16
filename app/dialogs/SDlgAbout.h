// The About dialog on the layout "LAYOUT:XML_ABOUT": the close button
// ("btn_close") and id 2 end it with IDCANCEL, id 1 with IDOK.
#pragma once
#include "kit/SHostDialog.h"

namespace SOUI {

class SDlgAbout : public SHostDialog {
public:
    static constexpr const char16_t* kLayout = u"LAYOUT:XML_ABOUT";
    SDlgAbout() : SHostDialog(kLayout) {}
    static const char16_t* GetClassName() { return u"dlgabout"; }
    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

protected:
    BOOL _HandleEvent(EventArgs* evt) override;
};

}  // namespace SOUI
