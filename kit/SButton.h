// Push buttons: "button" draws its skin by state (with a hover fade when
// "animate" is set) and its caption; "imgbtn" is the image button.
#pragma once
#include "kit/SWindow.h"

namespace SOUI {

class SButton : public SWindow, public ITimelineHandler {
    SOUI_CLASS_NAME(SButton, SWindow, u"button")
public:
    SButton();
    // The hover-fade value: 0..255 while a fade runs, exactly 255 otherwise.
    BYTE GetFadeAlpha() const { return m_byAlphaAni; }
    bool IsAnimate() const { return m_bAnimate; }
    bool SetAttribute(const WString& name, const WString& value, bool loading) override;
    void OnNextFrame() override;

protected:
    void OnPaint(SRenderTarget* rt) override;
    BOOL OnEraseBkgnd(SRenderTarget* rt) override;
    BOOL OnKeyDown(UINT vk, UINT, UINT) override;
    void OnStateChanged(DWORD oldState, DWORD newState) override;
    void OnDestroy() override;
    void StopFade();

    bool m_bAnimate = false;
    BYTE m_byAlphaAni = 255;
    bool m_fading = false;
};

class SImageButton : public SButton {
    SOUI_CLASS_NAME(SImageButton, SButton, u"imgbtn")
};

}  // namespace SOUI
