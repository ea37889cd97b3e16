#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {
namespace {

std::mutex g_ansiMutex;
std::string g_ansiName;  // empty: the locale's codeset

std::string CodePageName(unsigned codePage)
{
    switch (codePage) {
    case CP_UTF8:
        return "UTF-8";
    case CP_GBK:
        return "GBK";
    case CP_ACP:
        return AnsiCodePageName();
    default:
        return "CP" + std::to_string(codePage);
    }
}

// Owns one iconv descriptor.
class Converter {
public:
    Converter(const std::string& to, const std::string& from) : m_cd(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter()
    {
        if (ok())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as possible; returns false on a stop other than an
    // invalid or incomplete sequence (which the caller handles).
    size_t run(const char*& in, size_t& inLeft, std::string& out)
    {
        char buffer[4096];
        char* inPtr = const_cast<char*>(in);
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            size_t r = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
            out.append(buffer, outPtr - buffer);
            if (r == static_cast<size_t>(-1)) {
                if (errno == E2BIG)
                    continue;
                in = inPtr;
                return errno;
            }
        }
        // flush shift state
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer, outPtr - buffer);
        in = inPtr;
        return 0;
    }

    void reset() { iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t m_cd;
};

}  // namespace

void SetAnsiCodePage(const std::string& iconvName)
{
    std::lock_guard lock(g_ansiMutex);
    g_ansiName = iconvName;
}

namespace {

// The environment's codeset, looked up once: it cannot change while the
// program runs, and building a locale maps its files each time.
const std::string& LocaleCodePageName()
{
    static const std::string name = [] {
        // nl_langinfo reflects the C locale until someone calls setlocale; the
        // environment's codeset is what users mean by their code page.
        locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        std::string found;
        if (loc != static_cast<locale_t>(0)) {
            found = nl_langinfo_l(CODESET, loc);
            freelocale(loc);
        }
        if (found.empty() || found == "ANSI_X3.4-1968")
            found = "UTF-8";
        return found;
    }();
    return name;
}

// Open descriptors are kept per thread (a descriptor carries conversion
// state and is not shared between threads), one per pair of code pages.
Converter* CachedConverter(const std::string& to, const std::string& from)
{
    struct Entry {
        std::string to;
        std::string from;
        std::unique_ptr<Converter> converter;
    };
    thread_local std::vector<Entry> cache;
    for (Entry& e : cache)
        if (e.to == to && e.from == from) {
            e.converter->reset();
            return e.converter.get();
        }
    auto converter = std::make_unique<Converter>(to, from);
    if (!converter->ok())
        return nullptr;
    // A handful of pairs are in use; a bound keeps a caller that cycles
    // through code pages from collecting descriptors.
    if (cache.size() >= 8)
        cache.erase(cache.begin());
    cache.push_back({to, from, std::move(converter)});
    return cache.back().converter.get();
}

}  // namespace

std::string AnsiCodePageName()
{
    {
        std::lock_guard lock(g_ansiMutex);
        if (!g_ansiName.empty())
            return g_ansiName;
    }
    return LocaleCodePageName();
}

std::optional<WString> MultiByteToWide(unsigned codePage, std::string_view text)
{
    Converter* cached = CachedConverter("UTF-16LE", CodePageName(codePage));
    if (!cached)
        return std::nullopt;
    Converter& conv = *cached;
    std::string bytes;
    const char* in = text.data();
    size_t left = text.size();
    while (left > 0) {
        int err = static_cast<int>(conv.run(in, left, bytes));
        if (err == 0)
            break;
        // invalid or incomplete sequence: one replacement character per bad byte
        bytes.append("\xFD\xFF", 2);
        ++in;
        --left;
        conv.reset();
    }
    WString result(bytes.size() / 2, u'\0');
    std::memcpy(result.data(), bytes.data(), result.size() * 2);
    return result;
}

std::optional<std::string> WideToMultiByte(unsigned codePage, std::u16string_view text)
{
    Converter* cached = CachedConverter(CodePageName(codePage), "UTF-16LE");
    if (!cached)
        return std::nullopt;
    Converter& conv = *cached;
    std::string out;
    const char* in = reinterpret_cast<const char*>(text.data());
    size_t left = text.size() * 2;
    while (left > 0) {
        int err = static_cast<int>(conv.run(in, left, out));
        if (err == 0)
            break;
        // unmappable character or lone surrogate: the default character
        out.push_back('?');
        size_t skip = 2;
        if (left >= 4) {
            char16_t c;
            std::memcpy(&c, in, 2);
            char16_t d;
            std::memcpy(&d, in + 2, 2);
            if (IsHighSurrogate(c) && IsLowSurrogate(d))
                skip = 4;
        }
        skip = std::min(skip, left);
        in += skip;
        left -= skip;
        conv.reset();
    }
    return out;
}

bool HasUnpairedSurrogate(std::u16string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
            ++i;
        else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i]))
            return true;
    }
    return false;
}

std::size_t PairSafeLength(std::u16string_view text, std::size_t units)
{
    if (text.size() <= units)
        return text.size();
    return units > 0 && IsHighSurrogate(text[units - 1]) ? units - 1 : units;
}

WString Utf8ToUtf16(std::string_view text)
{
    return MultiByteToWide(CP_UTF8, text).value_or(WString());
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    return WideToMultiByte(CP_UTF8, text).value_or(std::string());
}

size_t WLen(const char16_t* text)
{
    size_t n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

}  // namespace platform
