// The work area of a real X server: Xvfb runs no window manager, so it is
// the whole 1280x1024 screen the test runner starts.
#include "platform/desktop/WorkArea.h"

#include <gtest/gtest.h>

TEST(X11WorkArea, WithoutAWindowManagerIsTheScreen)
{
    const auto area = platform::QueryX11WorkArea();
    ASSERT_TRUE(area.has_value());
    EXPECT_EQ(*area, (platform::WorkArea{0, 0, 1280, 1024}));
}
