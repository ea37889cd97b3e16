// Display texts of key combinations, as the hotkey control shows them and the
// pad prints them under its buttons. Modifiers are the hotkey flags (Alt 1,
// Ctrl 2, Shift 4); keys are virtual-key codes.
#pragma once
#include "platform/Text.h"

namespace SOUI {

// "Ctrl+", "Shift+", "Alt+" for the flags present, always in that order,
// then the key's name; "无" when both the modifiers and the key are 0.
WString HotKeyText(unsigned modifiers, unsigned virtualKey);

// A readable name of a virtual key ("A", "7", "F5", "Num 1", "Space" …);
// an unnamed key shows as its code in hex ("0xE2"); 0 gives empty text.
WString KeyNameText(unsigned virtualKey);

}  // namespace SOUI
