// What a windowing backend gives the kit: a native peer per host window,
// the clock, waiting for work and waking the UI thread, and screen facts.
// The gtk/ backend is real X11 windows; headless/ renders into memory.
#pragma once
#include "kit/KitTypes.h"

#include <cairo.h>
#include <cstdint>
#include <memory>
#include <string>

namespace SOUI {

class CSimpleWnd;

class INativePeer;

struct PeerParams {
    DWORD style = 0;
    DWORD exStyle = 0;
    CRect rect;  // screen rectangle
    bool popup = false;
    // A pop-up menu: placed and shown by the program alone (no window
    // manager moves, decorates or focuses it), able to hold the input.
    bool menu = false;
    // The parent's peer (of this backend), when the window has one: the
    // window stays above it and the window manager treats it as its dialog,
    // giving it the focus.
    INativePeer* owner = nullptr;
    // The owner calls INativePeer::OutlineChanged whenever which of its
    // pixels are opaque may change, other than by a change of size.
    bool outlineNotices = false;
};

// The native side of one window. Input arrives at the owner as posted
// messages; painting asks the owner for its pixels (CSimpleWnd::PaintTo).
class INativePeer {
public:
    virtual ~INativePeer() = default;
    virtual void SetRect(const CRect& screen) = 0;
    virtual void Show(bool show, bool activate) = 0;
    virtual void SetTitle(const std::u16string& title) = 0;
    virtual void SetTopMost(bool on) = 0;
    virtual void SetOpacity(BYTE alpha) = 0;
    // A modal dialog over its owner (PeerParams::owner): the window manager
    // sends a click on the owner's frame, and the focus, to it instead.
    virtual void SetModal(bool on) { (void)on; }
    virtual void Invalidate() = 0;
    // Which of the window's pixels are opaque may have changed (its skins,
    // layout or attributes did). A backend that cuts a window to its opaque
    // part on a screen without transparency takes that part again at the
    // next paint. For an owner that makes this call (PeerParams::
    // outlineNotices) it is taken only then, on the first paint and when the
    // size changes; for any other owner, at every paint.
    virtual void OutlineChanged() {}
    // Where the text caret is (client rectangle), so the input method puts
    // its candidate window beside it.
    virtual void SetInputCaret(const CRect& caret) { (void)caret; }
    // A shown menu takes every pointer and key event of the desktop until
    // ReleaseInput, wherever the pointer is or whichever window has the focus:
    // a press outside it arrives here at a point outside its rectangle, and
    // losing the hold (another program takes it) arrives as WM_CLOSE. False
    // when the backend cannot hold the input or the desktop refused; the
    // menu then depends on its activation, as other windows do.
    virtual bool GrabInput() { return false; }
    virtual void ReleaseInput() {}
};

class IBackend {
public:
    virtual ~IBackend() = default;
    virtual std::unique_ptr<INativePeer> CreatePeer(CSimpleWnd* owner, const PeerParams& params) = 0;
    // Milliseconds, 32-bit wrapping.
    virtual std::uint32_t Now() = 0;
    // Blocks the UI thread until Wake, native input, or the time-out
    // (0xFFFFFFFF: none). May process native events.
    virtual void WaitForWork(std::uint32_t timeoutMs) = 0;
    // Any thread.
    virtual void Wake() = 0;
    // The primary monitor's work area.
    virtual CRect GetWorkArea() = 0;
    // The work area of the monitor showing the point (the nearest one when
    // none does); a backend with one monitor answers GetWorkArea.
    virtual CRect GetWorkAreaAt(CPoint pt)
    {
        (void)pt;
        return GetWorkArea();
    }
    virtual CPoint GetCursorPos() = 0;
    // The desktop's clipboard text; a backend without one keeps it here.
    virtual void SetClipboardText(const std::u16string& text) { m_clipboard = text; }
    virtual std::u16string GetClipboardText() { return m_clipboard; }

private:
    std::u16string m_clipboard;
};

}  // namespace SOUI
