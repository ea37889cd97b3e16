/*
 * Builds and reads the device-interface names of device notices. MakeDeviceInterfaceName puts the
 * two ids between "#VID_" and "#" in front of a node path, NodePathOfDeviceName takes that prefix
 * off again, and ParseVidPid reads both ids back through ConvertFourHex, which checks the
 * characters itself before handing them to strtol.
 */
#include "app/pad/DeviceChange.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Converts exactly four characters as the C library's base-16 conversion
// does; false unless it consumed all four.
bool ConvertFourHex(const WString& text, std::size_t at, WORD* out)
{
    char buffer[5] = {};
    for (std::size_t i = 0; i < 4; ++i) {
        if (at + i >= text.size())
            return false;
        const char16_t c = text[at + i];
        // strtol works on narrow chars, so a NUL or any unit above ASCII fails here instead of
        // being narrowed into a different character.
        if (c == 0 || c > 0x7f)
            return false;
        buffer[i] = static_cast<char>(c);
    }
    char* end = nullptr;
    const long value = std::strtol(buffer, &end, 16);
    // The end pointer must sit after the fourth character; "04G1" stops at 'G' and fails.
    if (end != buffer + 4)
        return false;
    *out = static_cast<WORD>(value & 0xffff);
    return true;
}

}  // namespace

WString MakeDeviceInterfaceName(WORD vendorId, WORD productId, const WString& nodePath)
{
    char ids[32];
    // %04X pads and upper-cases, so vendor 0x46d becomes "046D".
    std::snprintf(ids, sizeof ids, "#VID_%04X&PID_%04X#", vendorId, productId);
    return u"\\\\?\\HID" + platform::Utf8ToUtf16(ids) + nodePath;
}

WString NodePathOfDeviceName(const WString& name)
{
    const std::size_t marker = name.find(u"#VID_");
    if (marker == WString::npos)
        return name;
    // The '#' that closes the ids; the node path is everything after it.
    const std::size_t second = name.find(u'#', marker + 1);
    if (second == WString::npos)
        return name;
    return name.substr(second + 1);
}

BOOL ParseVidPid(const WString& path, WORD* vendorId, WORD* productId)
{
    const std::size_t marker = path.find(u"#VID_");
    if (marker == WString::npos)
        return FALSE;
    WORD vid = 0;
    WORD pid = 0;
    // "#VID_" is five units long, so the vendor digits start at marker + 5.
    if (!ConvertFourHex(path, marker + 5, &vid))
        return FALSE;
    if (vendorId)
        *vendorId = vid;
    // 5 + 4 digits + "&PID_" (5) = 14; in "#VID_046D&PID_C52B#x" this reads "C52B".
    if (!ConvertFourHex(path, marker + 14, &pid))
        return FALSE;
    if (productId)
        *productId = pid;
    return TRUE;
}
