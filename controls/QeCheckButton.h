// The maker's check button ("qecheckbtn"): the kit check box as an image
// button (see QeTwoStateButton). Without "autoCheck" a click or Space only
// fires the command and the owner sets the state; with it, a press released
// inside or Space toggles the state. Every key-down is consumed.
#pragma once
#include "controls/QeTwoStateButton.h"

class QeCheckButton : public QeTwoStateButton<SOUI::SCheckBox> {
    SOUI_CLASS_NAME(QeCheckButton, SOUI::SCheckBox, u"qecheckbtn")
protected:
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

private:
    void ToggleCheck();
};
