// Window functions under the names and contracts of the system's API, over
// the kit's own windows. All but PostMessage and SendMessage belong to the UI
// thread.
#pragma once
#include "kit/CSimpleWnd.h"
#include "kit/SMessageLoop.h"

namespace SOUI {

CSimpleWnd* FromHandle(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// Synchronous; from another thread the call runs on the UI thread while the
// caller waits. 0 when hwnd is not a window.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wp = 0, LPARAM lp = 0);
// Any thread; wakes the loop. FALSE when hwnd is not a window.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wp = 0, LPARAM lp = 0);
void PostQuitMessage(int code);
LRESULT DispatchMessage(const MSG& msg);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL IsWindowVisible(HWND hwnd);
// TRUE when the window was disabled before; FALSE also when hwnd is not a
// window.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL DestroyWindow(HWND hwnd);
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
BOOL GetWindowRect(HWND hwnd, CRect* rc);
BOOL ClientToScreen(HWND hwnd, CPoint* pt);
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
BOOL GetCursorPos(CPoint* pt);
HWND GetActiveWindow();
// Bit 15 set while the key is down (see SMessageLoop::IsKeyDown).
short GetKeyState(int vk);
BOOL SetForegroundWindow(HWND hwnd);

}  // namespace SOUI
