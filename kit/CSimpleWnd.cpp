/*
 * Implements the native window: creation registers a handle with the application and asks the
 * backend for a peer, and every message goes through WindowProc, which drops user input to a
 * disabled window, then tries the message map, then the default processing. m_dispatchDepth counts
 * running SendMessage calls so that DestroyWindow can clear the handle at once but hold
 * OnFinalMessage until the outermost message returns.
 */
#include "kit/CSimpleWnd.h"

#include "kit/SApplication.h"
#include "kit/WindowApi.h"

#include <algorithm>

namespace SOUI {

CSimpleWnd::~CSimpleWnd()
{
    // Without WM_DESTROY, timers are killed and the handle unregistered so nothing can reach the
    // freed object.
    if (m_hWnd) {
        // Destroyed without DestroyWindow: tear the native side down quietly.
        SApplication* app = SApplication::getSingletonPtr();
        if (app) {
            app->GetMsgLoop().KillTimers(m_hWnd);
            app->UnregisterHwnd(m_hWnd);
        }
        m_hWnd = nullptr;
    }
}

HWND CSimpleWnd::CreateNative(const std::u16string& title, DWORD style, DWORD exStyle, int x, int y, int cx, int cy,
                              HWND parent)
{
    SApplication* app = SApplication::getSingletonPtr();
    // A second create on a live window fails.
    if (!app || m_hWnd)
        return nullptr;
    m_title = title;
    m_style = style;
    m_exStyle = exStyle;
    m_parent = parent;
    m_rect = {x, y, x + cx, y + cy};
    m_topMost = (exStyle & WS_EX_TOPMOST) != 0;
    // The handle exists before the peer and is unregistered again if the backend returns no peer.
    m_hWnd = app->RegisterHwnd(this);
    CSimpleWnd* parentWnd = parent ? FromHandle(parent) : nullptr;
    PeerParams params{style,
                      exStyle,
                      m_rect,
                      (style & WS_POPUP) != 0,
                      IsMenuWindow(),
                      parentWnd ? parentWnd->Peer() : nullptr,
                      NotifiesOutlineChanges()};
    m_peer = app->GetBackend().CreatePeer(this, params);
    if (!m_peer) {
        app->UnregisterHwnd(m_hWnd);
        m_hWnd = nullptr;
        return nullptr;
    }
    m_peer->SetTitle(title);
    if (m_topMost)
        m_peer->SetTopMost(true);
    // A WM_CREATE handler returning -1 aborts creation: the window is destroyed and nullptr
    // returned.
    if (SendMessage(WM_CREATE, 0, 0) == -1) {
        DestroyWindow();
        return nullptr;
    }
    if (style & WS_VISIBLE)
        ShowWindow(SW_SHOW);
    return m_hWnd;
}

BOOL CSimpleWnd::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    // Kept because m_hWnd is cleared before the final message needs it.
    HWND hwnd = m_hWnd;
    // Sent first, while the handle and peer are still valid for the handlers.
    SendMessage(WM_DESTROY, 0, 0);
    if (SApplication* app = SApplication::getSingletonPtr()) {
        app->GetMsgLoop().KillTimers(hwnd);
        app->UnregisterHwnd(hwnd);
    }
    m_peer.reset();
    m_visible = false;
    // Counted as a dispatch, so a message sent from the WM_NCDESTROY handler cannot run the final
    // message while that handler runs.
    ++m_dispatchDepth;
    WindowProc(WM_NCDESTROY, 0, 0);
    --m_dispatchDepth;
    m_hWnd = nullptr;
    // For example, DestroyWindow inside a WM_CLOSE handler finds depth 1 here, so the final
    // message waits until that SendMessage returns to depth 0.
    if (m_dispatchDepth > 0) {
        m_finalPending = true;
        m_finalHwnd = hwnd;
        return TRUE;
    }
    OnFinalMessage(hwnd);  // may delete this
    return TRUE;
}

LRESULT CSimpleWnd::SendMessage(UINT msg, WPARAM wp, LPARAM lp)
{
    ++m_dispatchDepth;
    LRESULT r = WindowProc(msg, wp, lp);
    if (--m_dispatchDepth == 0 && m_finalPending) {
        m_finalPending = false;
        OnFinalMessage(m_finalHwnd);  // may delete this: nothing after it
    }
    return r;
}

BOOL CSimpleWnd::PostMessage(UINT msg, WPARAM wp, LPARAM lp)
{
    return ::SOUI::PostMessage(m_hWnd, msg, wp, lp);
}

namespace {

// Input a disabled window never sees.
bool IsUserInput(UINT msg)
{
    switch (msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHOVER:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_IME_COMPOSITION:
        return true;
    default:
        return false;
    }
}

}  // namespace

BOOL CSimpleWnd::EnableWindow(BOOL enable)
{
    const BOOL wasDisabled = m_disabled ? TRUE : FALSE;
    m_disabled = !enable;
    return wasDisabled;
}

LRESULT CSimpleWnd::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // Filtered input returns 0 without reaching the map.
    if (m_disabled && IsUserInput(msg))
        return 0;
    LRESULT result = 0;
    if (ProcessWindowMessage(m_hWnd, msg, wp, lp, result))
        return result;
    return DefWindowProc(msg, wp, lp);
}

BOOL CSimpleWnd::ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&)
{
    return FALSE;
}

LRESULT CSimpleWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM)
{
    // The low four bits of a system command value are masked off before comparing with SC_CLOSE.
    if (msg == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_CLOSE) {
        // The window manager's or the taskbar's Close. A window a modal
        // window disabled does not close under it (a transfer, a dialog's
        // answer would be cut off): the window that holds the input comes
        // forward instead.
        if (m_disabled)
            BringInputWindowForward();
        else
            SendMessage(WM_CLOSE);
        return 0;
    }
    // Any other message no map handled returns 0.
    if (msg == WM_CLOSE)
        DestroyWindow();
    return 0;
}

void CSimpleWnd::BringInputWindowForward()
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!app)
        return;
    // Down the chain of modal windows (a notice over the send window over
    // the pad) to the one that is enabled.
    CSimpleWnd* holder = this;
    // Follows at each disabled window the last visible non-menu owned window, stopping at an
    // enabled one, at none, or after 16 steps. Pad disabled, its send window disabled, their
    // notice enabled: the notice after two steps.
    for (int depth = 0; holder && !holder->IsWindowEnabled() && depth < 16; ++depth) {
        CSimpleWnd* next = nullptr;
        for (CSimpleWnd* owned : app->OwnedWindows(holder->GetHwnd()))
            if (owned->IsWindowVisible() && !owned->IsMenuWindow())
                next = owned;
        holder = next;
    }
    // Nothing happens when the window itself is enabled or the chain ends without an enabled one.
    if (!holder || holder == this)
        return;
    SOUI::SetForegroundWindow(holder->GetHwnd());
    if (holder->Peer())
        holder->Peer()->Show(true, true);
}

void CSimpleWnd::OnNativeMoved(int x, int y)
{
    // Only a real change of position moves the rectangle and sends WM_MOVE.
    if (!m_hWnd || (m_rect.left == x && m_rect.top == y))
        return;
    m_rect.OffsetRect(x - m_rect.left, y - m_rect.top);
    SendMessage(WM_MOVE, 0, MAKELPARAM(x, y));
}

void CSimpleWnd::SetComposition(std::u16string text, int cursor)
{
    m_composition = std::move(text);
    // A cursor of -3 becomes 0; 10 on four units becomes 4.
    m_compositionCursor = std::clamp(cursor, 0, static_cast<int>(m_composition.size()));
}

BOOL CSimpleWnd::ShowWindow(int cmd)
{
    if (!m_hWnd)
        return FALSE;
    bool was = m_visible;
    // Every command but SW_HIDE shows; only SW_SHOWNOACTIVATE asks the peer not to activate.
    bool show = cmd != SW_HIDE;
    m_visible = show;
    if (m_peer)
        m_peer->Show(show, cmd != SW_SHOWNOACTIVATE);
    // WM_SHOWWINDOW only on a change; the return is the earlier visibility.
    if (was != show)
        SendMessage(WM_SHOWWINDOW, show ? 1 : 0, 0);
    return was ? TRUE : FALSE;
}

BOOL CSimpleWnd::SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags)
{
    if (!m_hWnd)
        return FALSE;
    WINDOWPOS wp{m_hWnd, after, x, y, cx, cy, flags};
    // The handler may rewrite wp, so the fields below are read from it afterwards.
    if (!(flags & SWP_NOSENDCHANGING))
        SendMessage(WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    // The WM_WINDOWPOSCHANGING handler may have destroyed the window.
    if (!m_hWnd)
        return FALSE;
    CRect old = m_rect;
    CRect rc = m_rect;
    if (!(wp.flags & SWP_NOMOVE)) {
        rc.OffsetRect(wp.x - rc.left, wp.y - rc.top);
    }
    if (!(wp.flags & SWP_NOSIZE)) {
        // Negative sizes become zero.
        rc.right = rc.left + std::max(0, wp.cx);
        rc.bottom = rc.top + std::max(0, wp.cy);
    }
    m_rect = rc;
    if (!(wp.flags & SWP_NOZORDER)) {
        // Other insert-after values keep the current top-most flag and only resend it to the peer.
        if (wp.hwndInsertAfter == HWND_TOPMOST)
            m_topMost = true;
        else if (wp.hwndInsertAfter == HWND_NOTOPMOST)
            m_topMost = false;
        if (m_peer)
            m_peer->SetTopMost(m_topMost);
    }
    if (m_peer && !(rc == old))
        m_peer->SetRect(rc);
    // WM_MOVE and WM_SIZE are sent only when the position or size actually changed.
    if (rc.left != old.left || rc.top != old.top)
        SendMessage(WM_MOVE, 0, MAKELPARAM(rc.left, rc.top));
    if (rc.Width() != old.Width() || rc.Height() != old.Height())
        SendMessage(WM_SIZE, 0, MAKELPARAM(rc.Width(), rc.Height()));
    // Shown after the new geometry is in place.
    if (wp.flags & SWP_SHOWWINDOW)
        ShowWindow((wp.flags & SWP_NOACTIVATE) ? SW_SHOWNOACTIVATE : SW_SHOW);
    else if (wp.flags & SWP_HIDEWINDOW)
        ShowWindow(SW_HIDE);
    return TRUE;
}

void CSimpleWnd::SetWindowText(const std::u16string& text)
{
    m_title = text;
    if (m_peer)
        m_peer->SetTitle(text);
}

UINT_PTR CSimpleWnd::SetTimer(UINT_PTR id, UINT ms)
{
    // Timers are keyed by handle; DestroyWindow and the destructor kill them all.
    return ::SOUI::SetTimer(m_hWnd, id, ms);
}
BOOL CSimpleWnd::KillTimer(UINT_PTR id)
{
    return ::SOUI::KillTimer(m_hWnd, id);
}

}  // namespace SOUI
