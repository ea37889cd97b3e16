// What the engine's window-drawing operations need of a window: a drawing
// context over its pixels for the length of one drawing, given back after.
// An engine window handle (HWND) stands for a WindowSurface; the window
// kit's windows provide one, and tests use a bitmap behind one.
#pragma once
#include "platform/DeviceContext.h"

namespace platform {

class WindowSurface {
public:
    virtual ~WindowSurface() = default;
    // A context to draw on, or null when the window cannot be drawn now.
    virtual DeviceContext* GetDC() = 0;
    // Ends the drawing begun by GetDC (the pixels reach the window).
    virtual void ReleaseDC(DeviceContext* dc) = 0;
};

}  // namespace platform
