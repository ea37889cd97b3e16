// The outline of a window whose pixels carry transparency, for a screen that
// cannot show it (no compositor): there every pixel of a window is drawn
// opaque, so a skin's see-through border (its shadow, its rounded corners)
// would show as a frame of the colour beneath the skin. Cutting the window
// to its opaque pixels keeps that frame off the screen.
#pragma once
#include "kit/KitTypes.h"

#include <cairo.h>
#include <vector>

namespace SOUI {

// A pixel is part of the outline when it is at least half opaque; fainter
// pixels (a drop shadow) are left out.
inline constexpr int kShapeAlphaThreshold = 128;

// The outline of an ARGB32 image as rectangles in bands: rows whose runs of
// opaque pixels are the same share one band, bands run top to bottom and
// the rectangles of a band left to right (the order an X shape call takes
// as "YX-banded"). Empty when no pixel is opaque, or when the surface is no
// ARGB32 image.
std::vector<CRect> OpaqueOutline(cairo_surface_t* image);

// true when the outline covers the whole width x height rectangle, so the
// window needs no shape at all.
bool OutlineCoversAll(const std::vector<CRect>& outline, int width, int height);

}  // namespace SOUI
