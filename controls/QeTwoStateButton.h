// What the maker's check and radio buttons share on top of their kit
// button: construction defaults (caption centred, focusable, no focus
// skin), the two-state texts, the mark skin stretched over the whole
// control in the kit check box's state index (0..3, plus 4 when checked)
// under the caption, its size as the desired size, and the focus skin.
#pragma once
#include "controls/QeTwoStateTexts.h"
#include "kit/SCheckBox.h"

template <class KitButton>
class QeTwoStateButton : public KitButton {
public:
    QeTwoStateButton()
    {
        this->m_align = SOUI::DT_CENTER;
        this->m_focusable = true;
        this->m_focusSkin = nullptr;
    }

    bool SetAttribute(const WString& name, const WString& value, bool loading) override
    {
        if (!m_twoState.SetAttribute(*this, name, value))
            return KitButton::SetAttribute(name, value, loading);
        if (!loading)
            this->Invalidate();
        return true;
    }
    // The mark skin's size when it has one in both directions.
    SOUI::CSize GetDesiredSize(int widthHint) override
    {
        const SOUI::CSize s = this->m_pSkin ? this->m_pSkin->GetSkinSize() : SOUI::CSize{};
        return s.cx != 0 && s.cy != 0 ? s : SOUI::SWindow::GetDesiredSize(widthHint);
    }
    // The caption lies over the whole control.
    SOUI::CRect GetTextRect() const override { return this->GetClientRect(); }
    void OnLanguageChanged() override
    {
        m_twoState.OnLanguageChanged(*this);
        KitButton::OnLanguageChanged();
    }
    const QeTwoStateTexts& TwoState() const { return m_twoState; }

protected:
    void OnStateChanged(DWORD oldState, DWORD newState) override
    {
        m_twoState.OnStateChanged(*this, oldState, newState);
        KitButton::OnStateChanged(oldState, newState);
    }
    void DrawFocus(SOUI::SRenderTarget* rt) override
    {
        if (this->m_focusSkin)
            this->m_focusSkin->DrawByIndex(rt, this->GetClientRect(), 0);
        else
            SOUI::SWindow::DrawFocus(rt);
    }
    void PaintButton(SOUI::SRenderTarget* rt)
    {
        // A layout that names a missing skin gets the caption alone.
        if (this->m_pSkin)
            this->m_pSkin->DrawByIndex(rt, this->GetClientRect(), this->GetStateIndex());
        SOUI::SWindow::OnPaint(rt);
    }

    QeTwoStateTexts m_twoState;
};
