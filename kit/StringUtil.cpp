/*
 * Text helpers for the layout parsers, working on UTF-16: ASCII-only case folding, trimming,
 * splitting on one separator, and integer parsing that saturates at the int range. ParseInt
 * underlies ToInt, DecimalToInt, ToCoord and both list parsers. The coordinate variants clamp
 * further, to ±kMaxCoord. U16 and U8 hand the conversion to the platform layer.
 */
#include "kit/StringUtil.h"

#include <algorithm>

#include <cstdlib>

namespace SOUI {

WString ToLower(std::u16string_view s)
{
    // Only ASCII A–Z are folded. Every other character is kept as is.
    WString r(s);
    for (auto& c : r)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return r;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b)
{
    // The size check is a shortcut, since ToLower keeps the length.
    return a.size() == b.size() && ToLower(a) == ToLower(b);
}

WString Trim(std::u16string_view s)
{
    size_t b = 0, e = s.size();
    // Only space, tab, CR and LF count as blanks.
    while (b < e && (s[b] == u' ' || s[b] == u'\t' || s[b] == u'\r' || s[b] == u'\n'))
        ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t' || s[e - 1] == u'\r' || s[e - 1] == u'\n'))
        --e;
    return WString(s.substr(b, e - b));
}

std::vector<WString> SplitString(std::u16string_view s, char16_t sep)
{
    std::vector<WString> out;
    size_t start = 0;
    // The <= bound lets the last field without a trailing separator through. start then passes the
    // end and the loop stops. "a,,b," gives {"a","b"}, and empty input gives no fields.
    while (start <= s.size()) {
        size_t pos = s.find(sep, start);
        if (pos == std::u16string_view::npos)
            pos = s.size();
        if (pos > start)
            out.emplace_back(s.substr(start, pos - start));
        start = pos + 1;
    }
    return out;
}

bool ParseInt(std::u16string_view s, int& out, bool allowHex)
{
    size_t i = 0;
    // Only spaces and tabs may precede the sign. A leading CR or LF makes the parse fail.
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t'))
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
        neg = s[i++] == u'-';
    int base = 10;
    if (allowHex && i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    long long v = 0;
    bool any = false;
    for (; i < s.size(); ++i) {
        const int d = platform::HexDigitValue(s[i]);
        // A digit outside the base ends the number, so "12px" gives 12, and a decimal read stops
        // at "A".
        if (d < 0 || d >= base)
            break;
        any = true;
        // Digits are still consumed past 2^40 but no longer accumulated, so long input cannot
        // overflow the long long before the final clamp.
        if (v < (1LL << 40))
            v = v * base + d;
    }
    if (!any)
        return false;
    if (neg)
        v = -v;
    // Out-of-range values saturate: "99999999999" gives 2147483647, and with a minus sign,
    // -2147483648.
    if (v > 0x7fffffffLL)
        v = 0x7fffffffLL;
    if (v < -0x7fffffffLL - 1)
        v = -0x7fffffffLL - 1;
    out = static_cast<int>(v);
    return true;
}

int ToInt(std::u16string_view s, int fallback)
{
    int v = fallback;
    // On failure the fallback is returned, whatever ParseInt left in v.
    return ParseInt(s, v) ? v : fallback;
}

int DecimalToInt(std::u16string_view s)
{
    int v = 0;
    // Hex is off here, so "0x1F" reads as 0 and stops at the x.
    return ParseInt(s, v, false) ? v : 0;
}

int ClampCoord(long long v)
{
    // kMaxCoord is 2^20, so 5000000 comes back as 1048576.
    return static_cast<int>(std::clamp<long long>(v, -kMaxCoord, kMaxCoord));
}

int ToCoord(std::u16string_view s, int fallback)
{
    int v = 0;
    // Only parsed values are clamped; the fallback is returned as given.
    return ParseInt(s, v) ? ClampCoord(v) : fallback;
}

std::vector<int> ParseCoordList(std::u16string_view s)
{
    std::vector<int> out;
    // Empty fields are dropped, so "1,,2" gives {1,2}. A non-numeric field gives 0.
    for (const auto& f : SplitString(s, u','))
        out.push_back(ToCoord(f));
    return out;
}

std::vector<int> ParseIntList(std::u16string_view s)
{
    std::vector<int> out;
    for (const auto& f : SplitString(s, u','))
        out.push_back(ToInt(f));
    return out;
}

WString U16(std::string_view utf8)
{
    return platform::Utf8ToUtf16(utf8);
}
std::string U8(std::u16string_view utf16)
{
    return platform::Utf16ToUtf8(utf16);
}

WString IntToWString(int v)
{
    return U16(std::to_string(v));
}

}  // namespace SOUI
