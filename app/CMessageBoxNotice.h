// The pad's notices in the kit's skinned message box: caption and text as
// given (the box translates them), one OK button, no owner window. Without
// the kit's application a notice goes to the log.
#pragma once
#include "app/INotice.h"

class CMessageBoxNotice : public INotice {
public:
    void ShowNotice(std::u16string_view text, std::u16string_view caption) override;
};
