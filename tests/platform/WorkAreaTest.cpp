#include "platform/desktop/WorkArea.h"

#include <gtest/gtest.h>

namespace {

TEST(WorkArea, PicksTheCurrentDesktopClippedToTheScreen)
{
    // Two desktops: the first with a 30-pixel top panel, the second with a
    // 48-pixel dock on the left.
    const long two[] = {0, 30, 1280, 994, 48, 0, 1232, 1024};
    const long past[] = {-10, -10, 5000, 5000};
    const long empty[] = {0, 0, 0, 100};
    struct Case {
        const long* values;
        std::size_t count;
        long desktop;
        platform::WorkArea want;
    } cases[] = {
        {two, 8, 0, {0, 30, 1280, 1024}},  {two, 8, 1, {48, 0, 1280, 1024}},
        {two, 8, 2, {0, 0, 1280, 1024}},  // no entry for that desktop: the screen
        {two, 7, 1, {0, 0, 1280, 1024}},  // entry cut short
        {two, 8, -1, {0, 0, 1280, 1024}},  {nullptr, 0, 0, {0, 0, 1280, 1024}},
        {past, 4, 0, {0, 0, 1280, 1024}},   // larger than the screen: clipped
        {empty, 4, 0, {0, 0, 1280, 1024}},  // empty rectangle: the screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "desktop " << c.desktop << " count " << c.count);
        EXPECT_EQ(platform::PickWorkArea(c.values, c.count, c.desktop, 1280, 1024), c.want);
    }
}

}  // namespace
