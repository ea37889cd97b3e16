// The maker's radio button ("qeradiobtn"): the check button's twin on the
// kit radio button. With "autoCheck" a button-up anywhere, or receiving the
// focus, checks it (the kit then clears the other radio of its group); keys
// are the kit radio button's.
#pragma once
#include "controls/QeTwoStateTexts.h"
#include "kit/SCheckBox.h"

class QeRadioButton : public SOUI::SRadioBox {
    SOUI_CLASS_NAME(QeRadioButton, SOUI::SRadioBox, u"qeradiobtn")
public:
    QeRadioButton();
    bool SetAttribute(const WString& name, const WString& value, bool loading) override;
    SOUI::CSize GetDesiredSize(int widthHint) override;
    SOUI::CRect GetTextRect() const override { return GetClientRect(); }
    void OnLanguageChanged() override;
    const QeTwoStateTexts& TwoState() const { return m_twoState; }

protected:
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    void OnStateChanged(DWORD oldState, DWORD newState) override;
    void DrawFocus(SOUI::SRenderTarget* rt) override;

private:
    QeTwoStateTexts m_twoState;
};
