/*
 * Cuts an X window to a list of rectangles through the X Shape extension, or removes the cut when
 * the rectangles cover the whole window; coordinates and sizes are clamped into the 16-bit fields
 * an XRectangle holds.
 */
#include "kit/gtk/XWindowShape.h"

#include "kit/WindowShape.h"

#include <gdk/gdkx.h>
#include <X11/extensions/shape.h>

#include <algorithm>

namespace SOUI {

namespace {

short Coord(int v)
{
    // X coordinates are signed 16-bit, so 40000 becomes 32767 instead of wrapping to a negative
    // value.
    return static_cast<short>(std::clamp(v, -32768, 32767));
}
unsigned short Extent(int v)
{
    return static_cast<unsigned short>(std::clamp(v, 0, 65535));
}

}  // namespace

void SetXWindowShape(GdkWindow* window, const std::vector<CRect>& outline, int width, int height)
{
    if (!window || !GDK_IS_X11_WINDOW(window))
        return;
    Display* display = GDK_WINDOW_XDISPLAY(window);
    int eventBase = 0, errorBase = 0;
    if (!XShapeQueryExtension(display, &eventBase, &errorBase))
        return;
    const ::Window xid = GDK_WINDOW_XID(window);
    if (OutlineCoversAll(outline, width, height)) {
        // A None mask with ShapeSet drops the bounding shape, giving back the plain rectangular
        // window.
        XShapeCombineMask(display, xid, ShapeBounding, 0, 0, None, ShapeSet);
        return;
    }
    std::vector<XRectangle> rects;
    rects.reserve(outline.size());
    for (const CRect& r : outline)
        rects.push_back({Coord(r.left), Coord(r.top), Extent(r.Width()), Extent(r.Height())});
    // YXBanded promises the server rectangles sorted by y, then x within bands, which is the order
    // the outline already comes in.
    XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                            YXBanded);
}

}  // namespace SOUI
