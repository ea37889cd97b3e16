// Virtual-key codes to X keysyms: every key the hotkey dialog can produce
// (letters, digits, F1..F24, the keypad, navigation and editing keys, and the
// punctuation keys of a US layout).
#pragma once
#include <X11/X.h>

namespace platform {
// NoSymbol when the key has no mapping.
KeySym VirtualKeyToKeySym(unsigned virtualKey);
}
