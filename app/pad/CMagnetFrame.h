// Magnetic top-level windows: a window dragged to within 10 pixels of another
// attached window snaps against its edge (the ends of the touching edges
// aligned when they are close too), and windows docked, directly or through a
// chain, to the main window move along with it.
//
// The kit has no replaceable window procedure, so "subclassing" is a
// contract with the attached window: it hands its messages to MagnetWndProc
// (while it is attached), which does the docking work and then calls the
// procedure given at attachment. Everything runs on the UI thread.
#pragma once
#include "kit/CSimpleWnd.h"

#include <functional>
#include <map>

class CMagnetFrame {
public:
    using HWND = SOUI::HWND;
    using WindowProcFn = std::function<LRESULT(UINT, WPARAM, LPARAM)>;

    // Where a docked window lies against its target.
    enum Side : int { kNotDocked = 0, kLeftOf = 1, kAbove = 2, kRightOf = 3, kBelow = 4 };
    // Along the touching edge: start edges aligned, end edges aligned, or
    // anything else (the stored offset is kept).
    enum Alignment : int { kKeepOffset = 0, kAlignStart = 1, kAlignEnd = 2 };
    // Two coordinates closer than this are near.
    static constexpr int kSnapDistance = 10;

    struct MagnetInfo {
        WindowProcFn previous;  // the procedure replaced at attachment
        int side = kNotDocked;
        int alignment = kKeepOffset;
        int offset = 0;
        HWND target = nullptr;
        bool busy = false;   // the frame itself is moving the window
        bool moved = false;  // WM_MOVE/WM_SIZE seen, consumed by WM_LBUTTONUP
    };

    struct Docking {
        int side = kNotDocked;
        int alignment = kKeepOffset;
        int offset = 0;
        HWND target = nullptr;
    };

    CMagnetFrame() = default;
    CMagnetFrame(const CMagnetFrame&) = delete;
    CMagnetFrame& operator=(const CMagnetFrame&) = delete;

    // FALSE when the window is not a window or is attached already.
    BOOL AttachWindow(HWND window, WindowProcFn previous);
    BOOL AttachMainWindow(HWND window, WindowProcFn previous);
    BOOL AttachDockedWindow(HWND window, WindowProcFn previous, HWND target, int side, int alignment, int offset);
    BOOL DetachWindow(HWND window);
    BOOL DetachAndRecompute(HWND window);

    void SetMainWindow(HWND window) { m_mainWindow = window; }
    HWND GetMainWindow() const { return m_mainWindow; }
    bool IsAttached(HWND window) const { return m_windows.count(window) != 0; }
    // The stored state of an attached window; nullptr when not attached.
    const MagnetInfo* GetInfo(HWND window) const;

    // How window (at rect, or its own rectangle when rect is empty) touches
    // other; all zero when it does not.
    Docking DetectDocking(HWND window, SOUI::CRect rect, HWND other) const;
    void PlaceDocked(HWND window, int side, int alignment, int offset, HWND target);
    bool IsLinkedToMain(const MagnetInfo& info) const;
    void DockAround(HWND anchor);
    void RecomputeDocking();

    // The attached window's message route; ends in its previous procedure.
    LRESULT MagnetWndProc(HWND window, UINT msg, WPARAM wp, LPARAM lp);

private:
    void SnapWhileMoving(HWND window, SOUI::WINDOWPOS& pos);
    void CarryDockedWindows();

    HWND m_mainWindow = nullptr;
    // Ordered by handle, which the kit hands out increasing: attachment order.
    std::map<HWND, MagnetInfo> m_windows;
};
