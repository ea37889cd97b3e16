// What the text and hotkey input dialogs share: the kit's modal dialog with
// one command table. A command from "btnOK" runs the dialog's own OK step;
// "btnCancel" and "btn_close" end it with IDCANCEL; any other control with id
// 1 ends it with IDOK without that step, with id 2 with IDCANCEL. Names are
// compared exactly; a command that matches stops bubbling.
#pragma once
#include "kit/SHostDialog.h"

namespace SOUI {

class CInputDialog : public SHostDialog {
public:
    using SHostDialog::SHostDialog;

protected:
    // The OK button's step: check, then EndDialog (or stay open).
    virtual void OnOK() = 0;
    BOOL _HandleEvent(EventArgs* evt) override;
};

}  // namespace SOUI
