// What the maker's check and radio buttons add to the kit's buttons: a
// tooltip, a caption and a normal text colour for each check state, the
// switches that make them follow the state, and the "autoCheck" choice.
// Both buttons hold one of these and hand it their attributes and state
// changes, so the twins share one rule.
#pragma once
#include "kit/SWindow.h"

class QeTwoStateTexts {
public:
    // A source text and its translation in the owner's context.
    struct TextHolder {
        WString raw;
        WString shown;
        void SetText(const WString& text) { raw = text; }
        const WString& GetText() const { return shown; }
        void Translate(const SOUI::SWindow& owner) { shown = owner.TranslateText(raw); }
    };

    // Takes the attributes of the list ("autoCheck", "multitip", "tip1",
    // "tip2", "multitext", "text1", "text2", "multicolor", "colortext1",
    // "colortext2"; names without regard to case) and applies them to the
    // owner at once. false for any other attribute.
    bool SetAttribute(SOUI::SWindow& owner, const WString& name, const WString& value);
    // Follows a change of the checked bit; hover, press and disable change
    // nothing.
    void OnStateChanged(SOUI::SWindow& owner, DWORD oldState, DWORD newState);
    void OnLanguageChanged(const SOUI::SWindow& owner);

    bool AutoCheck() const { return m_autoCheck != 0; }
    bool MultiTip() const { return m_multiTip; }
    bool MultiText() const { return m_multiText; }
    bool MultiColor() const { return m_multiColor; }

private:
    void ApplyTip(SOUI::SWindow& owner, bool checked);
    void ApplyText(SOUI::SWindow& owner, bool checked);
    void ApplyColor(SOUI::SWindow& owner, bool checked);

    TextHolder m_tip1;
    TextHolder m_tip2;
    TextHolder m_text2;
    TextHolder m_text1;
    bool m_multiTip = false;
    bool m_multiText = false;
    bool m_multiColor = false;
    // Unset colours take the owner's normal text colour when they are first
    // needed, so a button that names neither keeps the colour of its style.
    SOUI::COLORREF m_colorText1 = SOUI::CR_INVALID;
    SOUI::COLORREF m_colorText2 = SOUI::CR_INVALID;
    int m_autoCheck = 0;
};
