// The real backend: every host window is a GTK 3 window on X11 (GDK runs on
// X11 even in a Wayland session, since docking, top-most and global hotkeys
// need it). Input becomes posted window messages, painting asks the window
// for its pixels, and the kit's loop drives the GLib main context.
#pragma once
#include "kit/IBackend.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>

namespace SOUI {

class GtkBackend : public IBackend {
public:
    // Opens the display; check IsReady before use.
    GtkBackend();
    ~GtkBackend() override;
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

    // What the X server says of each key press it sent: whether it is the
    // auto-repeat of a key held down (the input extension's repeat flag).
    // Only the server knows: a release that reached no window of ours (the
    // window with the focus went before it came) leaves no trace here, and
    // the next press, however soon, is told as new. Presses are noted when
    // they are read from the connection and looked up when they are
    // dispatched, by key and server time; a handful is kept.
    class ServerRepeats {
    public:
        void Note(unsigned keycode, std::uint32_t time, bool repeat);
        // The server's word on a press; nothing when it said none (core
        // events, synthetic events, no input extension).
        std::optional<bool> IsRepeat(unsigned keycode, std::uint32_t time) const;

    private:
        struct Press {
            unsigned keycode = 0;
            std::uint32_t time = 0;
            bool repeat = false;
            bool used = false;
        };
        std::array<Press, 32> m_presses{};
        size_t m_next = 0;
    };

    // Keys held down, over all windows, for presses the server says nothing
    // of: a press of a key already down is the keyboard's auto-repeat, and
    // reaches the window flagged as a repeat (KF_REPEAT), whichever window
    // the first press went to.
    class HeldKeys {
    public:
        // true when the key was already down.
        bool Press(unsigned keycode) { return !m_down.insert(keycode).second; }
        void Release(unsigned keycode) { m_down.erase(keycode); }

    private:
        std::set<unsigned> m_down;
    };

    // Sees each X event (an XEvent) as it is read from the connection,
    // before GDK turns it into its own: GDK keeps the repeat flag to itself.
    void NoteServerKeyPress(const void* xevent);

    // How a key press reaches a window: KF_REPEAT set for a held key's
    // auto-repeat only.
    struct KeyPresses {
        ServerRepeats server;
        HeldKeys held;
        bool IsRepeat(unsigned keycode, std::uint32_t time);
        void Release(unsigned keycode) { held.Release(keycode); }
    };

private:
    void WatchServerRepeats();

    bool m_ready = false;
    KeyPresses m_keys;
    int m_inputOpcode = -1;  // the X input extension's major opcode
};

}  // namespace SOUI
