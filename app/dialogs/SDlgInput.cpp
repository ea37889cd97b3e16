/*
 * Runs the one-line text input dialog. WM_INITDIALOG fills the title and the edit, and OnOK trims
 * and checks the typed text, then either ends the dialog or shows a tip at the edit.
 */
#include "app/dialogs/SDlgInput.h"

#include "controls/CTipWnd.h"
#include "kit/SApplication.h"
#include "kit/WindowApi.h"

#include <cstdio>

namespace SOUI {

namespace {

// Strips line breaks, spaces and tabs from both ends, so u"  ab \n" becomes u"ab" and an all-blank
// text becomes empty. The length from first to last kept unit is last - first + 1.
WString TrimInput(const WString& text)
{
    const char16_t* blanks = u"\n\r \t";
    const size_t first = text.find_first_not_of(blanks);
    if (first == WString::npos)
        return WString();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The message with its one field filled in: the pattern is what the
// translator knows, so it is translated first.
WString Format(const WString& ctx, std::u16string_view pattern, std::u16string_view field, const WString& value)
{
    WString out = TranslatedText(ctx, WString(pattern));
    // Only the first occurrence of the field is replaced, and a translation without the field
    // comes back unchanged.
    const size_t at = out.find(field);
    if (at != WString::npos)
        out.replace(at, field.size(), value);
    return out;
}

}  // namespace

SDlgInput::SDlgInput(const WString& initialText, int maxLength)
    : CInputDialog(u"LAYOUT:XML_INPUTDLG"), m_text(initialText), m_maxLength(maxLength)
{
}

BOOL SDlgInput::ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT& result)
{
    // Every other message is left unhandled here.
    if (msg != WM_INITDIALOG)
        return FALSE;
    m_titleWnd = FindChildByName(u"txt_title");
    m_edit = FindChildByName2<SRichEdit>(u"txt_input");
    if (m_titleWnd)
        m_titleWnd->SetWindowText(m_title);
    // The native title too, for window lists and automation.
    SetWindowText(m_titleWnd ? m_titleWnd->GetWindowText() : m_title);
    if (m_edit) {
        m_edit->SetWindowText(m_text);
        m_edit->LimitText(m_maxLength);
        m_edit->SetFocus();
        // The range 0 to 65535 selects the whole initial text, so typing replaces it.
        m_edit->SetSel(0, 65535, true);
    }
    result = TRUE;
    return TRUE;
}

void SDlgInput::OnOK()
{
    if (m_edit)
        m_text = m_edit->GetWindowText();
    // The trimmed text is kept even when it is refused below, so Text() never holds the untrimmed
    // input.
    m_text = TrimInput(m_text);
    WString problem;
    // Checked in order: empty, then too long, then forbidden characters; only the first problem
    // found is shown. For example, with a maximum of 10, a 12-unit text gives the too-long pattern
    // with "%d" replaced by "10".
    if (m_text.empty()) {
        problem = WString(kTextInputEmpty);
    } else if (m_maxLength != -1 && m_text.size() > static_cast<size_t>(m_maxLength)) {
        problem = Format(GetTranslatorContext(), kTextInputTooLong, u"%d", IntToWString(m_maxLength));
    } else if (!m_forbidden.empty() && m_text.find_first_of(m_forbidden) != WString::npos) {
        problem = Format(GetTranslatorContext(), kTextInputForbidden, u"%s", m_forbidden);
    }
    if (problem.empty()) {
        EndDialog(IDOK);
        return;
    }
    ShowMessageAtEdit(problem);
    if (m_edit)
        m_edit->SetFocus();
}

void SDlgInput::ShowMessageAtEdit(const WString& text)
{
    CPoint pt;
    if (m_edit) {
        const CRect rc = m_edit->GetWindowRect();
        // The tip's point is 50 pixels right of and 15 below the edit's top-left corner.
        pt = {rc.left + 50, rc.top + 15};
    }
    ClientToScreen(&pt);
    CTipWnd::ShowTip(pt.x, pt.y, text, kTipMs);
}

}  // namespace SOUI
