#include "controls/QeCheckButton.h"

QeCheckButton::QeCheckButton()
{
    m_align = SOUI::DT_CENTER;
    m_focusable = true;
    m_focusSkin = nullptr;
}
