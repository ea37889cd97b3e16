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
    // Through the kit's translator; as it is without the kit's application.
    std::u16string Translate(std::u16string_view text) const override;

private:
    SOUI::HWND Owner() const;
    OwnerFunction m_owner;
};
