// One host window as GTK shows it: a top-level window (or, for a menu, a
// pop-up one) holding a drawing area. It turns GTK's events into the kit's
// window messages (posted to the owner), the input method's text into
// WM_CHAR, and paints the owner's pixels; on a screen without transparency
// it cuts the window to the opaque part of them, taken again only when the
// owner's size or look changes (INativePeer::OutlineChanged).
#pragma once
#include "kit/IBackend.h"
#include "kit/gtk/GtkBackend.h"

#include <cstdint>
#include <memory>

namespace SOUI {

class CSimpleWnd;

// `keys` is the backend's record of held keys, shared by all its windows.
std::unique_ptr<INativePeer> CreateGtkPeer(CSimpleWnd* owner, const PeerParams& params, GtkBackend::KeyPresses& keys);

// How many times a window's outline has been taken from its pixels, over all
// windows of the process: what shows that a repaint reuses the outline.
std::uint64_t GtkOutlinesTaken();

}  // namespace SOUI
