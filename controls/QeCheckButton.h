// The maker's check button ("qecheckbtn"). Here its class data and the
// construction defaults (caption centred, focusable, no focus skin) on the
// kit check box; the two-state texts come with its own work.
#pragma once
#include "kit/SCheckBox.h"

class QeCheckButton : public SOUI::SCheckBox {
    SOUI_CLASS_NAME(QeCheckButton, SOUI::SCheckBox, u"qecheckbtn")
public:
    QeCheckButton();
};
