/*
 * Checks conversions between the current ANSI code page, UTF-8 and UTF-16: each case sets the code
 * page through a scoped guard, converts, and compares the returned buffer, which is released with
 * std::free. Null input must still give an allocated, empty, terminated string.
 */
#include "audio/TextConvert.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The converters return buffers released with std::free, so Owned frees them that way.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

struct AnsiPage {
    // The destructor sets the code page name back to empty, so a case's page does not leak into
    // the next one.
    explicit AnsiPage(const char* name) { platform::SetAnsiCodePage(name); }
    ~AnsiPage() { platform::SetAnsiCodePage(""); }
};

}  // namespace

// A length of 3 converts only "abc"; a truncated UTF-8 sequence becomes U+FFFD.
TEST(TextConvert, Table)
{
    struct Case {
        const char* page;
        const char* ansi;
        int length;
        std::u16string wide;
    } cases[] = {
        {"UTF-8", "喊麦专用", -1, u"喊麦专用"},   {"UTF-8", "abcdef", 3, u"abc"},
        {"GBK", "\xBA\xB0\xC2\xF3", -1, u"喊麦"}, {"UTF-8", "", -1, u""},
        {"UTF-8", "a\xC3", -1, u"a\uFFFD"},
    };
    for (const auto& c : cases) {
        AnsiPage page(c.page);
        Owned<char16_t> wide(AnsiToWide(c.ansi, c.length));
        ASSERT_TRUE(wide);
        EXPECT_EQ(std::u16string(wide.get()), c.wide) << c.ansi;
    }
    {
        AnsiPage page("GBK");
        // A length of 3 wide characters covers both CJK characters and one x, which in GBK are 5
        // bytes.
        Owned<char> ansi(WideToAnsi(u"喊麦xyz", 3));
        EXPECT_STREQ(ansi.get(), "\xBA\xB0\xC2\xF3x");
    }
    Owned<char16_t> utf8(Utf8ToWide("主持"));
    EXPECT_EQ(std::u16string(utf8.get()), u"主持");
}

TEST(TextConvert, NullInputGivesEmptyTerminatedText)
{
    Owned<char16_t> wide(AnsiToWide(nullptr, -1));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide.get()[0], 0);
    Owned<char> ansi(WideToAnsi(nullptr, -1));
    ASSERT_TRUE(ansi);
    EXPECT_EQ(ansi.get()[0], 0);
    Owned<char16_t> utf8(Utf8ToWide(nullptr));
    ASSERT_TRUE(utf8);
    EXPECT_EQ(utf8.get()[0], 0);
}
