// A native window: its handle, its peer in the backend, and the route of its
// messages (the message map first, then the default processing).
//
// Destroying a window from inside one of its own messages is safe: the
// handle dies at once (IsWindow is false), and the final message (which may
// delete the object) is deferred until the outermost message returns.
#pragma once
#include "kit/IBackend.h"
#include "kit/KitTypes.h"
#include "kit/Messages.h"

#include <memory>
#include <string>

namespace SOUI {

struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x, y, cx, cy;
    UINT flags;
};

class CSimpleWnd {
public:
    CSimpleWnd() = default;
    virtual ~CSimpleWnd();
    CSimpleWnd(const CSimpleWnd&) = delete;
    CSimpleWnd& operator=(const CSimpleWnd&) = delete;

    // Creates the native window; nullptr on failure. A position and size of
    // zero let the subclass decide (see OnCreatePeerRect).
    HWND CreateNative(const std::u16string& title, DWORD style, DWORD exStyle, int x, int y, int cx, int cy,
                      HWND parent);
    BOOL DestroyWindow();
    HWND GetHwnd() const { return m_hWnd; }
    bool IsWindow() const { return m_hWnd != nullptr; }

    // Runs the message through WindowProc on the calling (UI) thread.
    LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0);
    BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0);

    BOOL ShowWindow(int cmd);
    bool IsWindowVisible() const { return m_visible; }
    BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags);
    BOOL MoveWindow(int x, int y, int cx, int cy)
    {
        return SetWindowPos(nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    CRect GetWindowRect() const { return m_rect; }  // screen
    CRect GetClientRect() const { return {0, 0, m_rect.Width(), m_rect.Height()}; }
    void ClientToScreen(CPoint* pt) const
    {
        pt->x += m_rect.left;
        pt->y += m_rect.top;
    }
    void ScreenToClient(CPoint* pt) const
    {
        pt->x -= m_rect.left;
        pt->y -= m_rect.top;
    }
    bool IsTopMost() const { return m_topMost; }
    // A disabled window takes no mouse or keyboard input (a modal window
    // disables its owner while it runs). Returns TRUE when the window was
    // disabled before the call.
    BOOL EnableWindow(BOOL enable);
    bool IsWindowEnabled() const { return !m_disabled; }
    void SetWindowText(const std::u16string& text);
    std::u16string GetWindowText() const { return m_title; }
    UINT_PTR SetTimer(UINT_PTR id, UINT ms);
    BOOL KillTimer(UINT_PTR id);
    DWORD GetStyle() const { return m_style; }
    DWORD GetExStyle() const { return m_exStyle; }
    HWND GetParent() const { return m_parent; }
    INativePeer* Peer() const { return m_peer.get(); }
    // The text the input method is composing in this window (its pre-edit,
    // shown by the focused control at its caret until committed as
    // WM_CHAR) and the cursor in it, in UTF-16 units; empty when none. The
    // backend sets it, then posts WM_IME_COMPOSITION.
    void SetComposition(std::u16string text, int cursor);
    const std::u16string& GetCompositionText() const { return m_composition; }
    int GetCompositionCursor() const { return m_compositionCursor; }
    // The window is at (x, y) on the screen though the kit did not put it
    // there (the window manager placed or moved it): the rectangle follows
    // and WM_MOVE is sent; the native window is left where it is.
    void OnNativeMoved(int x, int y);
    // See INativePeer::GrabInput.
    bool GrabInput() { return m_peer && m_peer->GrabInput(); }
    void ReleaseInput()
    {
        if (m_peer)
            m_peer->ReleaseInput();
    }

    // The route every message takes.
    virtual LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp);
    // The message map: TRUE when it handled the message (result in lResult).
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& lResult);
    // Paints the window's pixels into cr (the backend's expose).
    virtual void PaintTo(cairo_t*) {}

protected:
    // Default processing of a message no map handled. WM_SYSCOMMAND with
    // SC_CLOSE (the window manager's Close) closes an enabled window
    // through WM_CLOSE; on a disabled one it brings the modal window that
    // holds the input forward and does nothing else.
    virtual LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp);
    void BringInputWindowForward();
    // After WM_NCDESTROY, once no message of the window is running.
    virtual void OnFinalMessage(HWND) {}
    // A pop-up menu's window (see PeerParams::menu), decided at creation.
    virtual bool IsMenuWindow() const { return false; }
    // The window tells its peer when its opaque part may change (see
    // PeerParams::outlineNotices), decided at creation.
    virtual bool NotifiesOutlineChanges() const { return false; }

    HWND m_hWnd = nullptr;
    HWND m_parent = nullptr;
    std::unique_ptr<INativePeer> m_peer;
    CRect m_rect;
    std::u16string m_title;
    DWORD m_style = 0;
    DWORD m_exStyle = 0;
    bool m_visible = false;
    bool m_topMost = false;
    bool m_disabled = false;
    std::u16string m_composition;
    int m_compositionCursor = 0;

private:
    int m_dispatchDepth = 0;
    bool m_finalPending = false;
    HWND m_finalHwnd = nullptr;
};

}  // namespace SOUI
