// One host window as GTK shows it: a top-level window (or, for a menu, a
// pop-up one) holding a drawing area. It turns GTK's events into the kit's
// window messages (posted to the owner), the input method's text into
// WM_CHAR, and paints the owner's pixels; on a screen without transparency
// it cuts the window to the opaque part of them.
#pragma once
#include "kit/IBackend.h"
#include "kit/gtk/GtkBackend.h"

#include <memory>

namespace SOUI {

class CSimpleWnd;

// `keys` is the backend's record of held keys, shared by all its windows.
std::unique_ptr<INativePeer> CreateGtkPeer(CSimpleWnd* owner, const PeerParams& params, GtkBackend::KeyPresses& keys);

}  // namespace SOUI
