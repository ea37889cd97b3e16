// The program's notification-area icon: owned by the main window, made in
// its WM_INITDIALOG handling, removed by its destructor. A press on the icon
// is posted to the owner as message 2125 with the icon id 100 in wParam and
// WM_LBUTTONDOWN or WM_RBUTTONDOWN in lParam.
#pragma once
#include "kit/KitTypes.h"
#include "platform/Text.h"
#include "platform/desktop/TrayIcon.h"

#include <cstdint>
#include <memory>
#include <vector>

class SShellNotifyIcon {
public:
    static constexpr UINT kCallbackMessage = 2125;  // WM_USER + 1101
    static constexpr UINT kIconId = 100;
    // The tip holds at most 127 units (128 with its terminator).
    static constexpr std::size_t kTipCapacity = 128;

    explicit SShellNotifyIcon(platform::TrayBackend& backend = platform::SystemTrayBackend());
    virtual ~SShellNotifyIcon();
    SShellNotifyIcon(const SShellNotifyIcon&) = delete;
    SShellNotifyIcon& operator=(const SShellNotifyIcon&) = delete;

    // Fills the icon: owner, picture (PNG bytes; empty for a generic one) and
    // the tip "KELVARO ZR5". Nothing is shown yet.
    void Create(SOUI::HWND owner, std::vector<std::uint8_t> iconPng);
    // Adds the icon; FALSE before Create or when the desktop has no tray.
    BOOL Show();
    BOOL Hide();
    void SetTip(const WString& tip);
    bool IsCreated() const { return m_created; }
    const WString& GetTip() const { return m_tip; }

private:
    platform::TrayBackend& m_backend;
    std::unique_ptr<platform::TrayIcon> m_icon;
    SOUI::HWND m_owner = nullptr;
    std::vector<std::uint8_t> m_png;
    WString m_tip;
    bool m_created = false;
};
