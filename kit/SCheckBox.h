// Check box ("check") and radio button ("radio"): a mark skin beside the
// caption; the checked state shows states 4..7 of the mark skin.
#pragma once
#include "kit/SWindow.h"

namespace SOUI {

class SCheckBox : public SWindow {
    SOUI_CLASS_NAME(SCheckBox, SWindow, u"check")
public:
    SCheckBox();
    bool SetAttribute(const WString& name, const WString& value, bool loading) override;
    CSize GetDesiredSize(int widthHint) override;
    // disabled 3, else pushed 2, else hover 1, else 0; plus 4 when checked.
    int GetStateIndex() const;
    SSkinObjBase* GetMarkSkin() const { return m_pSkin.get(); }

protected:
    int OnCreate(void*) override;
    void OnPaint(SRenderTarget* rt) override;
    BOOL OnEraseBkgnd(SRenderTarget*) override { return TRUE; }
    CRect GetTextRect() const override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    BOOL OnKeyDown(UINT vk, UINT, UINT) override;
    virtual const char16_t* DefaultSkinName() const { return u"_skin.sys.checkbox"; }
    CRect MarkRect() const;

    SAutoRefPtr<SSkinObjBase> m_pSkin;
};

// Shares the check box's drawing, but is not a "check": its tag chain is
// "radio", "window".
class SRadioBox : public SCheckBox {
    SOUI_CLASS_NAME(SRadioBox, SWindow, u"radio")
protected:
    void OnLButtonUp(UINT flags, CPoint pt) override;
    BOOL OnKeyDown(UINT vk, UINT, UINT) override;
    // Checking one radio unchecks the other radios among its siblings.
    void OnStateChanged(DWORD oldState, DWORD newState) override;
    const char16_t* DefaultSkinName() const override { return u"_skin.sys.radio"; }
};

}  // namespace SOUI
