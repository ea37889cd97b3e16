/*
 * Builds FilePath values from a wide or an 8-bit name, filling the text, the UTF-8 bytes and the
 * null and has-name flags that the header's accessors return.
 */
#include "audio/player/FilePath.h"

#include "platform/Text.h"

FilePath FilePath::FromWide(const char16_t* text)
{
    FilePath path;
    if (!text)
        return path;
    path.m_null = false;
    path.m_text = text;
    path.m_hasName = !platform::HasUnpairedSurrogate(path.m_text);
    if (path.m_hasName)
        path.m_name = platform::Utf16ToUtf8(path.m_text);
    return path;
}

std::optional<FilePath> FilePath::FromAnsi(const char* text)
{
    FilePath path;
    // An engaged optional holding a null name comes back here, so nullopt means only that the code
    // page could not read the text.
    if (!text)
        return path;
    auto wide = platform::MultiByteToWide(CP_ACP, text);
    if (!wide)
        return std::nullopt;
    const auto back = platform::WideToMultiByte(CP_ACP, *wide);
    path.m_null = false;
    path.m_hasName = true;
    // The comparison runs to the original text's terminator, so every byte must come back
    // unchanged before the UTF-8 form of the wide text is used.
    path.m_name = back && *back == text ? platform::Utf16ToUtf8(*wide) : std::string(text);
    path.m_text = std::move(*wide);
    return path;
}
