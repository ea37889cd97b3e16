// Setting a native window's shape through the X Shape extension. GTK's own
// shape call, made while the window draws, does not reach the X window;
// the extension's call on the window's X id does, at once.
#pragma once
#include "kit/KitTypes.h"

#include <gdk/gdk.h>
#include <vector>

namespace SOUI {

// Cuts the window to the outline (YX-banded rectangles in window pixels, as
// OpaqueOutline gives them); an outline that covers the whole width x height
// removes the shape. Nothing happens on a display without the extension or
// for a window that is not an X window.
void SetXWindowShape(GdkWindow* window, const std::vector<CRect>& outline, int width, int height);

}  // namespace SOUI
