#include "platform/CrashDumpReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::CrashDumpReader;
using platform::CrashSection;

namespace {

using Bytes = std::vector<std::uint8_t>;

template <typename T>
void Append(Bytes& out, const T& value)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

void AppendSection(Bytes& out, CrashSection type, const std::string& payload)
{
    Append(out, platform::CrashSectionHeader{static_cast<std::uint32_t>(type), 0, payload.size()});
    out.insert(out.end(), payload.begin(), payload.end());
}

Bytes HeaderOnly()
{
    Bytes out;
    platform::CrashDumpHeader h{};
    std::memcpy(h.magic, platform::kCrashDumpMagic, sizeof h.magic);
    h.version = platform::kCrashDumpVersion;
    h.headerSize = sizeof h;
    h.signal = 11;
    Append(out, h);
    return out;
}

Bytes ValidDump()
{
    Bytes out = HeaderOnly();
    AppendSection(out, CrashSection::Info, "module=m\nexe=/x/m\n");
    AppendSection(out, CrashSection::Maps, "00400000-00401000 r-xp 00000000 00:00 0 /x/m\n");
    AppendSection(out, CrashSection::End, "");
    return out;
}

std::string WriteFixture(const Bytes& bytes)
{
    fs::create_directories(ZR5_TEST_TMP_DIR);
    // Named after the test: CTest runs the tests of this file in parallel.
    std::string path = std::string(ZR5_TEST_TMP_DIR) + "/" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".dmp";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(CrashDumpReader, ReadsSectionsOfAValidDump)
{
    CrashDumpReader dump;
    ASSERT_TRUE(dump.Open(WriteFixture(ValidDump()))) << dump.Error();
    EXPECT_TRUE(dump.Complete());
    EXPECT_EQ(dump.Header().signal, 11u);
    ASSERT_EQ(dump.Sections().size(), 3u);
    auto info = dump.Payload(*dump.Find(CrashSection::Info));
    EXPECT_EQ(std::string(info.begin(), info.end()), "module=m\nexe=/x/m\n");
    EXPECT_EQ(dump.Find(CrashSection::Memory), nullptr);
    EXPECT_TRUE(dump.Payload(*dump.Find(CrashSection::Maps), 4).empty());  // over the caller's bound
}

TEST(CrashDumpReader, DescribesReturnAddressesByMappedFile)
{
    Bytes bytes = HeaderOnly();
    AppendSection(bytes, CrashSection::Maps,
                  "00400000-00401000 r-xp 00000000 08:01 41 /x/m\n"
                  "7f0000000000-7f0000001000 r-xp 00002000 08:01 42 /lib/with space.so\n"
                  "00500000-00501000 rw-p 00000000 00:00 0 [heap]\n"
                  "cut-short line\n");
    std::string frames;
    for (std::uint64_t address : {0x400123ull, 0x7f0000000010ull, 0x500000ull, 0x10ull})
        frames.append(reinterpret_cast<const char*>(&address), sizeof address);
    frames += "xyz";  // a partial trailing word is ignored
    AppendSection(bytes, CrashSection::Backtrace, frames);
    AppendSection(bytes, CrashSection::End, "");

    CrashDumpReader dump;
    ASSERT_TRUE(dump.Open(WriteFixture(bytes)));
    auto described = dump.DescribeBacktrace();
    ASSERT_EQ(described.size(), 4u);
    EXPECT_EQ(described[0], "0x400123 /x/m+0x123");
    EXPECT_EQ(described[1], "0x7f0000000010 /lib/with space.so+0x2010");
    EXPECT_EQ(described[2], "0x500000");
    EXPECT_EQ(described[3], "0x10");
}

TEST(CrashDumpReader, DamagedFiles)
{
    const std::size_t header = sizeof(platform::CrashDumpHeader);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        bool opens;
        bool complete;
    } cases[] = {
        {"empty file", [](Bytes& b) { b.clear(); }, false, false},
        {"cut inside the header", [&](Bytes& b) { b.resize(header - 1); }, false, false},
        {"wrong magic", [](Bytes& b) { b[0] = 'X'; }, false, false},
        {"unknown version", [](Bytes& b) { b[8] = 99; }, false, false},
        {"header size past the end", [](Bytes& b) { b[12] = 0xFF; b[13] = 0xFF; }, false, false},
        {"section size past the end",
         [&](Bytes& b) { std::memset(&b[header + 8], 0xFF, 8); }, false, false},
        {"section header cut short", [&](Bytes& b) { b.resize(b.size() - 4); }, false, false},
        {"no End section", [&](Bytes& b) { b.resize(b.size() - 16); }, true, false},
        {"only the header", [&](Bytes& b) { b.resize(header); }, true, false},
    };
    for (const auto& c : cases) {
        Bytes bytes = ValidDump();
        c.damage(bytes);
        CrashDumpReader dump;
        EXPECT_EQ(dump.Open(WriteFixture(bytes)), c.opens) << c.name;
        EXPECT_EQ(dump.Complete(), c.complete) << c.name;
        if (!c.opens) {
            EXPECT_FALSE(dump.Error().empty()) << c.name;
        }
    }
}

}  // namespace
