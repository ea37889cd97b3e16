// A seek and an open in FLAC whose audio is followed by bytes that hold no
// frame (a file written part way: zeros; a long tag), against the same audio
// without them. 100 s of noise (some 10 MB of FLAC), with its total stated
// and written to a pipe (no total: the length is estimated at open), alone
// and followed by 20 MB of zeros or 1.2 MB of tag data. The player seeks to
// the middle (QEAudio::SeekTo, stopped), once on an open stream and once on a
// stream just opened (the first seek looks for the end of the frames); the
// open is OpenFile and a tag read, also of the same audio in Ogg. Read each
// variant against its stated row: the goal is within 2x.
//
//   bench_flac_seek [--benchmark_filter=...]
#include "audio/QEAudio.h"
#include "audio/player/DAv3e.h"
#include "bench/BenchSupport.h"
#include "platform/sim/SimWaveOut.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

// The variants' files, made once in the fixture folder.
std::string Variant(bool stated, const std::string& tail, bool ogg = false)
{
    const std::string noise = std::string("sox -R -n -r 44100 -c 2 -b 16 -t raw - synth 100 pinknoise vol 0.5 | "
                                          "flac -s --force-raw-format --endian=little --sign=signed --channels=2 "
                                          "--bps=16 --sample-rate=44100 ") +
        (ogg ? "--ogg " : "");
    const std::string kind = ogg ? ".oga" : ".flac";
    const std::string base = stated ? bench::Fixture("flac-seek-stated" + kind, noise + "-o %o -")
                                    : bench::Fixture("flac-seek-piped" + kind, noise + "-c - > %o");
    if (base.empty() || tail.empty())
        return base;
    const std::string path = base + "." + tail;
    if (!std::ifstream(path)) {
        std::vector<std::uint8_t> bytes = bench::ReadAll(base);
        if (tail == "zeros") {
            bytes.resize(bytes.size() + (20u << 20), 0);
        } else {
            std::uint32_t state = 5;
            for (std::size_t i = 0; i < 1200000; ++i) {
                state = state * 1103515245u + 12345u;
                bytes.push_back(static_cast<std::uint8_t>((state >> 16) & 0x7F));
            }
        }
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return path;
}

struct Player {
    std::shared_ptr<platform::SimWaveOutSystem> sim = std::make_shared<platform::SimWaveOutSystem>();
    DAv3e* player = static_cast<DAv3e*>(CreateQEAudio());

    Player() { player->SetWaveOutSystem(sim); }
    ~Player()
    {
        player->CloseStream();
        player->Destroy();
    }
    bool Open(const std::string& path)
    {
        const std::u16string wide(path.begin(), path.end());
        return player->OpenFile(wide.c_str(), 0) != 0;
    }
    bool SeekMiddle()
    {
        libQEAudio::TimeRecord t{};
        t.ms = 50000;
        return player->SeekTo(libQEAudio::tfMillisecond, &t, libQEAudio::smFromBeginning) != 0;
    }
};

void SeekOnOpenStream(benchmark::State& state, bool stated, const std::string& tail)
{
    Player p;
    if (!p.Open(Variant(stated, tail)) || !p.SeekMiddle()) {
        state.SkipWithError("open or seek failed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(p.SeekMiddle());
}

void FirstSeek(benchmark::State& state, bool stated, const std::string& tail)
{
    const std::string path = Variant(stated, tail);
    for (auto _ : state) {
        Player p;
        if (!p.Open(path) || !p.SeekMiddle()) {
            state.SkipWithError("open or seek failed");
            return;
        }
    }
}

void OpenAndTags(benchmark::State& state, bool stated, const std::string& tail, bool ogg = false)
{
    const std::string path = Variant(stated, tail, ogg);
    const std::u16string wide(path.begin(), path.end());
    for (auto _ : state) {
        Player p;
        libQEAudio::FullTagInfo tags{};
        if (!p.Open(path)) {
            state.SkipWithError("open failed");
            return;
        }
        p.player->ReadFileFullTags(wide.c_str(), 0, &tags, 0x20000);
    }
}

BENCHMARK_CAPTURE(SeekOnOpenStream, stated, true, "")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SeekOnOpenStream, stated_zero_tail, true, "zeros")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SeekOnOpenStream, piped, false, "")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SeekOnOpenStream, piped_zero_tail, false, "zeros")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FirstSeek, stated, true, "")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FirstSeek, stated_zero_tail, true, "zeros")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FirstSeek, piped, false, "")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FirstSeek, piped_zero_tail, false, "zeros")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenAndTags, stated, true, "")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenAndTags, stated_zero_tail, true, "zeros")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenAndTags, piped, false, "")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenAndTags, piped_zero_tail, false, "zeros")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenAndTags, piped_tag_data, false, "tag")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenAndTags, ogg_stated, true, "", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenAndTags, ogg_piped, false, "", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenAndTags, ogg_piped_zero_tail, false, "zeros", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenAndTags, ogg_piped_tag_data, false, "tag", true)->Unit(benchmark::kMicrosecond);

}  // namespace
