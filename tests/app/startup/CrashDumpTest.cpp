#include "app/startup/CrashDump.h"
#include "platform/CrashDumpReader.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include <stdlib.h>

namespace fs = std::filesystem;

namespace {

// The program's call in a child that then crashes: the per-user folder
// (created on demand, here with a Chinese name so the conversion at the
// platform boundary matters) receives exactly one dump named after the
// executable and the time; a second installation changes nothing.
void ExpectDumpInUserFolder(const std::function<void(const fs::path&)>& install)
{
    // Each test its own folder: CTest runs them in parallel.
    fs::create_directories(ZR5_TEST_TMP_DIR);
    std::string pattern = std::string(ZR5_TEST_TMP_DIR) + "/crashdump-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    fs::path base = pattern;
    fs::path dumpFolder = base / "\xE7\x94\xA8\xE6\x88\xB7" / "KelvaroZr5";

    auto child = testsupport::RunInChild([&] {
        install(dumpFolder);
        InstallCrashHandler(u"/elsewhere");
        std::raise(SIGSEGV);
        return 4;
    });
    EXPECT_TRUE(child.Signalled(SIGSEGV)) << child.stderrText;

    ASSERT_TRUE(fs::exists(dumpFolder)) << child.stderrText;
    int dumps = 0;
    std::string module = fs::read_symlink("/proc/self/exe").stem().string();
    for (const auto& entry : fs::directory_iterator(dumpFolder)) {
        ++dumps;
        EXPECT_TRUE(std::regex_match(entry.path().filename().string(), std::regex(module + "_[0-9]{14}\\.dmp")));
        platform::CrashDumpReader dump;
        EXPECT_TRUE(dump.Open(entry.path().string())) << dump.Error();
        EXPECT_TRUE(dump.Complete());
        EXPECT_EQ(dump.Header().signal, static_cast<std::uint32_t>(SIGSEGV));
    }
    EXPECT_EQ(dumps, 1);
    fs::remove_all(base);
}

TEST(CrashDump, WideFolder)
{
    ExpectDumpInUserFolder(
        [](const fs::path& folder) { InstallCrashHandler(platform::Utf8ToUtf16(folder.string()).c_str()); });
}

TEST(CrashDump, Utf8Folder)
{
    ExpectDumpInUserFolder([](const fs::path& folder) { InstallCrashHandler(folder.string()); });
}

}  // namespace
