// The pad's notices in the kit's skinned message box: caption and text as
// given (the box translates them), one OK button, owned by the main window
// while it exists. Without the kit's application a notice goes to the log.
#pragma once
#include "app/INotice.h"

class CMoodApp;

class CMessageBoxNotice : public INotice {
public:
    explicit CMessageBoxNotice(CMoodApp& app) : m_app(app) {}
    void ShowNotice(std::u16string_view text, std::u16string_view caption) override;

private:
    CMoodApp& m_app;
};
