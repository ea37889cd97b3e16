// User-facing notices of the pad: a message box with no owner window, one OK
// button, that returns when the user closes it. The window kit implements it
// with its skinned message box; texts are the program's Chinese source texts,
// which the kit's translator shows in the current language.
#pragma once
#include <string_view>

inline constexpr std::u16string_view kNoticeCaption = u"提示";  // "Prompt"

class INotice {
public:
    virtual ~INotice() = default;
    virtual void ShowNotice(std::u16string_view text, std::u16string_view caption) = 0;
};
