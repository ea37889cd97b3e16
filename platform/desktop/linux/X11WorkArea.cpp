/*
 * Finds the usable desktop rectangle on X. QueryX11WorkArea opens its own connection and reads
 * _NET_CURRENT_DESKTOP and _NET_WORKAREA from the root window. PickWorkArea then selects the
 * current desktop's four values and clamps them to the screen. Whenever a property is missing or
 * the values do not form a non-empty rectangle, the whole screen is returned.
 */
#include "platform/desktop/WorkArea.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

namespace platform {

// values holds four longs per desktop: x, y, width and height.
WorkArea PickWorkArea(const long* values, std::size_t count, long currentDesktop, int screenWidth, int screenHeight)
{
    const WorkArea screen{0, 0, screenWidth, screenHeight};
    if (!values || currentDesktop < 0)
        return screen;
    // For example, desktop 2 starts at index 8. With count 8, which is two desktops, 8 > 4 and the
    // screen is returned.
    const std::size_t first = static_cast<std::size_t>(currentDesktop) * 4;
    // count - 4 is evaluated only once count >= 4 holds, so the unsigned subtraction cannot wrap.
    if (count < 4 || first > count - 4)
        return screen;
    const long x = values[first];
    const long y = values[first + 1];
    const long w = values[first + 2];
    const long h = values[first + 3];
    if (w <= 0 || h <= 0)
        return screen;
    WorkArea area;
    // For example, x = -10 and w = 200 on a 1920-wide screen give left 0 and right clamp(190, 0,
    // 1920) = 190.
    area.left = static_cast<int>(std::clamp<long>(x, 0, screenWidth));
    area.top = static_cast<int>(std::clamp<long>(y, 0, screenHeight));
    // Clamping right at no less than left means it never comes before left; an empty result falls
    // back to the screen below.
    area.right = static_cast<int>(std::clamp<long>(x + w, area.left, screenWidth));
    area.bottom = static_cast<int>(std::clamp<long>(y + h, area.top, screenHeight));
    if (area.right <= area.left || area.bottom <= area.top)
        return screen;
    return area;
}

namespace {

// Reads a CARDINAL list property of the root window; the values stay owned
// by the caller through XFree.
struct CardinalList {
    long* values = nullptr;
    unsigned long count = 0;
    ~CardinalList()
    {
        if (values)
            XFree(values);
    }
};

bool ReadCardinals(Display* display, Window root, const char* name, CardinalList& out)
{
    // Passing True creates no atom, so None means nobody has set that property.
    Atom property = XInternAtom(display, name, True);
    if (property == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Asks for at most 256 32-bit items, that is 64 desktops of four values each. A longer list is
    // cut, and the remainder count is not checked.
    if (XGetWindowProperty(display, root, property, 0, 4 * 64, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success)
        return false;
    if (type != XA_CARDINAL || format != 32 || !data) {
        if (data)
            XFree(data);
        return false;
    }
    // Format 32 properties come back as an array of long.
    out.values = reinterpret_cast<long*>(data);
    // count is the number of items, not bytes.
    out.count = count;
    return true;
}

}  // namespace

std::optional<WorkArea> QueryX11WorkArea()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return std::nullopt;
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    CardinalList area;
    CardinalList desktop;
    long current = 0;
    // Without _NET_CURRENT_DESKTOP, desktop 0 is used.
    if (ReadCardinals(display, root, "_NET_CURRENT_DESKTOP", desktop) && desktop.count >= 1)
        current = desktop.values[0];
    WorkArea result{0, 0, width, height};
    if (ReadCardinals(display, root, "_NET_WORKAREA", area))
        result = PickWorkArea(area.values, area.count, current, width, height);
    XCloseDisplay(display);
    return result;
}

}  // namespace platform
