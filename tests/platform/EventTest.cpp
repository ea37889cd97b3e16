#include "platform/Event.h"
#include "platform/FileMapping.h"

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
    EXPECT_TRUE(ev.Wait(0));
    t.join();
    ev.Reset();
    EXPECT_FALSE(ev.IsSet());
}

TEST(FileMapping, MapsWholeFileAndEmptyFile)
{
    namespace fs = std::filesystem;
    fs::create_directories(ZR5_TEST_TMP_DIR);
    std::string path = std::string(ZR5_TEST_TMP_DIR) + "/map.bin";
    std::ofstream(path, std::ios::binary) << "hello";
    platform::ReadOnlyFileMapping map;
    ASSERT_TRUE(map.Open(path));
    ASSERT_EQ(map.Size(), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(map.Data()), 5), "hello");

    std::ofstream(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(map.Open(path));
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_FALSE(map.Open(std::string(ZR5_TEST_TMP_DIR)));  // a folder is not a stream
    EXPECT_FALSE(map.Open(path + ".missing"));
}
