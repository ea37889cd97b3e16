/*
 * Tests platform::Event: a set auto-reset event lets one Wait through, while a manual-reset event
 * set by another thread stays set until Reset.
 */
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

TEST(Event, AutoResetLetsOneWaiterThrough)
{
    platform::Event ev(false, true);
    EXPECT_TRUE(ev.Wait(0));
    EXPECT_FALSE(ev.Wait(10));
}

TEST(Event, ManualResetStaysSetAndWakesAcrossThreads)
{
    platform::Event ev(true, false);
    std::thread t([&] { ev.Set(); });
    EXPECT_TRUE(ev.Wait(5000));
    // Waiting does not clear this event, so a second Wait succeeds at once.
    EXPECT_TRUE(ev.Wait(0));
    t.join();
    ev.Reset();
    EXPECT_FALSE(ev.IsSet());
}
