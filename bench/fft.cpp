// real_fft against FFTW (single precision, measured plans) and KissFFT, both
// in this process, on every length the engine uses (64 for beat detection,
// 512 to 4096 for spectra, 256 to 8192 for the centre cut, 16384 for the
// equaliser), forward and backward. After the runs a table gives our time
// over each peer's.
#include "audio/analysis/RealFft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kiss_fftr.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kLengths[] = {64, 256, 512, 1024, 2048, 4096, 8192, 16384};

std::vector<float> Input(int n)
{
    std::mt19937 gen(static_cast<unsigned>(n));
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (auto& v : x)
        v = dist(gen);
    return x;
}

// Every run starts from the same input (copied in), so that repeated
// transforms never grow the values towards infinity.
void Ours(benchmark::State& state, int direction)
{
    const int n = static_cast<int>(state.range(0));
    const auto input = Input(n);
    std::vector<float> a(n);
    std::vector<int> ip(RealFftWorkSize(n), 0);
    std::vector<float> w(RealFftTableSize(n));
    for (auto _ : state) {
        std::memcpy(a.data(), input.data(), n * sizeof(float));
        real_fft(n, direction, a.data(), ip.data(), w.data());
        benchmark::DoNotOptimize(a.data());
    }
}

void Fftw(benchmark::State& state, int direction)
{
    const int n = static_cast<int>(state.range(0));
    const auto input = Input(n);
    float* real = fftwf_alloc_real(n);
    fftwf_complex* spectrum = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan plan = direction >= 0 ? fftwf_plan_dft_r2c_1d(n, real, spectrum, FFTW_MEASURE)
                                     : fftwf_plan_dft_c2r_1d(n, spectrum, real, FFTW_MEASURE);
    for (auto _ : state) {
        if (direction >= 0)
            std::memcpy(real, input.data(), n * sizeof(float));
        else
            std::memcpy(spectrum, input.data(), n * sizeof(float));  // any n/2 complex values
        fftwf_execute(plan);
        benchmark::DoNotOptimize(real);
        benchmark::DoNotOptimize(spectrum);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(spectrum);
    fftwf_free(real);
}

void Kiss(benchmark::State& state, int direction)
{
    const int n = static_cast<int>(state.range(0));
    const auto input = Input(n);
    kiss_fftr_cfg cfg = kiss_fftr_alloc(n, direction < 0 ? 1 : 0, nullptr, nullptr);
    std::vector<float> real(n);
    std::vector<kiss_fft_cpx> spectrum(n / 2 + 1);
    for (auto _ : state) {
        if (direction >= 0) {
            std::memcpy(real.data(), input.data(), n * sizeof(float));
            kiss_fftr(cfg, real.data(), spectrum.data());
        } else {
            std::memcpy(spectrum.data(), input.data(), n * sizeof(float));
            kiss_fftri(cfg, spectrum.data(), real.data());
        }
        benchmark::DoNotOptimize(real.data());
        benchmark::DoNotOptimize(spectrum.data());
    }
    kiss_fftr_free(cfg);
}

void Register()
{
    struct Entry {
        const char* name;
        void (*fn)(benchmark::State&, int);
    } entries[] = {{"ours", Ours}, {"fftw", Fftw}, {"kiss", Kiss}};
    for (const char* dir : {"forward", "backward"}) {
        const int direction = std::strcmp(dir, "forward") == 0 ? 1 : -1;
        for (const auto& e : entries) {
            auto* b = benchmark::RegisterBenchmark((std::string(dir) + "/" + e.name).c_str(),
                                                   [fn = e.fn, direction](benchmark::State& s) { fn(s, direction); });
            for (int n : kLengths)
                b->Arg(n);
        }
    }
}

// Console output as usual, plus the times kept for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // single runs, or the median when repetitions are asked for
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && !m_medians.count(run.run_name.str()))
                m_times[run.run_name.str()] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_times[run.run_name.str()] = run.GetAdjustedRealTime();
                m_medians.insert(run.run_name.str());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const
    {
        std::printf("\nour time / their time (below 1: ours is faster)\n");
        std::printf("%-10s %7s %10s %10s\n", "direction", "n", "vs FFTW", "vs KissFFT");
        for (const char* dir : {"forward", "backward"}) {
            for (int n : kLengths) {
                const std::string suffix = "/" + std::to_string(n);
                const auto ours = m_times.find(std::string(dir) + "/ours" + suffix);
                const auto fftw = m_times.find(std::string(dir) + "/fftw" + suffix);
                const auto kiss = m_times.find(std::string(dir) + "/kiss" + suffix);
                if (ours == m_times.end() || fftw == m_times.end() || kiss == m_times.end())
                    continue;
                std::printf("%-10s %7d %10.2f %10.2f\n", dir, n, ours->second / fftw->second,
                            ours->second / kiss->second);
            }
        }
    }

private:
    std::map<std::string, double> m_times;
    std::set<std::string> m_medians;
};

}  // namespace

int main(int argc, char** argv)
{
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
