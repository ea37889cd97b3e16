// User-facing notices of the pad: a message box with no owner window, one OK
// button, that returns when the user closes it. The window kit implements it
// with its skinned message box; texts are the program's Chinese source texts,
// which the kit's translator shows in the current language.
#pragma once
#include <string>
#include <string_view>

inline constexpr std::u16string_view kNoticeCaption = u"提示";  // "Prompt"

class INotice {
public:
    virtual ~INotice() = default;
    virtual void ShowNotice(std::u16string_view text, std::u16string_view caption) = 0;
    // One of the program's source texts in the current language.
    virtual std::u16string Translate(std::u16string_view text) const = 0;
    // A notice with a detail that is no text of the program (a file's path):
    // the text is shown translated, the detail as it is on a line of its own.
    // (The translated whole is no source text, so the box shows it as it is.)
    void ShowNoticeWithDetail(std::u16string_view text, std::u16string_view detail, std::u16string_view caption)
    {
        std::u16string whole = Translate(text);
        whole += u'\n';
        whole += detail;
        ShowNotice(whole, caption);
    }
};
