// HotKeyCode: modifier flags in bits 16..31, virtual-key code in bits 0..15;
// 0 means no hotkey.
#pragma once
#include "platform/Text.h"

#include <cstdint>

using HotKeyCode = int;

inline constexpr int HOTKEY_MOD_ALT = 1;
inline constexpr int HOTKEY_MOD_CONTROL = 2;
inline constexpr int HOTKEY_MOD_SHIFT = 4;

inline constexpr HotKeyCode MakeHotKeyCode(int modifiers, int virtualKey)
{
    return static_cast<HotKeyCode>((static_cast<std::uint32_t>(modifiers) << 16) |
                                   (static_cast<std::uint32_t>(virtualKey) & 0xFFFF));
}
inline constexpr int HotKeyModifiers(HotKeyCode code)
{
    return static_cast<int>(static_cast<std::uint32_t>(code) >> 16);
}
inline constexpr int HotKeyVirtualKey(HotKeyCode code)
{
    return code & 0xFFFF;
}

// The display text of a code: "Ctrl+", "Shift+", "Alt+" for the flags
// present, always in that order, then the key's name; "无" when both the
// modifiers and the key are 0.
WString FormatHotKey(HotKeyCode code);

// A readable name of a virtual key ("A", "7", "F5", "Num 1", "Space" …);
// an unnamed key shows as its code in hex ("0xE2").
WString VirtualKeyName(int virtualKey);
