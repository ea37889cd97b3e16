// Shared pieces of the application tests: a scratch folder per test with
// HOME and XDG_DATA_HOME pointing into it, a notice recorder, and UTF-16 file
// helpers.
#pragma once
#include "app/core/IEffectPlayer.h"
#include "app/core/INotice.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace apptest {

namespace fs = std::filesystem;

// Gives each test its own folder, suite.test under ZR5_TEST_TMP_DIR, wiped at construction so a
// previous run's files never carry over. HOME and XDG_DATA_HOME are redirected into it and are not
// restored on destruction.
class ScratchFolder {
public:
    ScratchFolder()
    {
        // gtest gives null here when no test is running, so this may be built only inside a test
        // or fixture.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = fs::path(ZR5_TEST_TMP_DIR) / (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(m_path);
        fs::create_directories(m_path / "home");
        fs::create_directories(m_path / "program");
        ::setenv("HOME", (m_path / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_path / "home" / "data").c_str(), 1);
    }
    const fs::path& Path() const { return m_path; }
    // Sits under the XDG_DATA_HOME set above; the folder itself is not created here.
    std::string UserFolder() const { return (m_path / "home" / "data" / "KelvaroZr5").string(); }
    std::string ProgramFolder() const { return (m_path / "program").string(); }
    std::string SettingsPath() const { return UserFolder() + "/zr5config.ini"; }
    // Creates an (empty) file and returns its path.
    std::string Touch(const std::string& name) const
    {
        // Parent folders in `name` are not created; if one is missing, the stream fails without
        // reporting it.
        const fs::path p = m_path / name;
        std::ofstream(p, std::ios::binary) << "";
        return p.string();
    }

private:
    fs::path m_path;
};

// Appends text and caption as a pair, so texts[i] goes with captions[i].
class RecordingNotice : public INotice {
public:
    void ShowNotice(std::u16string_view text, std::u16string_view caption) override
    {
        texts.emplace_back(text);
        captions.emplace_back(caption);
    }
    // The source texts as they are.
    std::u16string Translate(std::u16string_view text) const override { return std::u16string(text); }
    std::vector<std::u16string> texts;
    std::vector<std::u16string> captions;
};

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the FF FE byte-order mark, then each code unit low byte first: u"A" gives FF FE 41 00.
// Surrogate pairs pass through as two units.
inline std::string Utf16File(const std::u16string& text)
{
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// Creates the parent folders first, so a path into a fresh user folder can be written.
inline void WriteUtf16File(const std::string& path, const std::u16string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << Utf16File(text);
}

inline std::u16string U16(const std::string& utf8)
{
    return platform::Utf8ToUtf16(utf8);
}

// Stands in for the engine: records every call and the bytes it was given.
struct PlayerLog {
    std::vector<std::string> calls;
    std::vector<std::uint8_t> memory;  // copy of the last OpenMemory bytes
    std::u16string path;
    // FakePlayer never changes this; the test's player factory counts into it.
    int created = 0;
    // Makes OpenMemory and OpenFile return 0 after the call and its data have still been recorded.
    bool openFails = false;
    bool playFails = false;
    int lengthMs = 1234;
};

// Keeps a reference to the log, so the PlayerLog must outlive every player made from it.
class FakePlayer : public IEffectPlayer {
public:
    explicit FakePlayer(PlayerLog& log) : m_log(log) {}
    int SetStreamVolume(int l, int r) override { return Call("volume " + std::to_string(l) + "," + std::to_string(r)); }
    // The bytes are copied before the call is logged, even when open is set to fail. copy 1,
    // dynamic 0, format 3 logs "memory 1,0,3".
    int OpenMemory(int copy, int dynamic, const void* data, size_t size, int format) override
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        m_log.memory.assign(p, p + size);
        Call("memory " + std::to_string(copy) + "," + std::to_string(dynamic) + "," + std::to_string(format));
        return !m_log.openFails;
    }
    int OpenFile(const char16_t* path, int format) override
    {
        m_log.path = path;
        Call("file " + std::to_string(format));
        return !m_log.openFails;
    }
    int GetStreamLengthMs() override
    {
        Call("length");
        return m_log.lengthMs;
    }
    int Play() override
    {
        Call("play");
        return !m_log.playFails;
    }
    int Stop() override { return Call("stop"); }
    int CloseStream() override { return Call("close"); }

private:
    // Always returns 1, so SetStreamVolume, Stop and CloseStream always report success.
    int Call(std::string what)
    {
        m_log.calls.push_back(std::move(what));
        return 1;
    }
    PlayerLog& m_log;
};

}  // namespace apptest
