// UTF-16 text and code-page conversions.
//
// Every "wide" text of the program is UTF-16 (char16_t), never wchar_t.
// The "ANSI" code page is the locale's codeset (UTF-8 on current systems)
// unless a caller sets it explicitly; code page 65001 is UTF-8 itself.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

using WString = std::u16string;
using WChar = char16_t;

inline constexpr unsigned CP_ACP = 0;
inline constexpr unsigned CP_UTF8 = 65001;
inline constexpr unsigned CP_GBK = 936;

namespace platform {

// Sets the iconv name of the ANSI code page ("UTF-8", "GBK" …); an empty name
// returns to the locale's codeset. Thread-safe.
void SetAnsiCodePage(const std::string& iconvName);
// The iconv name the ANSI code page currently maps to.
std::string AnsiCodePageName();

// Converts 8-bit text in a code page (CP_ACP, CP_UTF8, CP_GBK) to UTF-16.
// Invalid byte sequences become U+FFFD, as the original platform does with
// flags 0. nullopt when the code page is unknown to iconv.
std::optional<WString> MultiByteToWide(unsigned codePage, std::string_view text);

// Converts UTF-16 to 8-bit text in a code page. Characters the code page
// cannot hold, and unpaired surrogates, become '?'.
std::optional<std::string> WideToMultiByte(unsigned codePage, std::u16string_view text);

// Shorthands for the common cases; UTF-8 paths at the platform boundary.
WString Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// The halves of a UTF-16 surrogate pair.
inline bool IsHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
inline bool IsLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}
// True when position `at` of `text` falls between the halves of a pair.
inline bool SplitsPair(std::u16string_view text, std::size_t at)
{
    return at > 0 && at < text.size() && IsHighSurrogate(text[at - 1]) && IsLowSurrogate(text[at]);
}
// True when a surrogate in `text` is not half of a pair: such a text has no
// UTF-8 form, so it cannot name a file.
bool HasUnpairedSurrogate(std::u16string_view text);
// How many units of `text` to keep so that at most `units` are kept and the
// cut does not fall between the halves of a pair.
std::size_t PairSafeLength(std::u16string_view text, std::size_t units);

// Value of a hexadecimal digit (0-9, a-f, A-F); -1 for any other character.
inline int HexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Length of a zero-terminated UTF-16 text.
size_t WLen(const char16_t* text);

}  // namespace platform
