// Preparing and sending a custom effect to the card, each step beside a peer
// doing the same job:
// - resampling 15 s of 44.1 kHz stereo 16-bit WAVE to PCM mono 48000 Hz
//   16-bit (our converter on the decoded file, image built) against the sox
//   command doing the same conversion file to file (goal: ours <= 1.0x);
// - decoding a 14 s MP3 into the temporary WAVE file (our decoder worker,
//   from start to its finished event) against mpg123 writing a WAVE file;
// - chunk frames per second of a transfer (the transfer worker through the
//   device manager, 3126 frames for 100000 bytes) against bare request/reply
//   round trips on the simulated card's socket (goal: >= 90 %).
// The peers run as processes, so their times include start-up. The last
// benchmark reports the ratios of the mean times.
#include "app/card/CLibmadDecoder.h"
#include "app/card/EffectConverter.h"
#include "app/card/SendWindow.h"
#include "HidDevice/CParameterController.h"
#include "HidDevice/Device/CHidDeviceBuilder.h"
#include "HidDevice/FrameCrc.h"
#include "platform/sim/SimHidBackend.h"

#include "bench/BenchTiming.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using platform::sim::SimulatedCard;

namespace {

std::string BenchFolder()
{
    const std::string dir = std::filesystem::temp_directory_path().string() + "/zr5-bench";
    std::filesystem::create_directories(dir);
    return dir;
}

// A sweep and a tone, 44.1 kHz stereo 16-bit, `seconds` long.
std::string Wave(int seconds)
{
    const std::string path = BenchFolder() + "/sweep" + std::to_string(seconds) + "-44k-stereo.wav";
    const std::string cmd = "sox -q -n -r 44100 -c 2 -b 16 '" + path + "' synth " + std::to_string(seconds) +
                            " sine 200:4000 sine 333 vol 0.5";
    return std::filesystem::exists(path) || std::system(cmd.c_str()) == 0 ? path : std::string();
}

const std::string& Wave15s()
{
    static const std::string path = Wave(15);
    return path;
}

const std::string& Mp3For14s()
{
    static const std::string path = [] {
        const std::string wave = Wave(14);
        const std::string mp3 = BenchFolder() + "/sweep14.mp3";
        const std::string cmd = "lame --quiet -b 128 '" + wave + "' '" + mp3 + "'";
        return !wave.empty() && (std::filesystem::exists(mp3) || std::system(cmd.c_str()) == 0) ? mp3 : std::string();
    }();
    return path;
}

Mean g_resample, g_sox, g_decode, g_mpg123, g_transfer, g_bare;

void RunCommand(benchmark::State& state, Mean& mean, const std::string& command)
{
    for (auto _ : state)
        Timed(mean, [&] {
            if (std::system(command.c_str()) != 0)
                state.SkipWithError(("failed: " + command).c_str());
        });
}

void BM_OurResampleForCard(benchmark::State& state)
{
    if (Wave15s().empty()) {
        state.SkipWithError("no fixture (sox needed)");
        return;
    }
    EffectConverter converter;
    converter.SetKeyIndex(2);
    const WString path = platform::Utf8ToUtf16(Wave15s());
    for (auto _ : state)
        Timed(g_resample, [&] {
            DWORD length = 0;
            if (!converter.ConvertForDevice(path, &length))
                state.SkipWithError("conversion failed");
            benchmark::DoNotOptimize(length);
        });
}

void BM_SoxResample(benchmark::State& state)
{
    const std::string out = BenchFolder() + "/sox-out.wav";
    RunCommand(state, g_sox, "sox -q '" + Wave15s() + "' -r 48000 -c 1 -b 16 '" + out + "'");
}

void BM_OurDecoderWorker(benchmark::State& state)
{
    if (Mp3For14s().empty()) {
        state.SkipWithError("no fixture (sox and lame needed)");
        return;
    }
    CLibmadDecoder decoder;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    BOOL success = FALSE;
    decoder.SetPoster([&](EventDecoderFinsh* evt) {
        std::lock_guard lock(mutex);
        finished = true;
        success = evt->success;
        done.notify_all();
    });
    const WString path = platform::Utf8ToUtf16(Mp3For14s());
    for (auto _ : state)
        Timed(g_decode, [&] {
            finished = false;
            decoder.StartDecode(15, path);
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return finished; });
            if (!success)
                state.SkipWithError("decoding failed");
        });
    decoder.Cleanup();
}

void BM_Mpg123Decode(benchmark::State& state)
{
    const std::string out = BenchFolder() + "/mpg123-out.wav";
    RunCommand(state, g_mpg123, "mpg123 -q -w '" + out + "' '" + Mp3For14s() + "'");
}

constexpr DWORD kTransferBytes = 100000;
constexpr int kTransferFrames = 1 + (kTransferBytes + 31) / 32;

void BM_TransferWorker(benchmark::State& state)
{
    SimulatedCard card;
    platform::sim::SimHidBackend backend;
    CParameterController protocol;
    CHidDeviceBuilder builder{backend};
    backend.AddDevice({"/dev/hidraw0", SimulatedCard::kDefaultVendorId, SimulatedCard::kDefaultProductId}, &card);
    builder.Init(&protocol);
    builder.EnumerateDevices(SimulatedCard::kDefaultVendorId, SimulatedCard::kDefaultProductId);
    if (!builder.OpenFirstDevice()) {
        state.SkipWithError("card did not open");
        return;
    }
    std::vector<BYTE> data(kTransferBytes, 0x42);
    for (auto _ : state) {
        SendDataJob job;
        job.keyIndex = 2;
        job.data = data.data();
        job.length = kTransferBytes;
        job.manager = builder.GetManager();
        job.deviceSerial = job.manager->GetOpenSerial();
        Timed(g_transfer, [&] {
            if (SendWindow::TransferEffectData(job) != 0)
                state.SkipWithError("transfer failed");
        });
        state.PauseTiming();
        card.ClearReceived();
        state.ResumeTiming();
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kTransferFrames,
                                                        benchmark::Counter::kIsRate);
}

// The floor: as many request/reply round trips on the same card's socket,
// without the manager or its receive thread.
void BM_BareSocketRoundTrips(benchmark::State& state)
{
    SimulatedCard card;
    const int fd = card.Plug();
    BYTE frame[40] = {CMD_LOAD_CHUNK};
    frame[39] = FrameCrc8(frame, 39);
    BYTE reply[64];
    for (auto _ : state) {
        Timed(g_bare, [&] {
            for (int i = 0; i < kTransferFrames; ++i)
                if (send(fd, frame, sizeof frame, MSG_NOSIGNAL) != 40 || recv(fd, reply, sizeof reply, 0) != 40) {
                    state.SkipWithError("socket failed");
                    break;
                }
        });
        state.PauseTiming();
        card.ClearReceived();
        state.ResumeTiming();
    }
    close(fd);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kTransferFrames,
                                                        benchmark::Counter::kIsRate);
}

// Time ratios > 1: we take longer than the peer. transfer_rate_vs_bare is
// our frames per second as a share of the bare socket's.
void BM_Ratios(benchmark::State& state)
{
    for (auto _ : state) {
    }
    if (g_sox.Value() > 0)
        state.counters["resample_ours_over_sox"] = g_resample.Value() / g_sox.Value();
    if (g_mpg123.Value() > 0)
        state.counters["decode_ours_over_mpg123"] = g_decode.Value() / g_mpg123.Value();
    if (g_transfer.Value() > 0)
        state.counters["transfer_rate_vs_bare"] = g_bare.Value() / g_transfer.Value();
}

BENCHMARK(BM_OurResampleForCard)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoxResample)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OurDecoderWorker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mpg123Decode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransferWorker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareSocketRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace
