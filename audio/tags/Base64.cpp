/*
 * Decodes Base64 four characters at a time into a malloc'd buffer, turning each group into up to
 * three bytes and failing unless the groups end exactly at `length`.
 */
#include "audio/tags/Base64.h"

#include <cstdlib>

namespace {

int Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

bool Base64Decode(const char* text, std::size_t length, std::uint8_t** out, std::size_t* outSize)
{
    if (!out || !outSize)
        return false;
    *out = nullptr;
    *outSize = 0;
    if (!text && length)
        return false;
    // There are at most three bytes per whole group; a length of 0 still allocates and succeeds
    // with no bytes.
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(length / 4 * 3 + 2));
    if (!buffer)
        return false;
    std::size_t n = 0;
    std::size_t i = 0;
    bool ended = false;
    // groups of 4; every index is checked against the length before use
    while (!ended && length - i >= 4) {
        int a = Value(text[i]), b = Value(text[i + 1]);
        if (a < 0 || b < 0)
            break;
        // Example: "QQ==" has a = b = 16, giving (16 << 2) | (16 >> 4) = 65 as its one byte.
        buffer[n++] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
        if (text[i + 2] == '=') {
            // "xx=" must be followed by a second '=' and end the text; otherwise i stays short of
            // length and the call fails.
            if (text[i + 3] != '=' || i + 4 != length)
                break;
            ended = true;
            i += 4;
            break;
        }
        int c = Value(text[i + 2]);
        if (c < 0)
            break;
        buffer[n++] = static_cast<std::uint8_t>(((b & 0x0F) << 4) | (c >> 2));
        if (text[i + 3] == '=') {
            if (i + 4 != length)
                break;
            ended = true;
            i += 4;
            break;
        }
        int d = Value(text[i + 3]);
        if (d < 0)
            break;
        buffer[n++] = static_cast<std::uint8_t>(((c & 0x03) << 6) | d);
        i += 4;
    }
    // An invalid character, misplaced padding or a trailing group of 1 to 3 characters leaves i
    // below length.
    if (i != length) {
        std::free(buffer);
        return false;
    }
    *out = buffer;
    *outSize = n;
    return true;
}
