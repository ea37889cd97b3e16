/*
 * Keeps what Create sets (owner, PNG and tip) and hands it to a tray icon that Show makes from the
 * backend on its first call and keeps afterwards. Hide removes the icon from the tray but keeps
 * the object, so a later Show adds the same icon again. Presses reach the owner as posted
 * messages.
 */
#include "app/pad/SShellNotifyIcon.h"

#include "kit/WindowApi.h"

namespace {

WString BoundedTip(const WString& tip)
{
    // A 200-unit tip keeps its first 127 units; shorter tips are unchanged.
    return tip.substr(0, SShellNotifyIcon::kTipCapacity - 1);
}

}  // namespace

SShellNotifyIcon::SShellNotifyIcon(platform::TrayBackend& backend) : m_backend(backend) {}

SShellNotifyIcon::~SShellNotifyIcon()
{
    Hide();
}

void SShellNotifyIcon::Create(SOUI::HWND owner, std::vector<std::uint8_t> iconPng)
{
    m_owner = owner;
    m_png = std::move(iconPng);
    m_tip = BoundedTip(u"KELVARO ZR5");
    m_created = true;
}

BOOL SShellNotifyIcon::Show()
{
    if (!m_created)
        return FALSE;
    if (!m_icon) {
        // Presses come on the UI loop's thread; posting keeps the owner's
        // handling out of the tray's own signal.
        const SOUI::HWND owner = m_owner;
        // The owner handle is copied into the callback when the icon is made, so a later Create
        // does not redirect presses from this icon.
        m_icon = m_backend.CreateIcon([owner](platform::TrayButton button) {
            const LPARAM mouse = button == platform::TrayButton::Left ? SOUI::WM_LBUTTONDOWN : SOUI::WM_RBUTTONDOWN;
            SOUI::PostMessage(owner, kCallbackMessage, kIconId, mouse);
        });
    }
    return m_icon && m_icon->Add({m_tip, m_png}) ? TRUE : FALSE;
}

BOOL SShellNotifyIcon::Hide()
{
    // Before the first Show there is nothing to remove, so FALSE is returned.
    if (!m_icon)
        return FALSE;
    m_icon->Remove();
    return TRUE;
}

void SShellNotifyIcon::SetTip(const WString& tip)
{
    m_tip = BoundedTip(tip);
    // Without an icon the tip is only stored and takes effect at the next Show.
    if (m_icon)
        m_icon->SetTip(m_tip);
}
