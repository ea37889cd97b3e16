// Tray icons for tests: every call is recorded in order, and a test presses
// the icon as the desktop would.
#pragma once
#include "platform/desktop/TrayIcon.h"

#include <string>
#include <vector>

namespace platform {

class SimTrayBackend : public TrayBackend {
public:
    std::unique_ptr<TrayIcon> CreateIcon(Callback callback) override;

    // "create", "add <tip> png=<bytes>", "remove", "tip <tip>", "destroy".
    const std::vector<std::string>& Calls() const { return m_calls; }
    // Whether an icon is in the tray now.
    bool IsShown() const { return m_shown != nullptr; }
    // Presses the icon in the tray; false when none is shown.
    bool Press(TrayButton button);

private:
    friend class SimTrayIcon;
    std::vector<std::string> m_calls;
    class SimTrayIcon* m_shown = nullptr;
};

}  // namespace platform
