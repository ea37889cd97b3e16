/*
 * Converts text between wide and byte encodings through the platform conversion functions, then
 * copies the result into a malloc'd, zero-terminated buffer. A failed conversion becomes an empty
 * string through value_or, so a NULL result here comes only from malloc.
 */
#include "audio/TextConvert.h"

#include "platform/Text.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

char16_t* WideCopy(const std::u16string& text)
{
    // The extra unit holds the terminator, so an empty text still gets a one-unit buffer holding
    // just 0.
    auto* out = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
    if (!out)
        return nullptr;
    std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
    out[text.size()] = 0;
    return out;
}

char16_t* ToWide(unsigned codePage, const char* text, int length)
{
    std::u16string wide;
    if (text) {
        // A negative length means the input is zero-terminated. Any other length is a byte count,
        // so embedded zeros are converted too.
        std::string_view view =
            length < 0 ? std::string_view(text) : std::string_view(text, static_cast<size_t>(length));
        wide = platform::MultiByteToWide(codePage, view).value_or(std::u16string());
    }
    return WideCopy(wide);
}

}  // namespace

char* WideToAnsi(const char16_t* text, int length)
{
    std::string ansi;
    if (text) {
        std::u16string_view view =
            length < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<size_t>(length));
        ansi = platform::WideToMultiByte(CP_ACP, view).value_or(std::string());
    }
    auto* out = static_cast<char*>(std::malloc(ansi.size() + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, ansi.data(), ansi.size());
    out[ansi.size()] = 0;
    return out;
}

char16_t* AnsiToWide(const char* text, int length)
{
    return ToWide(CP_ACP, text, length);
}

char16_t* Utf8ToWide(const char* text)
{
    return ToWide(CP_UTF8, text, -1);
}
