// The maker's slider ("qeslider"). Here its class data on the kit slider;
// its own geometry, mouse, wheel, keys and value tip come with the slider's
// own work.
#pragma once
#include "kit/SSliderBar.h"

class QeSlider : public SOUI::SSliderBar {
    SOUI_CLASS_NAME(QeSlider, SOUI::SSliderBar, u"qeslider")
};
