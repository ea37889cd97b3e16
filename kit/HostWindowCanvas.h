// The kit's drawing surface for the engine's window operations: a canvas on
// a host window copies the window's pixels into a memory bitmap, lets the
// caller draw there, and on closing puts the changed pixels (opaque) back
// into the window's cairo surface and asks for a repaint. Like drawing into
// a window's device context, the pixels last until the window next renders
// that part of itself.
#pragma once
#include "platform/WindowCanvas.h"

namespace SOUI {

// Installs (or, with false, removes) the provider for the kit's host windows.
void InstallHostWindowCanvas(bool install);

}  // namespace SOUI
