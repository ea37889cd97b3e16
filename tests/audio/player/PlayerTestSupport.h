// Shared helpers of the player tests: WAVE images with known samples, a
// player wired to the simulated wave output, and an event recorder.
#pragma once
#include "tests/audio/AudioTestSupport.h"
#include "audio/player/DAv3e.h"
#include "audio/QEAudio.h"
#include "platform/sim/SimWaveOut.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace playertest {

// The rate of the test streams, and the frames of one ring buffer at it.
inline constexpr std::uint32_t kRate = 44100;
inline constexpr std::uint32_t kFrames = 2205;

// 16-bit stereo frames, interleaved, with a pattern that differs frame by frame.
inline std::vector<std::int16_t> Ramp(std::uint32_t frames)
{
    std::vector<std::int16_t> s(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        s[2 * i] = static_cast<std::int16_t>((i * 7) % 20000 - 10000);
        s[2 * i + 1] = static_cast<std::int16_t>(10000 - (i * 13) % 20000);
    }
    return s;
}

inline std::vector<std::int16_t> Constant(std::uint32_t frames, std::int16_t left, std::int16_t right)
{
    std::vector<std::int16_t> s(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        s[2 * i] = left;
        s[2 * i + 1] = right;
    }
    return s;
}

// A canonical 44-byte-header WAVE image of 16-bit samples.
inline std::vector<std::uint8_t> WaveImage(const std::vector<std::int16_t>& samples, std::uint32_t rate,
                                           std::uint16_t channels = 2)
{
    audiotest::WaveLayout layout;
    layout.channels = channels;
    layout.rate = rate;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
    return audiotest::BuildWave(layout, std::vector<std::uint8_t>(bytes, bytes + samples.size() * 2));
}

inline std::vector<std::uint8_t> Bytes(const std::vector<std::int16_t>& samples)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(samples.data());
    return std::vector<std::uint8_t>(b, b + samples.size() * 2);
}

inline std::vector<std::int16_t> Samples(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::int16_t> s(bytes.size() / 2);
    if (!s.empty())
        std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

// Empty when equal, else the sizes and the first differing index.
template <typename T>
std::string Diff(const std::vector<T>& got, const std::vector<T>& want)
{
    if (got == want)
        return "";
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    return "got " + std::to_string(got.size()) + " want " + std::to_string(want.size()) + ", first difference at " +
        std::to_string(i);
}

inline std::filesystem::path TempDir()
{
    const std::filesystem::path dir = std::filesystem::path(ZR5_TEST_TMP_DIR);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::filesystem::path WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    const auto path = TempDir() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

inline std::u16string U16(const std::filesystem::path& p)
{
    const std::string s = p.string();
    return std::u16string(s.begin(), s.end());
}

// Polls until the predicate holds; a guard against hangs, not a timing check.
inline bool WaitUntil(const std::function<bool()>& predicate, int limitMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Every callback the player makes, with the thread it came on.
struct EventLog {
    struct Entry {
        std::uint32_t message;
        std::uintptr_t param1;
        std::uintptr_t param2;
        std::thread::id thread;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
    std::function<int(std::uint32_t, std::uintptr_t, std::uintptr_t)> answer;

    static int Callback(libQEAudio::QEAudio*, std::uintptr_t user, std::uint32_t message, std::uintptr_t p1,
                        std::uintptr_t p2)
    {
        auto* self = reinterpret_cast<EventLog*>(user);
        {
            std::lock_guard lock(self->mutex);
            self->entries.push_back({message, p1, p2, std::this_thread::get_id()});
        }
        return self->answer ? self->answer(message, p1, p2) : 0;
    }
    int Count(std::uint32_t message)
    {
        std::lock_guard lock(mutex);
        int n = 0;
        for (auto& e : entries)
            n += e.message == message;
        return n;
    }
    std::vector<Entry> Copy()
    {
        std::lock_guard lock(mutex);
        return entries;
    }
};

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        player = static_cast<DAv3e*>(CreateQEAudio());
        player->SetWaveOutSystem(sim);
    }
    void TearDown() override
    {
        if (player)
            player->Destroy();
    }

    libQEAudio::PlayerStatus Status()
    {
        libQEAudio::PlayerStatus s{};
        player->GetPlayerStatus(&s);
        return s;
    }
    // Waits for the playback thread to end on its own, then settles with Stop.
    bool WaitForEnd()
    {
        const bool ended = WaitUntil([&] { return Status().fPlay == 0 && Status().fPause == 0; });
        player->Stop();
        return ended;
    }
    std::u16string Error() { return player->GetErrorText(); }

    std::shared_ptr<platform::SimWaveOutSystem> sim = std::make_shared<platform::SimWaveOutSystem>();
    // Outlives the player, which may still deliver queued messages while it is destroyed.
    EventLog log;
    DAv3e* player = nullptr;
};

}  // namespace playertest
