// The real backend: every host window is a GTK 3 window on X11 (GDK runs on
// X11 even in a Wayland session, since docking, top-most and global hotkeys
// need it). Input becomes posted window messages, painting asks the window
// for its pixels, and the kit's loop drives the GLib main context.
#pragma once
#include <set>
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
    CRect GetWorkAreaAt(CPoint pt) override;
    CPoint GetCursorPos() override;
    // The desktop's CLIPBOARD selection.
    void SetClipboardText(const std::u16string& text) override;
    std::u16string GetClipboardText() override;

    // Virtual-key code of a GDK key value (0 when it has none).
    static UINT KeyvalToVk(unsigned keyval);

    // Keys held down, over all windows: a press of a key already down is
    // the keyboard's auto-repeat, and reaches the window flagged as a
    // repeat (KF_REPEAT), whichever window the first press went to.
    class HeldKeys {
    public:
        // true when the key was already down.
        bool Press(unsigned keycode) { return !m_down.insert(keycode).second; }
        void Release(unsigned keycode) { m_down.erase(keycode); }

    private:
        std::set<unsigned> m_down;
    };

private:
    bool m_ready = false;
    HeldKeys m_heldKeys;
};

}  // namespace SOUI
