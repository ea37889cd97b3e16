// The mean wall-clock time of runs, shared by the benchmarks that compare
// our code with a peer and report the ratio of the means.
#pragma once
#include <chrono>

struct Mean {
    double seconds = 0;
    long runs = 0;
    double Value() const { return runs ? seconds / runs : 0; }
};

// Runs f once and adds its time to the mean.
template <typename F>
void Timed(Mean& mean, F f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    mean.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++mean.runs;
}
