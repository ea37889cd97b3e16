// The pad's notices in the kit's skinned message box: caption and text as
// given (the box translates them), one OK button. The box is owned by the
// modal dialog the user works in, else by the window the owner function
// names (the main window), and disables its owner while it shows: a click behind a
// notice cannot repeat what raised it. Without the kit's application a
// notice goes to the log.
#pragma once
#include "app/core/INotice.h"
#include "kit/KitTypes.h"

#include <functional>

class CMessageBoxNotice : public INotice {
public:
    using OwnerFunction = std::function<SOUI::HWND()>;
    explicit CMessageBoxNotice(OwnerFunction owner = {}) : m_owner(std::move(owner)) {}
    void ShowNotice(std::u16string_view text, std::u16string_view caption) override;
    // The box translates its whole text, so the text is translated here
    // before the detail is added; the result is no source text and shows
    // as it is.
    void ShowNoticeWithDetail(std::u16string_view text, std::u16string_view detail, std::u16string_view caption) override;

private:
    SOUI::HWND Owner() const;
    OwnerFunction m_owner;
};
