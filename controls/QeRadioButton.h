// The maker's radio button ("qeradiobtn"): the check button's twin on the
// kit radio button. With "autoCheck" a button-up anywhere, or receiving the
// focus, checks it (the kit then clears the other radio of its group); keys
// are the kit radio button's.
#pragma once
#include "controls/QeTwoStateButton.h"

class QeRadioButton : public QeTwoStateButton<SOUI::SRadioBox> {
    SOUI_CLASS_NAME(QeRadioButton, SOUI::SRadioBox, u"qeradiobtn")
protected:
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
};
