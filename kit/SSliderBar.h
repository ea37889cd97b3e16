// Slider ("sliderbar"): a progress bar with a thumb that the mouse drags or
// that jumps to a click; fires the slider position event on every change.
#pragma once
#include "kit/SProgress.h"

namespace SOUI {

class SSliderBar : public SProgress {
    SOUI_CLASS_NAME(SSliderBar, SProgress, u"sliderbar")
public:
    enum : int { SC_RAIL = 0, SC_SELECT = 1, SC_THUMB = 2, SC_RAILBACK = 3, SC_NONE = -1 };
    bool SetAttribute(const WString& name, const WString& value, bool loading) override;
    bool IsThumbInRail() const { return m_bThumbInRail; }

protected:
    int OnCreate(void*) override;
    void OnPaint(SRenderTarget* rt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnMouseLeave() override;
    void FirePos();
    CRect ThumbRect() const;
    int ValueFromPoint(CPoint pt) const;

    SAutoRefPtr<SSkinObjBase> m_pSkinThumb;
    bool m_bThumbInRail = false;
    bool m_bDrag = false;
    CPoint m_ptDrag;
    int m_nDragValue = 0;
    int m_uHtPrev = SC_NONE;
};

}  // namespace SOUI
