// The maker's check button ("qecheckbtn"): the kit check box as an image
// button. The mark skin covers the whole control with the caption centred
// on it; tooltip, caption and normal text colour can follow the check state
// (see QeTwoStateTexts). Without "autoCheck" a click or Space only fires the
// command and the owner sets the state. Every key-down is consumed.
#pragma once
#include "controls/QeTwoStateTexts.h"
#include "kit/SCheckBox.h"

class QeCheckButton : public SOUI::SCheckBox {
    SOUI_CLASS_NAME(QeCheckButton, SOUI::SCheckBox, u"qecheckbtn")
public:
    QeCheckButton();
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
    void ToggleCheck();
    QeTwoStateTexts m_twoState;
};
