// Text conversions between wide (UTF-16), ANSI and UTF-8 texts. Each result
// is allocated with malloc (release it with free), always terminated, and
// NULL only when memory runs out. A NULL or unconvertible input gives an
// empty text.
#pragma once

// Wide text of `length` characters (-1: up to the terminator) to ANSI.
char* WideToAnsi(const char16_t* text, int length);
// ANSI text of `length` bytes (-1: up to the terminator) to wide.
char16_t* AnsiToWide(const char* text, int length);
// UTF-8 text (up to the terminator) to wide.
char16_t* Utf8ToWide(const char* text);
