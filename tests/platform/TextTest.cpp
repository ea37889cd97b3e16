#include "platform/Text.h"
#include "platform/Types.h"

#include <gtest/gtest.h>

using platform::MultiByteToWide;
using platform::WideToMultiByte;

TEST(Text, Utf8RoundTripsChinese)
{
    std::string utf8 = "主持专用 ok";
    auto wide = MultiByteToWide(CP_UTF8, utf8);
    ASSERT_TRUE(wide);
    EXPECT_EQ(*wide, u"主持专用 ok");
    EXPECT_EQ(WideToMultiByte(CP_UTF8, *wide).value(), utf8);
}

TEST(Text, GbkBothWays)
{
    const std::string gbk = "\xD6\xF7\xB3\xD6";  // 主持
    EXPECT_EQ(MultiByteToWide(CP_GBK, gbk).value(), u"主持");
    EXPECT_EQ(WideToMultiByte(CP_GBK, u"主持").value(), gbk);
}

TEST(Text, AnsiCodePageFollowsExplicitSetting)
{
    platform::SetAnsiCodePage("GBK");
    EXPECT_EQ(MultiByteToWide(CP_ACP, "\xD6\xF7").value(), u"主");
    platform::SetAnsiCodePage("");
    EXPECT_EQ(MultiByteToWide(CP_ACP, "abc").value(), u"abc");
}

TEST(Text, InvalidSequencesBecomeReplacementCharacters)
{
    EXPECT_EQ(MultiByteToWide(CP_UTF8,
                              "a\xFF"
                              "b")
                  .value(),
              u"a\uFFFDb");
    EXPECT_EQ(MultiByteToWide(CP_UTF8, "a\xE4\xB8").value(), u"a\uFFFD\uFFFD");
    const char16_t lone[] = {u'x', 0xD800, u'y', 0};
    EXPECT_EQ(WideToMultiByte(CP_UTF8, lone).value(), "x?y");
    EXPECT_EQ(WideToMultiByte(CP_ACP, u"").value(), "");
}

// Where a text may be cut, and whether it has a UTF-8 form at all.
TEST(Text, SurrogatePairsStayWhole)
{
    const struct {
        std::u16string text;
        bool unpaired;
        std::size_t keepOf2;  // units kept when at most 2 may be
    } cases[] = {
        {u"", false, 0},
        {u"ab", false, 2},
        {u"a\U0001F600", false, 1},  // a cut after the high half drops it
        {u"\U0001F600b", false, 2},
        {u"ab\U0001F600", false, 2},
        {u"a\xD83D", true, 2},  // a lone high half at the end
        {u"a\xDE00"
         u"b",
         true, 2},                   // a lone low half
        {u"\xDE00\xD83D", true, 2},  // the halves the wrong way round
        {u"\xD83D\xD83D\xDE00", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(c.unpaired, platform::HasUnpairedSurrogate(c.text));
        EXPECT_EQ(c.keepOf2, platform::PairSafeLength(c.text, 2));
        for (std::size_t at = 0; at <= c.text.size() + 1; ++at) {
            const bool between = at > 0 && at < c.text.size() && c.text[at - 1] >= 0xD800 && c.text[at - 1] <= 0xDBFF &&
                c.text[at] >= 0xDC00 && c.text[at] <= 0xDFFF;
            EXPECT_EQ(between, platform::SplitsPair(c.text, at)) << at;
        }
    }
}

// A text has a UTF-8 form exactly when it has no unpaired surrogate: every
// single unit and a unit after each kind of half come back from UTF-8
// unchanged unless a half stands alone.
TEST(Text, UnpairedSurrogatesAreWhatHasNoUtf8Form)
{
    for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
        for (const char16_t before : {u'a', u'\xD83D'}) {
            const std::u16string text{before, static_cast<char16_t>(unit)};
            const bool roundTrips = platform::Utf8ToUtf16(platform::Utf16ToUtf8(text)) == text;
            ASSERT_EQ(!roundTrips, platform::HasUnpairedSurrogate(text))
                << std::hex << unsigned(before) << " " << unsigned(unit);
        }
    }
}

TEST(Types, MulDivRoundsHalfAwayFromZeroAndRefusesOverflow)
{
    struct Case {
        int a, b, c, expected;
    } cases[] = {
        {10, 3, 4, 8},
        {5, 1, 2, 3},
        {-5, 1, 2, -3},
        {100, 100, 0, -1},
        {0x7FFFFFFF, 2, 1, -1},
        {0x40000000, 4, 2, -1},
        {1 << 20, 1 << 20, 1 << 10, 1 << 30},
    };
    for (auto& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}
