// Progress bar ("progress"): a background skin and a position skin over the
// filled share, optionally a percentage text.
#pragma once
#include "kit/SWindow.h"

namespace SOUI {

class SProgress : public SWindow {
    SOUI_CLASS_NAME(SProgress, SWindow, u"progress")
public:
    // Clamps into the range and repaints.
    bool SetValue(int value);
    int GetValue() const { return m_nValue; }
    void SetRange(int minValue, int maxValue);
    void GetRange(int* minValue, int* maxValue) const;
    bool IsVertical() const { return m_bVertical; }
    bool SetAttribute(const WString& name, const WString& value, bool loading) override;
    CSize GetDesiredSize(int widthHint) override;

protected:
    // Supplies the kit's default skins for those not given; fails (-1) when
    // one is still missing.
    int OnCreate(void*) override;
    BOOL OnEraseBkgnd(SRenderTarget*) override { return TRUE; }
    void OnPaint(SRenderTarget* rt) override;

    int m_nMinValue = 0;
    int m_nMaxValue = 100;
    int m_nValue = 0;
    bool m_bShowPercent = false;
    bool m_bVertical = false;
    SAutoRefPtr<SSkinObjBase> m_pSkinBg;
    SAutoRefPtr<SSkinObjBase> m_pSkinPos;
};

}  // namespace SOUI
