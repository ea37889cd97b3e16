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
    EXPECT_EQ(MultiByteToWide(CP_UTF8, "a\xFF" "b").value(), u"a\uFFFDb");
    EXPECT_EQ(MultiByteToWide(CP_UTF8, "a\xE4\xB8").value(), u"a\uFFFD\uFFFD");
    const char16_t lone[] = {u'x', 0xD800, u'y', 0};
    EXPECT_EQ(WideToMultiByte(CP_UTF8, lone).value(), "x?y");
    EXPECT_EQ(WideToMultiByte(CP_ACP, u"").value(), "");
}

TEST(Types, MulDivRoundsHalfAwayFromZeroAndRefusesOverflow)
{
    struct Case { int a, b, c, expected; } cases[] = {
        {10, 3, 4, 8}, {5, 1, 2, 3}, {-5, 1, 2, -3}, {100, 100, 0, -1},
        {0x7FFFFFFF, 2, 1, -1}, {0x40000000, 4, 2, -1}, {1 << 20, 1 << 20, 1 << 10, 1 << 30},
    };
    for (auto& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}
