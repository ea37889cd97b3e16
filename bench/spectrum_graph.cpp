// One spectrum graph frame (analysis of one window, update of the curves,
// drawing and the copy to the target) at two sizes and for every graph
// type, against the time of one frame budget of 1 ms (a 60 Hz display
// leaves 16.7 ms). After the runs a table gives each frame's time over 1 ms.
#include "audio/analysis/WSpectrumGraph.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Size {
    int width, height;
};
constexpr Size kSizes[] = {{400, 150}, {1280, 300}};
constexpr std::uint32_t kPoints = 2048;

void FillTones(std::uint32_t* buffer, std::uint32_t frames, int frame)
{
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = (static_cast<double>(frame) * frames + i) / 44100.0;
        const auto l =
            static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 5000 * t));
        const auto r =
            static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 660 * t) + 3000 * std::sin(2 * M_PI * 9000 * t));
        buffer[i] = static_cast<std::uint16_t>(l) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(r)) << 16);
    }
}

void Frame(benchmark::State& state)
{
    const Size size = kSizes[state.range(0)];
    const auto type = static_cast<std::uint32_t>(state.range(1));
    WSpectrumGraph graph;
    graph.Configure(kPoints, 44100, 2, 16);
    graph.SetGraphType(type);
    auto target = platform::Bitmap::Create(size.width, size.height, 32);
    platform::DeviceContext dc;
    dc.SelectBitmap(target.get());
    // Pre-computed blocks, so that the synthesis is not timed.
    std::vector<std::vector<std::uint32_t>> blocks(8, std::vector<std::uint32_t>(kPoints));
    for (int i = 0; i < 8; ++i)
        FillTones(blocks[i].data(), kPoints, i);
    graph.Draw(dc, 0, 0, size.width, size.height);  // surfaces and background are made once per size
    int i = 0;
    for (auto _ : state) {
        std::copy(blocks[i].begin(), blocks[i].end(), graph.GetSampleBuffer());
        graph.Update(graph.GetSampleBuffer(), kPoints);
        graph.Draw(dc, 0, 0, size.width, size.height);
        i = (i + 1) % 8;
    }
}

class BudgetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                m_times[run.run_name.str()] = run.GetAdjustedRealTime() / 1e3;  // µs → ms
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const
    {
        std::printf("\nframe time / 1 ms budget (below 1: inside the budget)\n");
        for (const auto& [name, ms] : m_times)
            std::printf("%-40s %8.3f\n", name.c_str(), ms);
    }

private:
    std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv)
{
    for (int s = 0; s < 2; ++s)
        for (int type = 0; type <= 6; ++type) {
            const std::string name = "frame/" + std::to_string(kSizes[s].width) + "x" +
                std::to_string(kSizes[s].height) + "/type" + std::to_string(type);
            benchmark::RegisterBenchmark(name.c_str(), Frame)->Args({s, type})->Unit(benchmark::kMicrosecond);
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BudgetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
