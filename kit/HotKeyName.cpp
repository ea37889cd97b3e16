/*
 * Builds readable texts of keys and hotkey combinations. KeyNameText names one virtual key by
 * range checks, then a fixed table, then a hex fallback. HotKeyText puts the modifier words in
 * front of that name.
 */
#include "kit/HotKeyName.h"

#include "platform/desktop/VirtualKeys.h"

#include <cstdio>
#include <string>

namespace SOUI {

using namespace platform;

WString KeyNameText(unsigned virtualKey)
{
    const int vk = static_cast<int>(virtualKey);
    // Digit and letter keys have virtual codes equal to their characters, so the code itself is
    // the text.
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return WString(1, static_cast<char16_t>(vk));
    // The digit is the offset from VK_NUMPAD0: VK_NUMPAD0 + 3 gives "Num 3".
    if (vk >= static_cast<int>(VK_NUMPAD0) && vk <= static_cast<int>(VK_NUMPAD0) + 9)
        return u"Num " + WString(1, static_cast<char16_t>(u'0' + vk - VK_NUMPAD0));
    // Numbered from VK_F1, so VK_F1 + 4 gives "F5".
    if (vk >= static_cast<int>(VK_F1) && vk <= static_cast<int>(VK_F24))
        return u"F" + Utf8ToUtf16(std::to_string(vk - VK_F1 + 1));

    struct Named {
        unsigned vk;
        const char16_t* name;
    };
    static constexpr Named kNames[] = {
        {VK_BACK, u"Backspace"},
        {VK_TAB, u"Tab"},
        {VK_RETURN, u"Enter"},
        {VK_PAUSE, u"Pause"},
        {VK_CAPITAL, u"Caps Lock"},
        {VK_ESCAPE, u"Esc"},
        {VK_SPACE, u"Space"},
        {VK_PRIOR, u"Page Up"},
        {VK_NEXT, u"Page Down"},
        {VK_END, u"End"},
        {VK_HOME, u"Home"},
        {VK_LEFT, u"Left"},
        {VK_UP, u"Up"},
        {VK_RIGHT, u"Right"},
        {VK_DOWN, u"Down"},
        {VK_SNAPSHOT, u"Print Screen"},
        {VK_INSERT, u"Insert"},
        {VK_DELETE, u"Delete"},
        {VK_MULTIPLY, u"Num *"},
        {VK_ADD, u"Num +"},
        {VK_SEPARATOR, u"Num Enter"},
        {VK_SUBTRACT, u"Num -"},
        {VK_DECIMAL, u"Num ."},
        {VK_DIVIDE, u"Num /"},
        {VK_NUMLOCK, u"Num Lock"},
        {VK_SCROLL, u"Scroll Lock"},
        {VK_OEM_1, u";"},
        {VK_OEM_PLUS, u"="},
        {VK_OEM_COMMA, u","},
        {VK_OEM_MINUS, u"-"},
        {VK_OEM_PERIOD, u"."},
        {VK_OEM_2, u"/"},
        {VK_OEM_3, u"`"},
        {VK_OEM_4, u"["},
        {VK_OEM_5, u"\\"},
        {VK_OEM_6, u"]"},
        {VK_OEM_7, u"'"},
    };
    // A linear search; the first entry with this code wins.
    for (const Named& n : kNames)
        if (static_cast<int>(n.vk) == vk)
            return n.name;
    // 0 means no key, so it gets empty text rather than "0x00".
    if (vk == 0)
        return WString();
    char hex[16];
    // At least two upper-case hex digits: 0xE2 prints "0xE2", 0x7 prints "0x07".
    std::snprintf(hex, sizeof hex, "0x%02X", vk);
    return Utf8ToUtf16(hex);
}

WString HotKeyText(unsigned modifiers, unsigned vk)
{
    // Only both being zero gives the no-hotkey text; modifiers without a key still go on below and
    // end in empty key text.
    if (modifiers == 0 && vk == 0)
        return u"无";
    WString text;
    if (modifiers & MOD_CONTROL)
        text += u"Ctrl+";
    if (modifiers & MOD_SHIFT)
        text += u"Shift+";
    if (modifiers & MOD_ALT)
        text += u"Alt+";
    return text + KeyNameText(vk);
}

}  // namespace SOUI
