// Window messages, virtual keys and flags under the system's own numbers, so
// that code written for them reads the same here. One header for all of them.
#pragma once
#include "platform/Types.h"

#include <cstdint>

namespace SOUI {

enum : UINT {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_ENABLE = 0x000A,
    WM_SETTEXT = 0x000C,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ERASEBKGND = 0x0014,
    WM_SHOWWINDOW = 0x0018,
    WM_ACTIVATEAPP = 0x001C,
    WM_SETCURSOR = 0x0020,
    WM_WINDOWPOSCHANGING = 0x0046,
    WM_WINDOWPOSCHANGED = 0x0047,
    WM_CONTEXTMENU = 0x007B,
    WM_NCDESTROY = 0x0082,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    // The input method's text being composed changed (see
    // CSimpleWnd::GetComposition); no parameters.
    WM_IME_COMPOSITION = 0x010F,
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_HSCROLL = 0x0114,
    WM_VSCROLL = 0x0115,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MOUSEWHEEL = 0x020A,
    WM_DEVICECHANGE = 0x0219,
    WM_MOUSEHOVER = 0x02A1,
    WM_MOUSELEAVE = 0x02A3,
    WM_HOTKEY = 0x0312,
    WM_POWERBROADCAST = 0x0218,
    WM_USER = 0x0400,
};

// The kit's broadcasts over a host's window tree: the translator changed
// (every text is translated again), and colourise (wParam: the colour).
enum : UINT { UM_SETLANGUAGE = 2025, UM_SETCOLORIZE = 2026 };

// Mouse key state in wParam of mouse messages.
// In the high word of a key message's lParam: the key was already down (a
// held key's auto-repeat).
enum : UINT { KF_REPEAT = 0x4000 };
enum : UINT { MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008 };

// Virtual keys.
enum : UINT {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_F1 = 0x70,
};

// ShowWindow commands.
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_RESTORE = 9 };

// SetWindowPos flags and z-order handles.
enum : UINT {
    SWP_NOSIZE = 0x0001,
    SWP_NOMOVE = 0x0002,
    SWP_NOZORDER = 0x0004,
    SWP_NOACTIVATE = 0x0010,
    SWP_SHOWWINDOW = 0x0040,
    SWP_HIDEWINDOW = 0x0080,
    SWP_NOSENDCHANGING = 0x0400,
};
inline HWND__* const HWND_TOP = nullptr;
inline HWND__* const HWND_TOPMOST = reinterpret_cast<HWND__*>(static_cast<std::intptr_t>(-1));
inline HWND__* const HWND_NOTOPMOST = reinterpret_cast<HWND__*>(static_cast<std::intptr_t>(-2));

// AnimateWindow flags.
enum : DWORD { AW_HOR_POSITIVE = 0x1, AW_CENTER = 0x10, AW_HIDE = 0x10000, AW_ACTIVATE = 0x20000, AW_BLEND = 0x80000 };

// Window styles the kit looks at.
enum : DWORD {
    WS_POPUP = 0x80000000u,
    WS_VISIBLE = 0x10000000u,
    WS_CLIPCHILDREN = 0x02000000u,
    WS_MAXIMIZEBOX = 0x00010000u,
    WS_EX_TOPMOST = 0x00000008u,
    WS_EX_TOOLWINDOW = 0x00000080u,
    WS_EX_NOACTIVATE = 0x08000000u,
};

// WM_SYSCOMMAND codes.
enum : UINT { SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030, SC_CLOSE = 0xF060, SC_RESTORE = 0xF120 };

// WM_ACTIVATE states.
enum : UINT { WA_INACTIVE = 0, WA_ACTIVE = 1 };

// Message-box flags and answers used with the kit's dialogs.
enum : UINT { MB_OK = 0, MB_OKCANCEL = 1, MB_YESNO = 4, MB_TYPEMASK = 0x0F };
enum : UINT { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

constexpr WORD LOWORD(std::uintptr_t v)
{
    return static_cast<WORD>(v & 0xffff);
}
constexpr WORD HIWORD(std::uintptr_t v)
{
    return static_cast<WORD>((v >> 16) & 0xffff);
}
constexpr LPARAM MAKELPARAM(int lo, int hi)
{
    return static_cast<LPARAM>(static_cast<DWORD>((lo & 0xffff) | ((hi & 0xffff) << 16)));
}
constexpr WPARAM MAKEWPARAM(int lo, int hi)
{
    return static_cast<WPARAM>(static_cast<DWORD>((lo & 0xffff) | ((hi & 0xffff) << 16)));
}
constexpr int GET_X_LPARAM(LPARAM l)
{
    return static_cast<short>(l & 0xffff);
}
constexpr int GET_Y_LPARAM(LPARAM l)
{
    return static_cast<short>((l >> 16) & 0xffff);
}
constexpr short GET_WHEEL_DELTA_WPARAM(WPARAM w)
{
    return static_cast<short>((w >> 16) & 0xffff);
}
inline constexpr int WHEEL_DELTA = 120;

}  // namespace SOUI
