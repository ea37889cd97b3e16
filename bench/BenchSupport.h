// What the benchmarks that compare our code with a peer share: the fixture
// folder and its files (made once with sox, lame, oggenc, flac or ffmpeg),
// whole-file reads, starting a command as a process, and the paired run
// that times ours and the peer in turn and reports the ratio.
//
// Like with like: a comparison either runs both sides inside this process
// (our code against the peer's library, called directly) or both as whole
// processes (the engine's command-line driver against the peer's command,
// each started, run to its end and reaped the same way), never one of each.
#pragma once
#include "bench/EngineDecode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace bench {

// The folder of the fixtures and of what the benchmarks write.
inline const std::string& Folder()
{
    static const std::string dir = [] {
        const std::string d = std::filesystem::temp_directory_path().string() + "/zr5-bench";
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

inline std::string InFolder(const std::string& name)
{
    return Folder() + "/" + name;
}

// The fixture `name` in the folder, made by the shell command `make` (which
// writes to the path given as %o) when it is missing; empty when it cannot
// be made.
inline std::string Fixture(const std::string& name, std::string make)
{
    const std::string path = InFolder(name);
    if (std::filesystem::exists(path))
        return path;
    for (std::size_t at; (at = make.find("%o")) != std::string::npos;)
        make.replace(at, 2, "'" + path + "'");
    if (std::system(make.c_str()) != 0) {
        std::filesystem::remove(path);
        return "";
    }
    return path;
}

// A 44.1 kHz 16-bit stereo WAVE file of a sweep and a tone, `seconds` long:
// the source of every other fixture.
inline std::string SweepWave(int seconds)
{
    const std::string s = std::to_string(seconds);
    return Fixture("sweep" + s + ".wav",
                   "sox -q -R -n -r 44100 -c 2 -b 16 %o synth " + s + " sine 200:4000 sine 333 vol 0.5");
}

// The sweep of `seconds` encoded by `encode`, a shell command in which %i is
// the WAVE file and %o the output.
inline std::string Encoded(int seconds, const std::string& name, std::string encode)
{
    const std::string wave = SweepWave(seconds);
    if (wave.empty())
        return "";
    for (std::size_t at; (at = encode.find("%i")) != std::string::npos;)
        encode.replace(at, 2, "'" + wave + "'");
    return Fixture(name, encode);
}

// The whole file in one read into `bytes` (whose memory a caller may keep
// from run to run); false, and `bytes` empty, when it cannot be read.
inline bool ReadInto(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    bytes.resize(in ? static_cast<std::size_t>(in.tellg()) : 0);
    if (!in.seekg(0) || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        bytes.clear();
    return !bytes.empty();
}

inline std::vector<std::uint8_t> ReadAll(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    ReadInto(path, bytes);
    return bytes;
}

// The sample bytes of a PCM WAVE file's "data" chunk (bounds-checked; empty
// when there is none).
inline std::pair<const std::uint8_t*, std::size_t> WaveData(const std::vector<std::uint8_t>& file)
{
    auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(file[at]) | static_cast<std::uint32_t>(file[at + 1]) << 8 |
            static_cast<std::uint32_t>(file[at + 2]) << 16 | static_cast<std::uint32_t>(file[at + 3]) << 24;
    };
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::size_t size = le32(at + 4);
        if (std::memcmp(&file[at], "data", 4) == 0)
            return {file.data() + at + 8, std::min(size, file.size() - at - 8)};
        at += 8 + size + (size & 1);
    }
    return {nullptr, 0};
}

// Our side of a decoding comparison: the file read into memory and decoded
// by the engine's decoder for `format`. False when it fails before the end.
inline bool EngineDecode(std::uint32_t format, const std::string& path)
{
    const auto bytes = ReadAll(path);
    return DecodeWhole(format, bytes.data(), bytes.size(), [](const std::int16_t* samples, std::uint32_t) {
        benchmark::DoNotOptimize(samples);
        return true;
    });
}

// The engine's command-line driver, built beside the benchmarks.
inline const char* Cli()
{
    return ZR5_AUDIO_CLI;
}

// Starts argv[0] (looked up in PATH) with standard input, output and error
// on /dev/null, or standard output into `output` when given, and waits for
// it: true when it exits with 0. No shell stands between, for either side.
inline bool RunProcess(const std::vector<std::string>& argv, const std::string& output = "/dev/null")
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs f once: its wall-clock seconds, or a negative value when it failed.
template <typename F>
double SecondsOf(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    const bool ok = f();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok ? s : -1;
}

// One comparison: every iteration runs ours and the peer once each,
// alternating which goes first, so that a change in the machine's speed
// touches both alike. Register it with UseManualTime(): the time column is
// ours; the counters are the peer's mean time in ms and "ours_over_peer",
// the ratio of the summed times (above 1: we take longer). Each side is a
// callable returning false on failure.
template <typename Ours, typename Peer>
void Paired(benchmark::State& state, Ours&& ours, Peer&& peer)
{
    double oursTotal = 0, peerTotal = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double o = 0, p = 0;
        if (oursFirst) {
            o = SecondsOf(ours);
            p = SecondsOf(peer);
        } else {
            p = SecondsOf(peer);
            o = SecondsOf(ours);
        }
        oursFirst = !oursFirst;
        if (o < 0 || p < 0) {
            state.SkipWithError(o < 0 ? "our side failed" : "the peer failed");
            return;
        }
        state.SetIterationTime(o);
        oursTotal += o;
        peerTotal += p;
    }
    if (state.iterations() > 0 && peerTotal > 0) {
        state.counters["peer_ms"] = 1000 * peerTotal / static_cast<double>(state.iterations());
        state.counters["ours_over_peer"] = oursTotal / peerTotal;
    }
}

// After a paired comparison of two processes: each side's start-up, its
// median time over five runs on a short input (outside the timing), printed
// apart as "ours_startup_ms" and "peer_startup_ms"; "peer_startup_share",
// the part of the peer's mean time that is start-up; and
// "ours_over_peer_less_startup", the ratio of the times without it. Inputs
// long enough that the share stays under a tenth make the ratio one of the
// work itself.
template <typename Ours, typename Peer>
void StartUp(benchmark::State& state, Ours&& ours, Peer&& peer)
{
    const auto peerMs = state.counters.find("peer_ms");
    if (peerMs == state.counters.end())
        return;  // the comparison failed or did not run
    std::vector<double> o, p;
    for (int i = 0; i < 5; ++i) {
        o.push_back(SecondsOf(ours));
        p.push_back(SecondsOf(peer));
    }
    std::sort(o.begin(), o.end());
    std::sort(p.begin(), p.end());
    if (o.front() < 0 || p.front() < 0)
        return;
    state.counters["ours_startup_ms"] = 1000 * o[2];
    state.counters["peer_startup_ms"] = 1000 * p[2];
    const double peerMean = peerMs->second.value;
    const double oursMean = state.counters["ours_over_peer"].value * peerMean;
    state.counters["peer_startup_share"] = 1000 * p[2] / peerMean;
    if (peerMean > 1000 * p[2])
        state.counters["ours_over_peer_less_startup"] = (oursMean - 1000 * o[2]) / (peerMean - 1000 * p[2]);
}

// Registers a paired comparison under `name` with the options every one of
// them shares.
template <typename F>
benchmark::internal::Benchmark* Comparison(const std::string& name, F&& f)
{
    return benchmark::RegisterBenchmark(name.c_str(), std::forward<F>(f))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace bench
