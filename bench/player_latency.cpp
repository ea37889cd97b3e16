// How soon a hotkey sounds: the time from Play to the first buffer handed to
// the wave-output layer (simulated device), and to the first buffer written
// into ALSA's null device, for a built-in-sized WAVE image in memory (the
// pad's road) and for an MP3 file. Aim: well under 10 ms. Also the cost of
// one status poll while playing.
#include "audio/player/DAv3e.h"
#include "audio/QEAudio.h"
#include "platform/WaveOut.h"
#include "platform/sim/SimWaveOut.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path ScratchDir()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("zr5-bench-player-" + std::to_string(getpid()));
        fs::create_directories(d);
        // ALSA's "default" goes to the null device for the ALSA cases.
        std::ofstream(d / ".asoundrc") << "pcm.!default { type null }\n";
        setenv("HOME", d.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (d / ".config").c_str(), 1);
        return d;
    }();
    return dir;
}

// 1.5 s of mono 48000 Hz 16-bit, the size of a built-in effect.
const std::vector<std::uint8_t>& BuiltInWave()
{
    static const std::vector<std::uint8_t> image = [] {
        const std::uint32_t frames = 72000;
        std::vector<std::uint8_t> v;
        auto put32 = [&](std::uint32_t x) {
            for (int i = 0; i < 4; ++i)
                v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
        };
        auto put16 = [&](std::uint16_t x) {
            v.push_back(static_cast<std::uint8_t>(x));
            v.push_back(static_cast<std::uint8_t>(x >> 8));
        };
        v.insert(v.end(), {'R', 'I', 'F', 'F'});
        put32(36 + frames * 2);
        v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        put32(16);
        put16(1);
        put16(1);
        put32(48000);
        put32(96000);
        put16(2);
        put16(16);
        v.insert(v.end(), {'d', 'a', 't', 'a'});
        put32(frames * 2);
        for (std::uint32_t i = 0; i < frames; ++i)
            put16(static_cast<std::uint16_t>((i * 97) & 0x3FFF));
        return v;
    }();
    return image;
}

const std::u16string& Mp3Path()
{
    static const std::u16string path = [] {
        const fs::path p = ScratchDir() / "effect.mp3";
        const std::string cmd =
            "sox -n -r 44100 -c 2 -b 16 -t wav - synth 3 sine 440 2>/dev/null | lame --quiet -b 128 - '" + p.string() +
            "'";
        if (std::system(cmd.c_str()) != 0)
            return std::u16string();
        const std::string s = p.string();
        return std::u16string(s.begin(), s.end());
    }();
    return path;
}

enum class Source { Wave, Mp3 };

bool Open(libQEAudio::QEAudio* player, Source source)
{
    if (source == Source::Wave) {
        const auto& image = BuiltInWave();
        return player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), 3) == 1;
    }
    return !Mp3Path().empty() && player->OpenFile(Mp3Path().c_str(), 1000) == 1;
}

// Play → the first buffer handed to the (simulated) wave-output layer.
void BM_PlayToFirstBuffer(benchmark::State& state, Source source)
{
    ScratchDir();
    auto sim = std::make_shared<platform::SimWaveOutSystem>();
    auto* player = static_cast<DAv3e*>(CreateQEAudio());
    player->SetWaveOutSystem(sim);
    for (auto _ : state) {
        if (!Open(player, source)) {
            state.SkipWithError("open failed");
            break;
        }
        sim->ClearRecord();
        const auto start = std::chrono::steady_clock::now();
        player->Play();
        sim->WaitWritten(1, 10000);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        player->Stop();
        player->CloseStream();
    }
    player->Destroy();
}

// Play → the first buffer written into ALSA's null device (the layer's
// done-callback moves the play position).
void BM_PlayToFirstAlsaWrite(benchmark::State& state, Source source)
{
    ScratchDir();
    libQEAudio::QEAudio* player = CreateQEAudio();
    for (auto _ : state) {
        if (!Open(player, source)) {
            state.SkipWithError("open failed");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        if (!player->Play()) {
            state.SkipWithError(player->GetErrorTextA());
            break;
        }
        // The null device does not pace: a short stream may have played out
        // (position back at 0) before the first look, which then counts.
        libQEAudio::TimeRecord t{};
        libQEAudio::PlayerStatus status{};
        do {
            player->GetPlayPosition(&t);
            player->GetPlayerStatus(&status);
        } while (t.samples == 0 && status.fPlay);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        player->Stop();
        player->CloseStream();
    }
    player->Destroy();
}

// One status poll (GetPlayerStatus) while a stream plays in real time on
// the simulated device, so that the playback thread decodes between polls.
// Goal: under 1 µs on average, and no poll waiting for a decode (the
// counters give the mean and the slowest poll seen).
void BM_StatusPollWhilePlaying(benchmark::State& state, Source source)
{
    ScratchDir();
    platform::SimWaveOutOptions options;
    options.speed = 1.0;
    auto sim = std::make_shared<platform::SimWaveOutSystem>(options);
    auto* player = static_cast<DAv3e*>(CreateQEAudio());
    player->SetWaveOutSystem(sim);
    if (!Open(player, source) || !player->Play()) {
        state.SkipWithError("open or play failed");
        player->Destroy();
        return;
    }
    using Clock = std::chrono::steady_clock;
    double total = 0;
    double slowest = 0;
    std::int64_t polls = 0;
    libQEAudio::PlayerStatus status{};
    for (auto _ : state) {
        const auto start = Clock::now();
        player->GetPlayerStatus(&status);
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        benchmark::DoNotOptimize(status);
        total += ns;
        slowest = std::max(slowest, ns);
        ++polls;
        // A stream that has played out is started again.
        if (!status.fPlay && (polls & 1023) == 0)
            player->Play();
    }
    state.counters["poll_ns_mean"] = polls ? total / double(polls) : 0;
    state.counters["poll_ns_max"] = slowest;
    player->Stop();
    player->CloseStream();
    player->Destroy();
}

}  // namespace

BENCHMARK_CAPTURE(BM_StatusPollWhilePlaying, wave_memory, Source::Wave)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_StatusPollWhilePlaying, mp3_file, Source::Mp3)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_PlayToFirstBuffer, wave_memory, Source::Wave)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlayToFirstBuffer, mp3_file, Source::Mp3)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlayToFirstAlsaWrite, wave_memory, Source::Wave)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlayToFirstAlsaWrite, mp3_file, Source::Mp3)->UseManualTime()->Unit(benchmark::kMicrosecond);
