// Plain geometry, colour and handle types of the window kit.
#pragma once
#include "platform/Types.h"

#include <algorithm>
#include <cstdint>

namespace SOUI {

using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;

// A native window handle: an opaque, pointer-sized value. It is never
// dereferenced; the kit looks it up in its table of live windows, so a stale
// handle is simply "not a window".
struct HWND__;
using HWND = HWND__*;
// A windowless control's handle, looked up the same way.
using SWND = std::uint32_t;

// 0xAABBGGRR: red in the low byte, alpha in the high byte.
using COLORREF = std::uint32_t;
constexpr COLORREF RGBA(int r, int g, int b, int a)
{
    return static_cast<COLORREF>((r & 0xff) | ((g & 0xff) << 8) | ((b & 0xff) << 16) |
                                 (static_cast<unsigned>(a & 0xff) << 24));
}
constexpr int GetRValue(COLORREF c)
{
    return c & 0xff;
}
constexpr int GetGValue(COLORREF c)
{
    return (c >> 8) & 0xff;
}
constexpr int GetBValue(COLORREF c)
{
    return (c >> 16) & 0xff;
}
constexpr int GetAValue(COLORREF c)
{
    return (c >> 24) & 0xff;
}
inline constexpr COLORREF CR_INVALID = 0x00ffffff;  // "no colour given"

struct CPoint {
    int x = 0;
    int y = 0;
    bool operator==(const CPoint&) const = default;
};

struct CSize {
    int cx = 0;
    int cy = 0;
    bool operator==(const CSize&) const = default;
};

struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    bool PtInRect(CPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void OffsetRect(int dx, int dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void DeflateRect(int l, int t, int r, int b)
    {
        left += l;
        top += t;
        right -= r;
        bottom -= b;
    }
    void DeflateRect(const CRect& m) { DeflateRect(m.left, m.top, m.right, m.bottom); }
    void InflateRect(int dx, int dy)
    {
        left -= dx;
        right += dx;
        top -= dy;
        bottom += dy;
    }
    CPoint TopLeft() const { return {left, top}; }
    CPoint CenterPoint() const { return {(left + right) / 2, (top + bottom) / 2}; }
    CRect Intersect(const CRect& o) const
    {
        CRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
        if (r.IsRectEmpty())
            return {};
        return r;
    }
    CRect Union(const CRect& o) const
    {
        if (IsRectEmpty())
            return o;
        if (o.IsRectEmpty())
            return *this;
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
    }
    bool operator==(const CRect&) const = default;
};

}  // namespace SOUI
