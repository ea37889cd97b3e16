// The desktop's work area: the screen less the panels and docks that reserve
// space, as the window manager publishes it (_NET_WORKAREA of the current
// desktop), or the whole screen when no window manager says so.
#pragma once
#include <cstddef>
#include <optional>

namespace platform {

struct WorkArea {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const WorkArea&) const = default;
};

// Picks the current desktop's rectangle from a _NET_WORKAREA value list
// (x, y, width, height per desktop), clipped to the screen. The screen when
// the list has no usable entry for that desktop.
WorkArea PickWorkArea(const long* values, std::size_t count, long currentDesktop, int screenWidth, int screenHeight);

// Asks the X server named by DISPLAY; nothing when there is no display.
std::optional<WorkArea> QueryX11WorkArea();

}  // namespace platform
