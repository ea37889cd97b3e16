/*
 * Free functions shaped like the Win32 window API. Most resolve an HWND through the application's
 * registry to a CSimpleWnd and forward the call. With no application or an unknown handle they
 * return 0, FALSE or nullptr. PostMessage, SetTimer and SetForegroundWindow only check IsHwndAlive
 * and then act on the message loop or the application. SendMessage called off the UI thread is
 * carried over to that thread and waits there.
 */
#include "kit/WindowApi.h"

#include "kit/SApplication.h"

#include <future>

namespace SOUI {

CSimpleWnd* FromHandle(HWND hwnd)
{
    SApplication* app = SApplication::getSingletonPtr();
    return app ? app->LookupHwnd(hwnd) : nullptr;
}

BOOL IsWindow(HWND hwnd)
{
    return FromHandle(hwnd) != nullptr;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!app)
        return 0;
    if (!app->GetMsgLoop().IsUIThread()) {
        // The promise is shared so the posted task can still complete it. The caller blocks on the
        // future until the UI thread runs the task, which calls SendMessage again and takes the
        // direct path there.
        auto done = std::make_shared<std::promise<LRESULT>>();
        auto result = done->get_future();
        app->GetMsgLoop().PostTask([=] { done->set_value(SendMessage(hwnd, msg, wp, lp)); });
        return result.get();
    }
    // On the UI thread an unknown handle gives 0.
    CSimpleWnd* w = app->LookupHwnd(hwnd);
    return w ? w->SendMessage(msg, wp, lp) : 0;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!app || !app->IsHwndAlive(hwnd))
        return FALSE;
    app->GetMsgLoop().PostMessage({hwnd, msg, wp, lp});
    return TRUE;
}

void PostQuitMessage(int code)
{
    if (SApplication* app = SApplication::getSingletonPtr())
        app->GetMsgLoop().PostQuitMessage(code);
}

LRESULT DispatchMessage(const MSG& msg)
{
    CSimpleWnd* w = FromHandle(msg.hwnd);
    // Delivery is synchronous, through the window's own SendMessage.
    return w ? w->SendMessage(msg.message, msg.wParam, msg.lParam) : 0;
}

BOOL ShowWindow(HWND hwnd, int cmd)
{
    CSimpleWnd* w = FromHandle(hwnd);
    return w ? w->ShowWindow(cmd) : FALSE;
}

BOOL IsWindowVisible(HWND hwnd)
{
    CSimpleWnd* w = FromHandle(hwnd);
    return w && w->IsWindowVisible();
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    CSimpleWnd* w = FromHandle(hwnd);
    return w ? w->EnableWindow(enable) : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    CSimpleWnd* w = FromHandle(hwnd);
    return w && w->IsWindowEnabled();
}

BOOL DestroyWindow(HWND hwnd)
{
    CSimpleWnd* w = FromHandle(hwnd);
    return w ? w->DestroyWindow() : FALSE;
}

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags)
{
    CSimpleWnd* w = FromHandle(hwnd);
    return w ? w->SetWindowPos(after, x, y, cx, cy, flags) : FALSE;
}

BOOL GetWindowRect(HWND hwnd, CRect* rc)
{
    CSimpleWnd* w = FromHandle(hwnd);
    if (!w)
        return FALSE;
    *rc = w->GetWindowRect();
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, CPoint* pt)
{
    CSimpleWnd* w = FromHandle(hwnd);
    if (!w)
        return FALSE;
    w->ClientToScreen(pt);
    return TRUE;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!app || !app->IsHwndAlive(hwnd))
        return 0;
    app->GetMsgLoop().SetTimer(hwnd, id, ms);
    // A zero id is reported as 1, so success always returns nonzero.
    return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    SApplication* app = SApplication::getSingletonPtr();
    return app && app->GetMsgLoop().KillTimer(hwnd, id);
}

BOOL GetCursorPos(CPoint* pt)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!app)
        return FALSE;
    *pt = app->GetBackend().GetCursorPos();
    return TRUE;
}

HWND GetActiveWindow()
{
    SApplication* app = SApplication::getSingletonPtr();
    return app ? app->GetActiveHwnd() : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!app || !app->IsHwndAlive(hwnd))
        return FALSE;
    app->SetActiveHwnd(hwnd);
    return TRUE;
}

short GetKeyState(int vk)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!app || vk < 0)
        return 0;
    // Only the high bit, 0x8000, is set, for a key that is down. A negative vk gives 0.
    return app->GetMsgLoop().IsKeyDown(static_cast<UINT>(vk)) ? static_cast<short>(0x8000) : 0;
}

}  // namespace SOUI
