/*
 * Translates between the program's virtual-key codes and X keysyms. Digits, letters, keypad digits
 * and F1 to F24 are mapped by offset within contiguous ranges. The remaining keys come from
 * kPairs, which is searched linearly in both directions. KeySymToVirtualKey adds cases the table
 * lacks, so several keysyms can map to one virtual key while the reverse direction gives back only
 * one of them.
 */
#include "platform/desktop/linux/X11KeyMap.h"

#include "platform/desktop/VirtualKeys.h"

#include <X11/keysym.h>

namespace platform {

namespace {
struct Pair {
    unsigned vk;
    KeySym sym;
};
// The first matching pair wins. VK_SEPARATOR maps to keypad Enter here, but KeySymToVirtualKey
// returns VK_RETURN for that keysym before it reaches this table.
constexpr Pair kPairs[] = {
    {VK_BACK, XK_BackSpace},
    {VK_TAB, XK_Tab},
    {VK_RETURN, XK_Return},
    {VK_PAUSE, XK_Pause},
    {VK_CAPITAL, XK_Caps_Lock},
    {VK_ESCAPE, XK_Escape},
    {VK_SPACE, XK_space},
    {VK_PRIOR, XK_Prior},
    {VK_NEXT, XK_Next},
    {VK_END, XK_End},
    {VK_HOME, XK_Home},
    {VK_LEFT, XK_Left},
    {VK_UP, XK_Up},
    {VK_RIGHT, XK_Right},
    {VK_DOWN, XK_Down},
    {VK_SNAPSHOT, XK_Print},
    {VK_INSERT, XK_Insert},
    {VK_DELETE, XK_Delete},
    {VK_MULTIPLY, XK_KP_Multiply},
    {VK_ADD, XK_KP_Add},
    {VK_SEPARATOR, XK_KP_Enter},
    {VK_SUBTRACT, XK_KP_Subtract},
    {VK_DECIMAL, XK_KP_Decimal},
    {VK_DIVIDE, XK_KP_Divide},
    {VK_NUMLOCK, XK_Num_Lock},
    {VK_SCROLL, XK_Scroll_Lock},
    {VK_OEM_1, XK_semicolon},
    {VK_OEM_PLUS, XK_equal},
    {VK_OEM_COMMA, XK_comma},
    {VK_OEM_MINUS, XK_minus},
    {VK_OEM_PERIOD, XK_period},
    {VK_OEM_2, XK_slash},
    {VK_OEM_3, XK_grave},
    {VK_OEM_4, XK_bracketleft},
    {VK_OEM_5, XK_backslash},
    {VK_OEM_6, XK_bracketright},
    {VK_OEM_7, XK_apostrophe},
};
// Virtual keys of the modifier keys (not hotkey keys themselves).
constexpr unsigned kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12;
}  // namespace

unsigned KeySymToVirtualKey(KeySym sym)
{
    // For example, XK_7 gives '7', the virtual-key code of the 7 key.
    if (sym >= XK_0 && sym <= XK_9)
        return static_cast<unsigned>('0' + (sym - XK_0));
    if (sym >= XK_a && sym <= XK_z)
        return static_cast<unsigned>('A' + (sym - XK_a));
    // Upper-case keysyms, as sent with Shift held, map to the same letter key as lower-case ones.
    if (sym >= XK_A && sym <= XK_Z)
        return static_cast<unsigned>('A' + (sym - XK_A));
    if (sym >= XK_KP_0 && sym <= XK_KP_9)
        return static_cast<unsigned>(VK_NUMPAD0 + (sym - XK_KP_0));
    // For example, XK_F3 gives VK_F1 + 2.
    if (sym >= XK_F1 && sym <= XK_F24)
        return static_cast<unsigned>(VK_F1 + (sym - XK_F1));
    switch (sym) {
    case XK_Shift_L:
    case XK_Shift_R:
        return kVkShift;
    case XK_Control_L:
    case XK_Control_R:
        return kVkControl;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        // Left and right Alt and Meta all become the single kVkMenu.
        return kVkMenu;
    case XK_KP_Enter:
        return VK_RETURN;
    case XK_ISO_Left_Tab:
        return VK_TAB;
    default:
        break;
    }
    for (const Pair& p : kPairs)
        if (p.sym == sym)
            return p.vk;
    return 0;
}

KeySym VirtualKeyToKeySym(unsigned vk)
{
    if (vk >= '0' && vk <= '9')
        return XK_0 + (vk - '0');
    if (vk >= 'A' && vk <= 'Z')
        return XK_a + (vk - 'A');  // keysyms of letters are the lower-case ones
    // Relies on VK_NUMPAD0 through VK_NUMPAD0 + 9 being consecutive, as the reverse direction
    // does.
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
        return XK_KP_0 + (vk - VK_NUMPAD0);
    if (vk >= VK_F1 && vk <= VK_F24)
        return XK_F1 + (vk - VK_F1);

    for (const Pair& p : kPairs)
        if (p.vk == vk)
            return p.sym;
    // The modifier keys and anything else not covered give NoSymbol, and
    // X11GlobalHotkeys::Register then refuses the hotkey.
    return NoSymbol;
}

}  // namespace platform
