// The maker's radio button ("qeradiobtn"): class data and construction
// defaults on the kit radio button, like the check button.
#pragma once
#include "kit/SCheckBox.h"

class QeRadioButton : public SOUI::SRadioBox {
    SOUI_CLASS_NAME(QeRadioButton, SOUI::SRadioBox, u"qeradiobtn")
public:
    QeRadioButton();
};
