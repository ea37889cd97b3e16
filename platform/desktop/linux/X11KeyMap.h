// Virtual-key codes to X keysyms: every key the hotkey dialog can produce
// (letters, digits, F1..F24, the keypad, navigation and editing keys, and the
// punctuation keys of a US layout).
#pragma once
#include <X11/X.h>

namespace platform {
// NoSymbol when the key has no mapping.
KeySym VirtualKeyToKeySym(unsigned virtualKey);
// The other way, for key presses: the keysym of the unshifted key (upper-
// case letters are taken as their key too), plus the modifier keys (Shift,
// Control, Alt) and the keypad's Enter as Enter. 0 when the key has no code.
unsigned KeySymToVirtualKey(KeySym sym);
}  // namespace platform
