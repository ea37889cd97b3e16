/*
 * Takes a check or radio button's two-state attributes, stores a tooltip, caption and colour for
 * each check state, and pushes the one that matches the owner's current check state whenever its
 * switch is turned on or that value is set. A later flip of the checked bit re-applies every
 * switched-on kind, and a language change refreshes the translations held beside each source text.
 * Captions and tooltips reach the window as source text; colours go in as the normal text colour.
 */
#include "controls/QeTwoStateTexts.h"

#include "kit/SApplication.h"
#include "kit/StringUtil.h"

using namespace SOUI;

namespace {

// Looks the value up in the application's string table; with no application it is used as written.
WString NamedString(const WString& value)
{
    SApplication* app = SApplication::getSingletonPtr();
    return app ? app->GetUiDef().Strings().Get(value) : value;
}

// Looks the value up in the application's colour table; with no application it is parsed as a
// colour literal.
COLORREF NamedColor(const WString& value)
{
    SApplication* app = SApplication::getSingletonPtr();
    return app ? app->GetUiDef().Colors().Get(value) : ParseColorLiteral(value);
}

// Only the exact text "0" clears a flag ("false" sets it).
bool FlagValue(const WString& value)
{
    return value != u"0";
}

}  // namespace

bool QeTwoStateTexts::SetAttribute(SWindow& owner, const WString& rawName, const WString& value)
{
    // Lowercasing lets "autoCheck", "AUTOCHECK" and "autocheck" all match the same branch.
    const WString name = ToLower(rawName);
    // Read once: the second member of each pair is live only while checked, the first only while
    // unchecked.
    const bool checked = owner.IsChecked();
    if (name == u"autocheck") {
        int v = 0;
        // A value that does not parse sets autoCheck to 0 rather than keeping an earlier setting.
        m_autoCheck = ParseInt(value, v) ? v : 0;
    } else if (name == u"multitip") {
        m_multiTip = FlagValue(value);
        // Turning a switch on applies the current state's member at once; turning it off leaves
        // whatever was last applied in place.
        if (m_multiTip)
            ApplyTip(owner, checked);
    } else if (name == u"tip1" || name == u"tip2") {
        const bool second = name == u"tip2";
        (second ? m_tip2 : m_tip1).SetText(NamedString(value));
        (second ? m_tip2 : m_tip1).Translate(owner);
        // For example, setting tip2 on an unchecked button only stores it; it reaches the window
        // when the button is next checked.
        if (m_multiTip && checked == second)
            ApplyTip(owner, checked);
    } else if (name == u"multitext") {
        m_multiText = FlagValue(value);
        if (m_multiText)
            ApplyText(owner, checked);
    } else if (name == u"text1" || name == u"text2") {
        const bool second = name == u"text2";
        (second ? m_text2 : m_text1).SetText(NamedString(value));
        (second ? m_text2 : m_text1).Translate(owner);
        if (m_multiText && checked == second)
            ApplyText(owner, checked);
    } else if (name == u"multicolor") {
        m_multiColor = FlagValue(value);
        if (m_multiColor)
            ApplyColor(owner, checked);
    } else if (name == u"colortext1" || name == u"colortext2") {
        const bool second = name == u"colortext2";
        (second ? m_colorText2 : m_colorText1) = NamedColor(value);
        if (m_multiColor && checked == second)
            ApplyColor(owner, checked);
    } else {
        return false;
    }
    return true;
}

void QeTwoStateTexts::OnStateChanged(SWindow& owner, DWORD oldState, DWORD newState)
{
    // Only a flip of the checked bit acts; hover or press change other bits with the check bit the
    // same, so was equals now and nothing is applied.
    const bool was = (oldState & WndState_Check) != 0;
    const bool now = (newState & WndState_Check) != 0;
    if (was == now)
        return;
    if (m_multiTip)
        ApplyTip(owner, now);
    if (m_multiText)
        ApplyText(owner, now);
    if (m_multiColor)
        ApplyColor(owner, now);
}

void QeTwoStateTexts::OnLanguageChanged(const SWindow& owner)
{
    m_tip1.Translate(owner);
    m_tip2.Translate(owner);
    m_text1.Translate(owner);
    m_text2.Translate(owner);
}

void QeTwoStateTexts::ApplyTip(SWindow& owner, bool checked)
{
    // The window keeps the source text and shows its translation.
    owner.SetToolTipText((checked ? m_tip2 : m_tip1).raw);
}

void QeTwoStateTexts::ApplyText(SWindow& owner, bool checked)
{
    owner.SetWindowText((checked ? m_text2 : m_text1).raw);
}

void QeTwoStateTexts::ApplyColor(SWindow& owner, bool checked)
{
    // Index 0 is the normal state's colour. With colortext2 set and colortext1 unset, the first
    // apply copies the current colour into colortext1, so unchecking later restores it.
    const COLORREF current = owner.GetTextColor(0);
    if (m_colorText1 == CR_INVALID)
        m_colorText1 = current;
    if (m_colorText2 == CR_INVALID)
        m_colorText2 = current;
    owner.SetTextColor(0, checked ? m_colorText2 : m_colorText1);
}
