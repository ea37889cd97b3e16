// Plain integer types and constants under the names the program's code was
// designed with. Words that held a pointer or handle are pointer-sized.
#pragma once
#include <cstdint>
#include <cstddef>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;

// a * b / c rounded half away from zero, computed in 64 bits; -1 when c is 0
// or the result does not fit in 32 bits.
int MulDiv(int a, int b, int c);
