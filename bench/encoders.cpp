// Encoding 60 s of 44.1 kHz stereo through the engine (open the WAVE file,
// output to a file with play flag 0, play to the end: decoding, the chain,
// volume and the encoder) against the lame, oggenc and flac command-line
// tools on the same WAVE file with the same settings (MP3 128 kbps CBR
// joint stereo quality 7; Vorbis quality 0.4; FLAC level 5). The peers run
// as processes, so their times include start-up. The last benchmark reports
// ours / peer for each format.
#include "audio/QEAudio.h"
#include "audio/encoders/WAudioEncoder.h"

#include "bench/BenchTiming.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

std::string Dir()
{
    static const std::string dir = [] {
        std::string d = std::filesystem::temp_directory_path().string() + "/zr5-bench";
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

const std::string& WavPath()
{
    static const std::string path = [] {
        std::string wav = Dir() + "/encode60.wav";
        if (!std::filesystem::exists(wav)) {
            std::string cmd = "sox -n -r 44100 -c 2 -b 16 '" + wav +
                              "' synth 60 sine 200:4000 sine 333 remix 1 2 vol 0.5 2>/dev/null";
            if (std::system(cmd.c_str()) != 0)
                return std::string();
        }
        return wav;
    }();
    return path;
}

Mean g_ours[3], g_peer[3];

std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// index: 0 MP3, 1 Vorbis, 2 FLAC.
void BM_Engine(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    const std::uint32_t ids[] = {encMp3, encVorbis, encFlac};
    const char* ext[] = {"mp3", "ogg", "flac"};
    if (WavPath().empty()) {
        state.SkipWithError("no fixture (sox needed)");
        return;
    }
    const std::string out = Dir() + "/ours." + ext[index];
    libQEAudio::QEAudio* player = CreateQEAudio();
    for (auto _ : state) {
        bool ok = true;
        Timed(g_ours[index], [&] {
            ok = player->OpenFile(Wide(WavPath()).c_str(), 3) && player->SetOutputFile(Wide(out).c_str(), ids[index], 0) &&
                 player->Play();
            libQEAudio::PlayerStatus status{};
            do {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                player->GetPlayerStatus(&status);
            } while (ok && status.fPlay);
            player->CloseStream();
        });
        if (!ok) {
            state.SkipWithError(player->GetErrorTextA());
            break;
        }
    }
    player->Destroy();
}

void BM_Peer(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    if (WavPath().empty()) {
        state.SkipWithError("no fixture (sox needed)");
        return;
    }
    const std::string& wav = WavPath();
    const std::string commands[] = {
        "lame --quiet -b 128 --cbr -m j -q 7 '" + wav + "' '" + Dir() + "/peer.mp3'",
        "oggenc --quiet -q 4 -o '" + Dir() + "/peer.ogg' '" + wav + "'",
        "flac --silent --force -5 -o '" + Dir() + "/peer.flac' '" + wav + "'",
    };
    for (auto _ : state) {
        int rc = 0;
        Timed(g_peer[index], [&] { rc = std::system(commands[index].c_str()); });
        if (rc != 0) {
            state.SkipWithError(("failed: " + commands[index]).c_str());
            return;
        }
    }
}

// Ratio > 1: the engine takes longer than the tool.
void BM_Ratios(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_ours[0].Value());
    const char* names[] = {"mp3_ours_over_lame", "vorbis_ours_over_oggenc", "flac_ours_over_flac"};
    for (int i = 0; i < 3; ++i)
        if (g_peer[i].Value() > 0)
            state.counters[names[i]] = g_ours[i].Value() / g_peer[i].Value();
}

}  // namespace

BENCHMARK(BM_Engine)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Peer)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Ratios)->Iterations(1);
