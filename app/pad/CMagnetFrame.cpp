/*
 * Keeps attached top-level windows magnetic. Each attached window's messages pass through
 * MagnetWndProc: while a non-main window is dragged, SnapWhileMoving pulls it flush against the
 * first nearby attached window. Movement of the main window carries every window whose docking
 * chain reaches it. On the mouse button's release after a move, RecomputeDocking clears all
 * relations and rebuilds them from the windows' actual positions, starting at the main window. The
 * map of MagnetInfo entries holds the shared state, and the busy flag marks moves the frame makes
 * itself.
 */
#include "app/pad/CMagnetFrame.h"

#include "kit/WindowApi.h"

#include <cstdlib>
#include <vector>

using namespace SOUI;

namespace {

bool Near(int a, int b)
{
    // Strictly less than kSnapDistance, so coordinates 10 apart are not near.
    return std::abs(a - b) < CMagnetFrame::kSnapDistance;
}

CRect RectOf(HWND window)
{
    CRect rc;
    GetWindowRect(window, &rc);
    return rc;
}

}  // namespace

BOOL CMagnetFrame::AttachWindow(HWND window, WindowProcFn previous)
{
    // A null or empty procedure is refused too, because MagnetWndProc always calls it.
    if (!SOUI::IsWindow(window) || IsAttached(window) || !previous)
        return FALSE;
    MagnetInfo info;
    info.previous = std::move(previous);
    m_windows.emplace(window, std::move(info));
    return TRUE;
}

BOOL CMagnetFrame::AttachMainWindow(HWND window, WindowProcFn previous)
{
    m_mainWindow = window;
    return AttachWindow(window, std::move(previous));
}

BOOL CMagnetFrame::AttachDockedWindow(HWND window, WindowProcFn previous, HWND target, int side, int alignment,
                                      int offset)
{
    if (IsAttached(window))
        return FALSE;
    if (!AttachWindow(window, std::move(previous)))
        return FALSE;
    // The requested side only decides where the window is put: RecomputeDocking then clears it and
    // detects the relation again from the new geometry.
    if (side != kNotDocked)
        PlaceDocked(window, side, alignment, offset, target);
    RecomputeDocking();
    return TRUE;
}

BOOL CMagnetFrame::DetachWindow(HWND window)
{
    // TRUE whether or not the window was attached; other windows' relations to it stay until the
    // next recompute.
    m_windows.erase(window);
    return TRUE;
}

BOOL CMagnetFrame::DetachAndRecompute(HWND window)
{
    if (!IsAttached(window))
        return FALSE;
    DetachWindow(window);
    RecomputeDocking();
    return TRUE;
}

const CMagnetFrame::MagnetInfo* CMagnetFrame::GetInfo(HWND window) const
{
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : &it->second;
}

CMagnetFrame::Docking CMagnetFrame::DetectDocking(HWND window, CRect r, HWND other) const
{
    Docking d;
    if (r.IsRectEmpty())
        r = RectOf(window);
    if (window == other)
        return d;
    const CRect o = RectOf(other);
    // The vertical spans overlap or touch, which a side-by-side docking needs; horizontal is the
    // same test for above and below.
    const bool vertical = (r.top <= o.top && o.top <= r.bottom) || (o.top <= r.top && r.top <= o.bottom);
    const bool horizontal = (r.left <= o.left && o.left <= r.right) || (o.left <= r.left && r.left <= o.right);
    // The side is the window's place against other. For example, a window right edge of 100 and an
    // other left edge of 105 are 5 apart, which gives kLeftOf.
    if (Near(o.left, r.right) && vertical)
        d.side = kLeftOf;
    else if (Near(o.right, r.left) && vertical)
        d.side = kRightOf;
    else if (Near(o.top, r.bottom) && horizontal)
        d.side = kAbove;
    else if (Near(o.bottom, r.top) && horizontal)
        d.side = kBelow;
    else
        return d;
    // Ends are tested before starts. Otherwise the offset is kept, for example a window top of 40
    // against an other top of 0 with distant bottoms gives offset 40.
    if (d.side == kLeftOf || d.side == kRightOf) {
        if (Near(r.bottom, o.bottom))
            d.alignment = kAlignEnd;
        else if (Near(r.top, o.top))
            d.alignment = kAlignStart;
        else
            d.offset = r.top - o.top;
    } else {
        if (Near(r.right, o.right))
            d.alignment = kAlignEnd;
        else if (Near(r.left, o.left))
            d.alignment = kAlignStart;
        else
            d.offset = r.left - o.left;
    }
    d.target = other;
    return d;
}

void CMagnetFrame::PlaceDocked(HWND window, int side, int alignment, int offset, HWND target)
{
    // Anything outside kLeftOf..kBelow, kNotDocked included, leaves the window where it is.
    if (side < kLeftOf || side > kBelow)
        return;
    const CRect t = RectOf(target);
    const CRect w = RectOf(window);
    const int cx = w.Width();
    const int cy = w.Height();
    int x = 0;
    int y = 0;
    const bool besides = side == kLeftOf || side == kRightOf;
    int along;
    // Start puts the window at the target's top or left, end puts its far edge at the target's
    // bottom or right, and any other alignment adds the offset to the target's top or left.
    if (besides)
        along = alignment == kAlignStart ? t.top : alignment == kAlignEnd ? t.bottom - cy : t.top + offset;
    else
        along = alignment == kAlignStart ? t.left : alignment == kAlignEnd ? t.right - cx : t.left + offset;
    switch (side) {
    case kLeftOf:
        // The window keeps its size. For example, a target left of 200 and a window 150 wide give
        // x = 50.
        x = t.left - cx;
        y = along;
        break;
    case kAbove:
        x = along;
        y = t.top - cy;
        break;
    case kRightOf:
        x = t.right;
        y = along;
        break;
    default:
        x = along;
        y = t.bottom;
        break;
    }
    SetWindowPos(window, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CMagnetFrame::IsLinkedToMain(const MagnetInfo& info) const
{
    // The relations form a tree rooted at the main window; the step bound
    // only guards against a cycle a caller could build by hand.
    const MagnetInfo* cur = &info;
    // At most one step more than there are windows, so the walk ends even if the targets form a
    // loop.
    for (std::size_t steps = 0; steps <= m_windows.size(); ++steps) {
        if (cur->side == kNotDocked)
            return false;
        if (cur->target == m_mainWindow)
            return true;
        if (!cur->target)
            return false;
        cur = GetInfo(cur->target);
        if (!cur)
            return false;
    }
    return false;
}

void CMagnetFrame::DockAround(HWND anchor)
{
    std::vector<HWND> docked;
    for (auto& [window, info] : m_windows) {
        // Windows that already have a relation are skipped, so each window is docked once, to the
        // first anchor reached; the main window is never docked.
        if (window == anchor || window == m_mainWindow || info.side != kNotDocked)
            continue;
        const Docking d = DetectDocking(window, CRect{}, anchor);
        if (d.side == kNotDocked)
            continue;
        // busy makes MagnetWndProc skip snapping for this window's own position change.
        info.busy = true;
        PlaceDocked(window, d.side, d.alignment, d.offset, anchor);
        info.side = d.side;
        info.alignment = d.alignment;
        info.offset = d.offset;
        info.target = anchor;
        info.busy = false;
        docked.push_back(window);
    }
    // Each newly docked window becomes an anchor in turn, so chains of windows docked through one
    // another build out from the main window.
    for (HWND window : docked)
        DockAround(window);
}

void CMagnetFrame::RecomputeDocking()
{
    // Relations are rebuilt from scratch, so a window dragged away loses its old docking.
    for (auto& [window, info] : m_windows) {
        info.side = kNotDocked;
        info.alignment = kKeepOffset;
        info.offset = 0;
        info.target = nullptr;
    }
    DockAround(m_mainWindow);
}

void CMagnetFrame::CarryDockedWindows()
{
    for (auto& [window, info] : m_windows) {
        if (window == m_mainWindow || info.side == kNotDocked)
            continue;
        // Windows whose chain does not reach the main window stay where they are.
        if (info.target != m_mainWindow && !IsLinkedToMain(info))
            continue;
        info.busy = true;
        PlaceDocked(window, info.side, info.alignment, info.offset, info.target);
        info.busy = false;
    }
}

void CMagnetFrame::SnapWhileMoving(HWND window, WINDOWPOS& pos)
{
    // The proposed rectangle, not the current one, decides the snap.
    const CRect p{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
    // Map order, that is, handle order; the first window that touches wins and the rest are not
    // tried.
    for (auto& [other, info] : m_windows) {
        if (other == window)
            continue;
        const Docking d = DetectDocking(window, p, other);
        if (d.side == kNotDocked)
            continue;
        const CRect o = RectOf(other);
        switch (d.side) {
        case kLeftOf:
            pos.x = o.left - pos.cx;
            break;
        case kAbove:
            pos.y = o.top - pos.cy;
            break;
        case kRightOf:
            pos.x = o.right;
            break;
        default:
            pos.y = o.bottom;
            break;
        }
        if (d.side == kLeftOf || d.side == kRightOf) {
            if (d.alignment == kAlignStart)
                pos.y = o.top;
            else if (d.alignment == kAlignEnd)
                pos.y = o.bottom - pos.cy;
        } else {
            if (d.alignment == kAlignStart)
                pos.x = o.left;
            else if (d.alignment == kAlignEnd)
                pos.x = o.right - pos.cx;
        }
        return;
    }
}

LRESULT CMagnetFrame::MagnetWndProc(HWND window, UINT msg, WPARAM wp, LPARAM lp)
{
    auto it = m_windows.find(window);
    // A window that is not attached gets 0 and no previous procedure at all.
    if (it == m_windows.end())
        return 0;
    // The previous procedure may destroy the window (and detach it): keep
    // our own copy of it for the call.
    WindowProcFn previous = it->second.previous;
    MagnetInfo& info = it->second;
    switch (msg) {
    case WM_MOVE:
    case WM_SIZE:
        // Only marks the move; the relations are rebuilt on the button's release, not on every
        // step of a drag.
        info.moved = true;
        if (window == m_mainWindow)
            CarryDockedWindows();
        break;
    case WM_WINDOWPOSCHANGING: {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
        // The main window never snaps, and size-only changes (SWP_NOMOVE) are left alone.
        if (pos && !info.busy && window != m_mainWindow && !(pos->flags & SWP_NOMOVE))
            SnapWhileMoving(window, *pos);
        break;
    }
    case WM_LBUTTONUP:
        if (info.moved) {
            info.moved = false;
            RecomputeDocking();
        }
        break;
    default:
        break;
    }
    return previous(msg, wp, lp);
}
