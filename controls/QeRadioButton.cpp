#include "controls/QeRadioButton.h"

QeRadioButton::QeRadioButton()
{
    m_align = SOUI::DT_CENTER;
    m_focusable = true;
    m_focusSkin = nullptr;
}
