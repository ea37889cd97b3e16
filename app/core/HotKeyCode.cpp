/*
 * Display text for keys and packed hotkey codes, handed to the window kit's key-name functions.
 */
#include "app/core/HotKeyCode.h"

#include "kit/HotKeyName.h"

WString VirtualKeyName(int virtualKey)
{
    return SOUI::KeyNameText(static_cast<unsigned>(virtualKey));
}

WString FormatHotKey(HotKeyCode code)
{
    return SOUI::HotKeyText(static_cast<unsigned>(HotKeyModifiers(code)),
                            static_cast<unsigned>(HotKeyVirtualKey(code)));
}
