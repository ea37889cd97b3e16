// Telling a key's auto-repeat from the user pressing it again, when a
// release may have gone unseen (the window with the focus went away first).
#include "kit/gtk/GtkBackend.h"

#include <gtest/gtest.h>

using SOUI::GtkBackend;

TEST(HeldKeys, RepeatsFollowThePressWithinTheRepeatTimingOnly)
{
    // The keyboard repeats 500 ms after a press, then every 30 ms.
    GtkBackend::HeldKeys keys(500, 30);
    const unsigned kReturn = 36, kA = 38;
    EXPECT_FALSE(keys.Press(kReturn, 1000));
    EXPECT_TRUE(keys.Press(kReturn, 1500));  // the first repeat
    EXPECT_TRUE(keys.Press(kReturn, 1530));
    EXPECT_FALSE(keys.Press(kA, 1540));      // another key is its own
    keys.Release(kReturn);
    EXPECT_FALSE(keys.Press(kReturn, 1600));  // pressed again after its release
    // Its release went unseen: a press seconds later is a new press, not a
    // repeat; the server's own repeats of a key it still holds stay repeats.
    EXPECT_FALSE(keys.Press(kReturn, 4000));
    EXPECT_TRUE(keys.Press(kReturn, 4600));
    // The event clock wraps around.
    EXPECT_FALSE(keys.Press(kA, 0xFFFFFFF0u));
    EXPECT_TRUE(keys.Press(kA, 0x00000010u));
}
