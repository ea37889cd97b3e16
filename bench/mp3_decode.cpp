// Decoding one MP3 to 16-bit PCM: our decoder (libmad underneath) against
// the mpg123 and ffmpeg command-line decoders on the same file. The peers
// run as processes writing to /dev/null, so their times include process
// start-up; the file is long enough (60 s) for that to matter little.
// The last benchmark reports the ratios of the mean times per decode.
#include "audio/decoders/WAudioDecoder.h"
#include "audio/WBlockQueue.h"

#include "bench/BenchTiming.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string& Mp3Path()
{
    static const std::string path = [] {
        std::string dir = std::filesystem::temp_directory_path().string() + "/zr5-bench";
        std::filesystem::create_directories(dir);
        std::string mp3 = dir + "/bench60.mp3";
        if (!std::filesystem::exists(mp3)) {
            std::string cmd = "sox -n -r 44100 -c 2 -b 16 -t wav - synth 60 sine 200:4000 sine 333 remix - vol 0.5 2>/dev/null"
                              " | lame --quiet -V 2 - '" + mp3 + "'";
            if (std::system(cmd.c_str()) != 0)
                return std::string();
        }
        return mp3;
    }();
    return path;
}

Mean g_ours, g_mpg123, g_ffmpeg;

void BM_OurMp3Decoder(benchmark::State& state)
{
    std::ifstream in(Mp3Path(), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        state.SkipWithError("no fixture (sox and lame needed)");
        return;
    }
    std::vector<std::int16_t> out(4096 * 2);
    std::uint64_t frames = 0;
    for (auto _ : state) {
        Timed(g_ours, [&] {
            WAudioDecoder* d = CreateDecoder(sfMp3);
            d->Initialize(0, 0, 0, 0);
            WBlockQueue queue;
            queue.Reset(0);
            queue.PushBack(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            d->OpenStream(&queue, 0, 0, 0);
            for (;;) {
                DecodeRequest r{};
                r.pSamples = out.data();
                r.nFrames = 4096;
                if (d->DecodeChunk(&r) != DECODER_OK)
                    break;
                frames += r.nFrames;
                benchmark::DoNotOptimize(out.data());
            }
            d->Close();
            d->Destroy();
        });
    }
    state.counters["audio_s_per_s"] =
        benchmark::Counter(static_cast<double>(frames) / 44100.0, benchmark::Counter::kIsRate);
}

void RunPeer(benchmark::State& state, Mean& mean, const std::string& command)
{
    if (Mp3Path().empty()) {
        state.SkipWithError("no fixture (sox and lame needed)");
        return;
    }
    for (auto _ : state) {
        int rc = 0;
        Timed(mean, [&] { rc = std::system(command.c_str()); });
        if (rc != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
    }
}

void BM_Mpg123Command(benchmark::State& state)
{
    RunPeer(state, g_mpg123, "mpg123 -q -s '" + Mp3Path() + "' > /dev/null");
}

void BM_FfmpegCommand(benchmark::State& state)
{
    RunPeer(state, g_ffmpeg, "ffmpeg -nostdin -v error -threads 1 -i '" + Mp3Path() + "' -f s16le - > /dev/null");
}

// Ratio > 1: we take longer than the peer.
void BM_Ratios(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_ours.Value());
    if (g_mpg123.Value() > 0)
        state.counters["ours_over_mpg123"] = g_ours.Value() / g_mpg123.Value();
    if (g_ffmpeg.Value() > 0)
        state.counters["ours_over_ffmpeg"] = g_ours.Value() / g_ffmpeg.Value();
}

}  // namespace

BENCHMARK(BM_OurMp3Decoder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mpg123Command)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ratios)->Iterations(1);
