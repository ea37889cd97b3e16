// The maker's slider ("qeslider"): the kit slider with its own part geometry
// (rail, filled part, thumb, whole track), painting with one state for all
// three pictures, press-to-position, drag, wheel and keys, and a value tip
// (the shared plain tooltip) beside the thumb while it is hovered or dragged
// when "showPercent" is set. Every change fires the slider position event.
#pragma once
#include "kit/SSliderBar.h"

namespace SOUI {
class SSimpleToolTip;
}

class QeSlider : public SOUI::SSliderBar {
    SOUI_CLASS_NAME(QeSlider, SOUI::SSliderBar, u"qeslider")
public:
    // Part codes.
    enum : int { PartRail = 0, PartFilled = 1, PartThumb = 2, PartWhole = 3, PartNone = -1 };

    // The part's rectangle in the host's client coordinates.
    SOUI::CRect GetPartRect(int part) const;
    // Thumb, then filled part, then rail; PartNone when the point is in none
    // (the whole track is never answered). Hides the kit window's HitTest on
    // purpose: this is the slider's own.
    int HitTest(SOUI::CPoint pt) const;
    // Shows the value beside (horizontal: under) the thumb rectangle.
    void ShowValueTip(const SOUI::CRect& thumb);
    void HideValueTip();
    int GetHoveredPart() const { return m_uHtPrev; }
    bool IsDragging() const { return m_bDrag; }
    SOUI::SSimpleToolTip* GetValueTip() const { return m_tip; }

protected:
    void OnDestroy() override;
    void OnPaint(SOUI::SRenderTarget* rt) override;
    BOOL OnKeyDown(UINT vk, UINT, UINT) override;
    void OnMouseMove(UINT flags, SOUI::CPoint pt) override;
    void OnLButtonDown(UINT flags, SOUI::CPoint pt) override;
    void OnLButtonUp(UINT flags, SOUI::CPoint pt) override;
    BOOL OnMouseWheel(UINT flags, short delta, SOUI::CPoint pt) override;
    void OnMouseLeave() override;

private:
    // Sets the value clamped into [min, max], repaints and fires the event.
    void SetValueAndFire(long long v);
    int Clamp(long long v) const;

    SOUI::SSimpleToolTip* m_tip = nullptr;  // one reference while held
};
