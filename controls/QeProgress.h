// The maker's progress bar: the kit's progress bar drawing only its two
// skins, never a percentage text.
#pragma once
#include "kit/SProgress.h"

class QeProgress : public SOUI::SProgress {
    SOUI_CLASS_NAME(QeProgress, SOUI::SProgress, u"qeprogress")
protected:
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    void Paint(SOUI::SRenderTarget* rt);
};
