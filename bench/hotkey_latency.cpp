// How soon a hotkey is heard: from the moment the pad is asked to play a
// built-in effect (what a hotkey or a button's release does) to the first
// sample the program hands to ALSA, through the real ALSA backend with
// "default" routed to the null device (or the file plugin, see ScratchDir). Beside it, the engine's own figure:
// Play to the first buffer reaching the (simulated) wave-output layer.
//
// Each case runs as many single-shot repetitions; the p50, p95 and max rows
// are the distribution over them. Run:
//   build/bench/bench_hotkey_latency --benchmark_report_aggregates_only=true
// The first ALSA write is caught by a wrapper around snd_pcm_writei defined
// in this program (it takes precedence over the library's symbol) that stamps
// the time and calls the library's own function.
#include "app/startup/AppFolders.h"
#include "app/startup/CMoodApp.h"
#include "app/core/EffectRecord.h"
#include "app/core/QEAudioEffectPlayer.h"
#include "audio/QEAudio.h"
#include "audio/player/DAv3e.h"
#include "platform/sim/SimWaveOut.h"
#include "resources/ResourceIndex.h"

#include <alsa/asoundlib.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::int64_t> g_firstWriteNs{0};

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

extern "C" snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t size)
{
    using Fn = snd_pcm_sframes_t (*)(snd_pcm_t*, const void*, snd_pcm_uframes_t);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "snd_pcm_writei"));
    std::int64_t none = 0;
    g_firstWriteNs.compare_exchange_strong(none, NowNs());
    return real(pcm, buffer, size);
}

namespace {

namespace fs = std::filesystem;

constexpr int kShots = 200;
constexpr int kBuiltInEffect = 3600;

fs::path ScratchDir()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("zr5-bench-hotkey-" + std::to_string(getpid()));
        fs::create_directories(d / "program");
        // ZR5_BENCH_ALSA=file routes "default" through the file plugin (a
        // file written per period, as when a test captures the sound).
        const char* sink = std::getenv("ZR5_BENCH_ALSA");
        if (sink && std::string(sink) == "file")
            std::ofstream(d / ".asoundrc") << "pcm.!default { type file slave.pcm \"null\" file \""
                                           << (d / "out.raw").string() << "\" format \"raw\" }\n";
        else
            std::ofstream(d / ".asoundrc") << "pcm.!default { type null }\n";
        setenv("HOME", d.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (d / ".config").c_str(), 1);
        return d;
    }();
    return dir;
}

double Quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

bool WaitFirstWrite()
{
    for (int i = 0; i < 200000 && g_firstWriteNs.load() == 0; ++i)
        std::this_thread::yield();
    return g_firstWriteNs.load() != 0;
}

// The pad's road: the effect record is looked up and played while the
// previous effect may still sound (the pad stops it first), the sound going
// to ALSA's "default" (null).
void BM_HotkeyToFirstAlsaWrite(benchmark::State& state)
{
    const fs::path dir = ScratchDir();
    CMoodApp app(AppFolders{(dir / "program").string(), AppFolders::MakeUserFolder((dir / "data").string())});
    app.SetPlayerFactory([] { return CreateQEAudioEffectPlayer(); });
    app.LoadOrCreateSettings();
    // Argument 1: the key comes while the previous effect still sounds, so
    // the road includes replacing it; 0: the previous one has ended.
    const bool overlap = state.range(0) != 0;
    for (auto _ : state) {
        g_firstWriteNs = 0;
        const std::int64_t start = NowNs();
        EffectRecord record;
        if (!app.LookupEffect(kBuiltInEffect, record) || !app.PlayEffect(record)) {
            state.SkipWithError("play failed");
            break;
        }
        if (!WaitFirstWrite()) {
            state.SkipWithError("nothing reached ALSA");
            break;
        }
        state.SetIterationTime(static_cast<double>(g_firstWriteNs.load() - start) / 1e9);
        if (overlap)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        else
            app.StopEffect();
    }
    app.StopEffect();
}

// The engine alone: Play to the first buffer handed to the wave-output layer.
void BM_EnginePlayToFirstBuffer(benchmark::State& state)
{
    ScratchDir();
    const resources::Resource* wave = resources::Find("WAVE", "ZCR_CCYX");
    auto sim = std::make_shared<platform::SimWaveOutSystem>();
    auto* player = static_cast<DAv3e*>(CreateQEAudio());
    player->SetWaveOutSystem(sim);
    for (auto _ : state) {
        if (!wave || player->OpenMemory(1, 0, wave->data, static_cast<std::uint32_t>(wave->size), 3) != 1) {
            state.SkipWithError("open failed");
            break;
        }
        sim->ClearRecord();
        const auto start = Clock::now();
        player->Play();
        sim->WaitWritten(1, 10000);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        player->Stop();
        player->CloseStream();
    }
    player->Destroy();
}

void Distribution(benchmark::internal::Benchmark* b)
{
    b->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(kShots)
        ->ComputeStatistics("p50", [](const std::vector<double>& v) { return Quantile(v, 0.50); })
        ->ComputeStatistics("p95", [](const std::vector<double>& v) { return Quantile(v, 0.95); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) { return Quantile(v, 1.0); });
}

}  // namespace

BENCHMARK(BM_HotkeyToFirstAlsaWrite)->Arg(0)->Arg(1)->Apply(Distribution);
BENCHMARK(BM_EnginePlayToFirstBuffer)->Apply(Distribution);
