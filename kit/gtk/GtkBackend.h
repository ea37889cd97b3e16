// The real backend: every host window is a GTK 3 window on X11 (GDK runs on
// X11 even in a Wayland session, since docking, top-most and global hotkeys
// need it). Input becomes posted window messages, painting asks the window
// for its pixels, and the kit's loop drives the GLib main context.
#pragma once
#include "kit/IBackend.h"

namespace SOUI {

class GtkBackend : public IBackend {
public:
    // Opens the display; check IsReady before use.
    GtkBackend();
    bool IsReady() const { return m_ready; }

    std::unique_ptr<INativePeer> CreatePeer(CSimpleWnd* owner, const PeerParams& params) override;
    std::uint32_t Now() override;
    void WaitForWork(std::uint32_t timeoutMs) override;
    void Wake() override;
    CRect GetWorkArea() override;
    CPoint GetCursorPos() override;
    // The desktop's CLIPBOARD selection.
    void SetClipboardText(const std::u16string& text) override;
    std::u16string GetClipboardText() override;

    // Virtual-key code of a GDK key value (0 when it has none).
    static UINT KeyvalToVk(unsigned keyval);

private:
    bool m_ready = false;
};

}  // namespace SOUI
