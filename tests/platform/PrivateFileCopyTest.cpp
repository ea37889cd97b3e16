#include "platform/PrivateFileCopy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

TEST(PrivateFileCopy, CopiesWholeFileAndEmptyFile)
{
    namespace fs = std::filesystem;
    fs::create_directories(ZR5_TEST_TMP_DIR);
    const std::string path = std::string(ZR5_TEST_TMP_DIR) + "/copy.bin";
    std::ofstream(path, std::ios::binary) << "hello";
    platform::PrivateFileCopy copy;
    ASSERT_TRUE(copy.Open(path, 100));
    ASSERT_EQ(copy.Size(), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.Data()), 5), "hello");
    platform::FileIdentity same;
    ASSERT_TRUE(platform::IdentifyFile(path, same));
    EXPECT_TRUE(copy.Identity() == same);

    // The copy does not follow the file: shrinking it cannot touch what was read.
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.Data()), 5), "hello");

    ASSERT_TRUE(copy.Open(path, 100));
    EXPECT_EQ(copy.Size(), 0u);
    std::ofstream(path, std::ios::binary) << "hello";
    EXPECT_FALSE(copy.Open(path, 4));  // larger than allowed
    EXPECT_FALSE(copy.Open(std::string(ZR5_TEST_TMP_DIR), 100));  // a folder is not a stream
    EXPECT_FALSE(copy.Open(path + ".missing", 100));
}
