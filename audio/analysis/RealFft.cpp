/*
 * Compiles the same kernel source twice: into a portable namespace and, on GCC x86-64 builds, into
 * a wide namespace targeted at AVX2 and FMA. real_fft picks one copy per process, while
 * real_fft_paths::Portable always runs the portable copy. Both entries reject lengths that are not
 * powers of two of at least 2 before running.
 */
#include "audio/analysis/RealFft.h"
#include "audio/analysis/RealFftPaths.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

namespace portable {
#include "audio/analysis/RealFftKernels.inc"
}  // namespace portable

// A second copy for processors with AVX2 and FMA, chosen at run time.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__SSE2__)
#define ZR5_FFT_HAS_WIDE 1
#define ZR5_FFT_WIDE 1
#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace wide {
#include "audio/analysis/RealFftKernels.inc"
}  // namespace wide
#pragma GCC pop_options
#undef ZR5_FFT_WIDE
#endif

}  // namespace

void real_fft(int n, int direction, float* a, int* ip, float* w)
{
    if (n < 2 || (n & (n - 1)) != 0)
        return;  // not a length this transform has
#if defined(ZR5_FFT_HAS_WIDE)
    // A static local, so the processor check runs once, on the first call.
    static const bool kWide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (kWide) {
        wide::Run(n, direction, a, ip, w);
        return;
    }
#endif
    portable::Run(n, direction, a, ip, w);
}

void real_fft_paths::Portable(int n, int direction, float* a, int* ip, float* w)
{
    if (n < 2 || (n & (n - 1)) != 0)
        return;
    portable::Run(n, direction, a, ip, w);
}

std::size_t RealFftWorkSize(int n)
{
    // Two header entries plus ⌊√(n/2)⌋: n = 64 gives 2 + 5 = 7.
    return 2 + static_cast<std::size_t>(std::sqrt(static_cast<double>(n / 2)));
}

std::size_t RealFftTableSize(int n)
{
    // n = 64 gives 32 floats; lengths below 4 still get one entry.
    return n >= 4 ? static_cast<std::size_t>(n / 2) : 1;
}
