// The maker's combo box ("qecombobox"). Here its class data on the kit combo
// box; its list creation and painting come with the combo box's own work.
#pragma once
#include "kit/SImageWnd.h"

class QeComboBox : public SOUI::SComboBox {
    SOUI_CLASS_NAME(QeComboBox, SOUI::SComboBox, u"qecombobox")
};
