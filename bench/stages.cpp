// Throughput of each processing stage, switched on, on 44.1 kHz 16-bit
// stereo in chunks of 4096 frames. The "x_realtime" counter is seconds of
// audio processed per second: the multiple of real time.
#include "audio/chain/WCenterCutProcessor.h"
#include "audio/chain/WEchoProcessor.h"
#include "audio/chain/WEqProcessor.h"
#include "audio/chain/WSoundTouchProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kChunk = 4096;
// Each iteration processes this many frames (441000 at 44.1 kHz), which x_realtime counts as 10 s
// of audio.
constexpr std::uint32_t kFrames = 10 * kRate;  // ten seconds per pass

// Discards what reaches it.
class NullSink : public WAudioProcessor {
public:
    // Every method returns 1 and keeps nothing, so the stage's output costs nothing further to
    // receive.
    int PushData(ChunkRecord*) override { return 1; }
    int Configure(int, std::uint32_t, std::uint32_t, std::uint32_t) override { return 1; }
    int Enable(int, int) override { return 1; }
    int Clear(int) override { return 1; }
    int Flush(int) override { return 1; }
};

const std::vector<std::int16_t>& Music()
{
    // Built once on first call and shared by all the stages: interleaved left/right samples where
    // both sides carry the 220 Hz and 1330 Hz tones and each side adds its own (3100 Hz left, 5700
    // Hz right); the peak is at most 6000 + 3000 + 2000 = 11000, inside the int16 range.
    static const std::vector<std::int16_t> samples = [] {
        std::vector<std::int16_t> v(2 * kFrames);
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double centre = 6000 * std::sin(2 * M_PI * 220 * t) + 3000 * std::sin(2 * M_PI * 1330 * t);
            v[2 * i] = static_cast<std::int16_t>(centre + 2000 * std::sin(2 * M_PI * 3100 * t));
            v[2 * i + 1] = static_cast<std::int16_t>(centre - 2000 * std::sin(2 * M_PI * 5700 * t));
        }
        return v;
    }();
    return samples;
}

void Run(benchmark::State& state, WAudioProcessor& stage)
{
    NullSink sink;
    // The stage's output goes to the sink, so no later stage adds to the measured time.
    stage.SetNext(&sink);
    const auto& music = Music();
    std::vector<std::int16_t> chunk(2 * kChunk);
    for (auto _ : state) {
        for (std::uint32_t pos = 0; pos < kFrames; pos += kChunk) {
            // The last chunk of a pass is short: 107 full chunks take 438272 frames, leaving 2728
            // for the 108th.
            const std::uint32_t n = std::min(kChunk, kFrames - pos);
            // a fresh copy: a stage may hand its own buffer on, never the input
            std::copy(music.begin() + 2 * pos, music.begin() + 2 * (pos + n), chunk.begin());
            ChunkRecord c{chunk.data(), n, pos, pos + n, 4, 0, 0};
            stage.PushData(&c);
        }
        // Flush and Clear end each pass, so the next iteration pushes into the stage anew; their
        // cost is timed with the pass.
        stage.Flush(0);
        stage.Clear(0);
    }
    // Seconds of audio per pass, times iterations, over elapsed time: a pass taking 50 ms reads 10
    // / 0.05 = 200.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(kFrames) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void Echo(benchmark::State& state)
{
    WEchoProcessor echo;
    echo.Configure(0, kRate, 2, 16);
    const EchoEffect taps[2] = {{120, 60, 30, 150, 60, 30}, {400, 40, 20, 380, 40, 20}};
    echo.SetParameters(taps, 2);
    echo.Enable(0, 1);
    Run(state, echo);
}

void Tempo(benchmark::State& state)
{
    WSoundTouchProcessor st;
    st.Configure(0, kRate, 2, 16);
    st.Enable(0, 1);
    st.Tempo(125);
    st.SetPitch(110);
    Run(state, st);
}

void Equaliser(benchmark::State& state)
{
    WEqProcessor eq;
    eq.Configure(0, kRate, 2, 16);
    const std::int32_t gains[10] = {3000, 2000, 0, -2000, -4000, 0, 2000, 4000, 6000, 0};
    eq.SetParameters(-3000, gains, 10);
    eq.Enable(0, 1);
    Run(state, eq);
}

void CentreCut(benchmark::State& state)
{
    WCenterCutProcessor cut;
    cut.Configure(0, kRate, 2, 16);
    cut.SetCenterCutParams(0, 1);
    cut.Enable(0, 1);
    Run(state, cut);
}

BENCHMARK(Echo)->Unit(benchmark::kMillisecond);
BENCHMARK(Tempo)->Unit(benchmark::kMillisecond);
BENCHMARK(Equaliser)->Unit(benchmark::kMillisecond);
BENCHMARK(CentreCut)->Unit(benchmark::kMillisecond);

}  // namespace
