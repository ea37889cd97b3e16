// Base64 (RFC 4648 alphabet with "+" and "/", "=" padding), used for
// pictures carried in comment tags.
#pragma once
#include <cstddef>
#include <cstdint>

// Decodes `length` characters into a malloc'd buffer (release with free).
// Succeeds only when the whole text is consumed: the length must be a
// multiple of 4 and padding may only end the text; line breaks are not
// allowed. An empty text succeeds with no bytes. On failure *out is NULL.
bool Base64Decode(const char* text, std::size_t length, std::uint8_t** out, std::size_t* outSize);
