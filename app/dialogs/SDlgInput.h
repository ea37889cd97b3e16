// The modal dialog in which the user types one line of text (the name of a
// custom effect). OK checks the text: an empty text (after trimming line
// breaks, spaces and tabs), one longer than the maximum, or one holding a
// forbidden character is refused with a tip bubble at the edit for 2000 ms,
// and the dialog stays open. After IDOK the caller reads Text(), trimmed.
#pragma once
#include "app/dialogs/CInputDialog.h"
#include "kit/SRichEdit.h"

namespace SOUI {

// The dialog's messages: source texts, each with its English in the comment
// right above it (tools/make-translators writes it into the English translator
// document; indented comment lines continue it).
// clang-format off
// Input text cannot be empty
inline constexpr std::u16string_view kTextInputEmpty = u"输入文本不能为空！";
// The two with a field are translated as patterns, then filled in.
// More than %d characters!
inline constexpr std::u16string_view kTextInputTooLong = u"输入的字符个数大于%d！";
// Must not contain the characters “%s”
inline constexpr std::u16string_view kTextInputForbidden = u"不能包含字符“%s”";
// clang-format on

class SDlgInput : public CInputDialog {
public:
    static constexpr UINT kTipMs = 2000;

    // maxLength: UTF-16 units accepted; -1 for no limit.
    SDlgInput(const WString& initialText, int maxLength);
    void SetForbiddenChars(const WString& chars) { m_forbidden = chars; }
    const WString& Text() const { return m_text; }
    const WString& Title() const { return m_title; }

    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

protected:
    void OnOK() override;

private:
    void ShowMessageAtEdit(const WString& text);

    WString m_title = u"修改名称";  // "Modify Name"
    WString m_text;
    WString m_forbidden;
    int m_maxLength = -1;
    SRichEdit* m_edit = nullptr;
    SWindow* m_titleWnd = nullptr;
};

}  // namespace SOUI
