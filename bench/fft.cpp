// real_fft against FFTW (single precision, measured plans) and KissFFT, both
// in this process, on every length the engine uses (64 for beat detection,
// 512 to 4096 for spectra, 256 to 8192 for the centre cut, 16384 for the
// equaliser), forward and backward.
//
// Like with like: each row is a pair (ours against one peer) measured in
// turn, alternating which side goes first, so that a change in the
// machine's speed touches both alike (bench::Paired). Every side transforms
// the same input in buffers of the same 64-byte alignment. FFTW's plans
// (FFTW_MEASURE) and KissFFT's configurations are all made before anything
// is timed, and our tables are built before the timing too. One timed turn
// of a side is a block of transforms long enough for the clock. After the
// runs a table gives our time over each peer's, with the spread over the
// repetitions when they are asked for.
#include "audio/analysis/RealFft.h"
#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kLengths[] = {64, 256, 512, 1024, 2048, 4096, 8192, 16384};
constexpr std::size_t kAlignment = 64;
// Values transformed per timed turn of a side: a block of 2^18 / n transforms.
constexpr int kValuesPerTurn = 1 << 18;

struct FreeAligned {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using AlignedArray = std::unique_ptr<T[], FreeAligned>;

template <typename T>
AlignedArray<T> Aligned(std::size_t count)
{
    const std::size_t bytes = (count * sizeof(T) + kAlignment - 1) / kAlignment * kAlignment;
    return AlignedArray<T>(static_cast<T*>(std::aligned_alloc(kAlignment, bytes)));
}

// Everything one length and direction needs, made before the runs.
struct Setup {
    int n = 0;
    int direction = 1;
    AlignedArray<float> input;  // n values; as a half spectrum, n/2 complex values
    AlignedArray<float> ours;
    AlignedArray<int> ip;
    AlignedArray<float> w;
    AlignedArray<float> real;              // FFTW's and KissFFT's time side
    AlignedArray<fftwf_complex> spectrum;  // FFTW's frequency side
    AlignedArray<kiss_fft_cpx> kissSpectrum;
    fftwf_plan plan = nullptr;
    kiss_fftr_cfg kiss = nullptr;

    Setup(int length, int dir) : n(length), direction(dir)
    {
        input = Aligned<float>(n);
        std::mt19937 gen(static_cast<unsigned>(n));
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (int i = 0; i < n; ++i)
            input[i] = dist(gen);
        ours = Aligned<float>(n);
        ip = Aligned<int>(RealFftWorkSize(n));
        w = Aligned<float>(RealFftTableSize(n));
        ip[0] = 0;
        std::memcpy(ours.get(), input.get(), n * sizeof(float));
        real_fft(n, direction, ours.get(), ip.get(), w.get());  // builds the tables
        real = Aligned<float>(n);
        spectrum = Aligned<fftwf_complex>(n / 2 + 1);
        kissSpectrum = Aligned<kiss_fft_cpx>(n / 2 + 1);
        plan = direction >= 0 ? fftwf_plan_dft_r2c_1d(n, real.get(), spectrum.get(), FFTW_MEASURE)
                              : fftwf_plan_dft_c2r_1d(n, spectrum.get(), real.get(), FFTW_MEASURE);
        kiss = kiss_fftr_alloc(n, direction < 0 ? 1 : 0, nullptr, nullptr);
    }
    ~Setup()
    {
        fftwf_destroy_plan(plan);
        kiss_fftr_free(kiss);
    }

    int Block() const { return std::max(1, kValuesPerTurn / n); }

    // Each transform starts from the same input (copied in), so that repeated
    // transforms never grow the values towards infinity.
    bool Ours()
    {
        for (int i = Block(); i > 0; --i) {
            std::memcpy(ours.get(), input.get(), n * sizeof(float));
            real_fft(n, direction, ours.get(), ip.get(), w.get());
            benchmark::DoNotOptimize(ours.get());
        }
        return true;
    }
    bool Fftw()
    {
        for (int i = Block(); i > 0; --i) {
            if (direction >= 0)
                std::memcpy(real.get(), input.get(), n * sizeof(float));
            else
                std::memcpy(spectrum.get(), input.get(), n * sizeof(float));  // any n/2 complex values
            fftwf_execute(plan);
            benchmark::DoNotOptimize(real.get());
            benchmark::DoNotOptimize(spectrum.get());
        }
        return true;
    }
    bool Kiss()
    {
        for (int i = Block(); i > 0; --i) {
            if (direction >= 0) {
                std::memcpy(real.get(), input.get(), n * sizeof(float));
                kiss_fftr(kiss, real.get(), kissSpectrum.get());
            } else {
                std::memcpy(kissSpectrum.get(), input.get(), n * sizeof(float));
                kiss_fftri(kiss, kissSpectrum.get(), real.get());
            }
            benchmark::DoNotOptimize(real.get());
            benchmark::DoNotOptimize(kissSpectrum.get());
        }
        return true;
    }
};

std::vector<std::unique_ptr<Setup>>& Setups()
{
    static std::vector<std::unique_ptr<Setup>> setups;
    return setups;
}

void Register()
{
    for (const char* dir : {"forward", "backward"}) {
        const int direction = std::strcmp(dir, "forward") == 0 ? 1 : -1;
        for (int n : kLengths) {
            Setups().push_back(std::make_unique<Setup>(n, direction));
            Setup* s = Setups().back().get();
            const std::string suffix = "/" + std::to_string(n);
            bench::Comparison(std::string(dir) + "/fftw" + suffix, [s](benchmark::State& state) {
                bench::Paired(
                    state, [s] { return s->Ours(); }, [s] { return s->Fftw(); });
            })->Unit(benchmark::kMicrosecond);
            bench::Comparison(std::string(dir) + "/kiss" + suffix, [s](benchmark::State& state) {
                bench::Paired(
                    state, [s] { return s->Ours(); }, [s] { return s->Kiss(); });
            })->Unit(benchmark::kMicrosecond);
        }
    }
}

// Console output as usual, plus each row's ratios kept for the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // every repetition, or only the median when aggregates alone are reported
        for (const auto& run : runs) {
            const auto ratio = run.counters.find("ours_over_peer");
            if (ratio == run.counters.end())
                continue;
            if (run.run_type == Run::RT_Iteration)
                m_ratios[Row(run)].push_back(ratio->second.value);
            else if (run.aggregate_name == "median" && !m_ratios.count(Row(run)))
                m_ratios[Row(run)].push_back(ratio->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const
    {
        std::printf("\nour time / their time (below 1: ours is faster); median, and min-max over the repetitions\n");
        std::printf("%-10s %7s %22s %22s\n", "direction", "n", "vs FFTW", "vs KissFFT");
        for (const char* dir : {"forward", "backward"}) {
            for (int n : kLengths) {
                const std::string suffix = "/" + std::to_string(n);
                const auto fftw = m_ratios.find(std::string(dir) + "/fftw" + suffix);
                const auto kiss = m_ratios.find(std::string(dir) + "/kiss" + suffix);
                if (fftw == m_ratios.end() || kiss == m_ratios.end())
                    continue;
                std::printf("%-10s %7d %22s %22s\n", dir, n, Spread(fftw->second).c_str(),
                            Spread(kiss->second).c_str());
            }
        }
    }

private:
    // "forward/fftw/1024" of "forward/fftw/1024/manual_time"
    static std::string Row(const Run& run)
    {
        std::string name = run.run_name.str();
        const std::size_t suffix = name.rfind("/manual_time");
        return suffix == std::string::npos ? name : name.substr(0, suffix);
    }
    static std::string Spread(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const double median = values.size() % 2 ? values[values.size() / 2]
                                                : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
        char text[64];
        if (values.size() == 1)
            std::snprintf(text, sizeof text, "%.2f", median);
        else
            std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", median, values.front(), values.back());
        return text;
    }

    std::map<std::string, std::vector<double>> m_ratios;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Register();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    Setups().clear();
    return 0;
}
