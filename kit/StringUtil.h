// Small text helpers shared by the kit's parsers.
#pragma once
#include "platform/Text.h"

#include <string>
#include <string_view>
#include <vector>

namespace SOUI {

WString ToLower(std::u16string_view s);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
WString Trim(std::u16string_view s);
// Splits at every separator; empty fields are dropped.
std::vector<WString> SplitString(std::u16string_view s, char16_t sep);
// Integer in decimal or, with "0x", hexadecimal; leading spaces and a sign
// allowed. false when no digit was read.
// allowHex false reads decimal digits only ("0x1F" gives 0).
bool ParseInt(std::u16string_view s, int& out, bool allowHex = true);
int ToInt(std::u16string_view s, int fallback = 0);
// A decimal field as wcstol(…, 10) reads it: leading blanks, a sign, then
// digits up to the first other character; no digit gives 0. Saturated.
int DecimalToInt(std::u16string_view s);
// Comma separated integers ("5,5,5,5"); fewer fields than asked leave the rest.
std::vector<int> ParseIntList(std::u16string_view s);
// Geometry read from layouts (positions, sizes, margins, intervals) is held
// to +-kMaxCoord, far beyond any screen, so that sums and products of a few
// of them cannot overflow an int; ClampCoord brings wide results back.
inline constexpr int kMaxCoord = 1 << 20;
int ClampCoord(long long v);
int ToCoord(std::u16string_view s, int fallback = 0);
std::vector<int> ParseCoordList(std::u16string_view s);
WString U16(std::string_view utf8);
std::string U8(std::u16string_view utf16);
WString IntToWString(int v);

}  // namespace SOUI
