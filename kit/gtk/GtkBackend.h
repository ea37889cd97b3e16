// The real backend: every host window is a GTK 3 window on X11 (GDK runs on
// X11 even in a Wayland session, since docking, top-most and global hotkeys
// need it). Input becomes posted window messages, painting asks the window
// for its pixels, and the kit's loop drives the GLib main context.
#pragma once
#include "kit/IBackend.h"

#include <cstdint>
#include <map>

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
    // repeat (KF_REPEAT), whichever window the first press went to. A
    // release can go unseen (the window that had the focus went away before
    // it came), so a press counts as a repeat only while the key's last
    // press is recent enough for the auto-repeat to follow it: within the
    // repeat delay plus an interval and some slack. A later press is the
    // user pressing the key again.
    class HeldKeys {
    public:
        // The keyboard's auto-repeat delay and interval (ms).
        explicit HeldKeys(std::uint32_t repeatDelayMs = 660, std::uint32_t repeatIntervalMs = 40)
            : m_repeatWindowMs(repeatDelayMs + repeatIntervalMs + kSlackMs)
        {
        }
        void SetRepeat(std::uint32_t delayMs, std::uint32_t intervalMs) { m_repeatWindowMs = delayMs + intervalMs + kSlackMs; }
        // true when the press is the auto-repeat of a key already down;
        // time is the event's (ms, wrapping).
        bool Press(unsigned keycode, std::uint32_t time)
        {
            auto [it, added] = m_down.try_emplace(keycode, time);
            const bool repeat = !added && time - it->second <= m_repeatWindowMs;
            it->second = time;
            return repeat;
        }
        void Release(unsigned keycode) { m_down.erase(keycode); }

    private:
        static constexpr std::uint32_t kSlackMs = 150;
        std::uint32_t m_repeatWindowMs;
        std::map<unsigned, std::uint32_t> m_down;  // key -> its last press
    };

private:
    bool m_ready = false;
    HeldKeys m_heldKeys;
};

}  // namespace SOUI
