// Drawing into a window through a memory drawing context: the window system
// side (the kit) installs a provider that wraps a window's pixels; the
// engine's window-drawing operations open a canvas on a window handle, draw
// into its context and close it, which shows the pixels. Without a provider,
// or for a handle the provider does not know, no canvas opens.
#pragma once
#include "platform/DeviceContext.h"

#include <functional>
#include <memory>

namespace platform {

class WindowCanvas {
public:
    virtual ~WindowCanvas() = default;
    virtual DeviceContext& Context() = 0;
};

using WindowCanvasProvider = std::function<std::unique_ptr<WindowCanvas>(const void* window)>;

// Replaces the provider (an empty one removes it). Call from the UI thread.
void SetWindowCanvasProvider(WindowCanvasProvider provider);
// Null without a provider or when it refuses the window.
std::unique_ptr<WindowCanvas> OpenWindowCanvas(const void* window);

}  // namespace platform
