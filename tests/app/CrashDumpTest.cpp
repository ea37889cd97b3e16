/*
 * Runs a child process that installs the crash handler twice and raises SIGSEGV. The child must
 * end by that signal. The first folder must then hold exactly one dump, named after this
 * executable's stem with a 14-digit stamp, that opens, is complete and records SIGSEGV.
 */
#include "app/CrashDump.h"
#include "platform/CrashDumpReader.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

// The program's call: a UTF-16 per-user folder (here with a Chinese name, so
// the conversion at the platform boundary matters) receives the dump.
TEST(CrashDump, ChildCrashLeavesDumpInTheUserFolder)
{
    fs::path base = fs::path(ZR5_TEST_TMP_DIR) / "crashdump";
    fs::remove_all(base);
    fs::create_directories(base);
    std::u16string folder = platform::Utf8ToUtf16(base.string()) + u"/\u7528\u6237/KelvaroZr5";

    auto child = testsupport::RunInChild([&] {
        InstallCrashHandler(folder.c_str());
        // The dump is expected under the first folder, so this second call must not redirect it.
        InstallCrashHandler(u"/elsewhere");
        std::raise(SIGSEGV);
        return 4;
    });
    EXPECT_TRUE(child.Signalled(SIGSEGV)) << child.stderrText;

    // The same folder name as UTF-8 bytes, which the handler's conversion from UTF-16 has to
    // produce.
    fs::path dumpFolder = base / "\xE7\x94\xA8\xE6\x88\xB7" / "KelvaroZr5";
    ASSERT_TRUE(fs::exists(dumpFolder)) << child.stderrText;
    int dumps = 0;
    std::string module = fs::read_symlink("/proc/self/exe").stem().string();
    for (const auto& entry : fs::directory_iterator(dumpFolder)) {
        ++dumps;
        EXPECT_TRUE(std::regex_match(entry.path().filename().string(),
                                     std::regex(module + "_[0-9]{14}\\.dmp")));
        platform::CrashDumpReader dump;
        EXPECT_TRUE(dump.Open(entry.path().string())) << dump.Error();
        EXPECT_TRUE(dump.Complete());
        EXPECT_EQ(dump.Header().signal, static_cast<std::uint32_t>(SIGSEGV));
    }
    // Exactly one file, so neither the second install nor any retry may add another dump.
    EXPECT_EQ(dumps, 1);
    fs::remove_all(base);
}
