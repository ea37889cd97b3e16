/*
 * Checks real_fft and its portable copy against a double-precision DFT for every power of two from
 * 2 to 16384. Direction 1 is the forward transform and -1 the backward one, and a
 * forward-then-backward trip returns the input times n/2. The caller owns the ip work array and
 * the w table, which real_fft fills on first use. The tests check that tables built for a long
 * length are reused unchanged by shorter ones and that growing lengths still give correct spectra.
 * Lengths 0, 1 and non-powers of two leave all three arrays untouched.
 */
#include "audio/analysis/RealFft.h"
#include "audio/analysis/RealFftPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Packed half spectrum computed in double precision straight from the sums.
std::vector<double> NaiveRealDft(const std::vector<float>& x)
{
    // idx advances by k each sample and wraps at n, so it always equals j·k mod n without ever
    // forming the product.
    const size_t n = x.size();
    std::vector<double> cosTab(n), sinTab(n);
    for (size_t i = 0; i < n; ++i) {
        cosTab[i] = std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n));
        sinTab[i] = std::sin(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n));
    }
    std::vector<double> out(n);
    for (size_t k = 0; k <= n / 2; ++k) {
        double re = 0, im = 0;
        size_t idx = 0;
        for (size_t j = 0; j < n; ++j) {
            re += x[j] * cosTab[idx];
            im += x[j] * sinTab[idx];
            idx += k;
            if (idx >= n)
                idx -= n;
        }
        // Same packing as real_fft: out[0] holds R0, out[1] holds R(n/2), and bins 1 to n/2-1 take
        // Re/Im pairs at 2k and 2k+1. For n = 2 only the first two slots exist.
        if (k == 0)
            out[0] = re;
        else if (k == n / 2)
            out[1] = re;
        else {
            out[2 * k] = re;
            out[2 * k + 1] = im;
        }
    }
    return out;
}

struct FftArrays {
    // Both arrays start zero-filled, sized for nmax, just as a caller would hand them to real_fft
    // before their first use.
    explicit FftArrays(int nmax) : ip(RealFftWorkSize(nmax), 0), w(RealFftTableSize(nmax), 0.0f) {}
    std::vector<int> ip;
    std::vector<float> w;
};

std::vector<float> RandomBlock(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (auto& v : x)
        v = dist(gen);
    return x;
}

std::vector<float> Impulse(int n, int at)
{
    std::vector<float> x(n, 0.0f);
    x[at] = 1.0f;
    return x;
}

// Single-precision error grows with log2(n) times the signal's energy.
double Tolerance(const std::vector<float>& x)
{
    double energy = 0;
    for (float v : x)
        energy += static_cast<double>(v) * v;
    const double logn = std::log2(static_cast<double>(x.size())) + 1.0;
    // Example: n = 1024 gives logn = 11. Uniform input has energy near 341, so sqrt is about 18.5
    // and the bound is about 9.8e-5.
    return 4.0 * 1.2e-7 * logn * std::sqrt(energy) + 1e-7;
}

double MaxDiff(const std::vector<float>& a, const std::vector<double>& b)
{
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

class RealFftSizes : public ::testing::TestWithParam<int> {};

TEST_P(RealFftSizes, ForwardMatchesNaiveDftForImpulseAndRandomInput)
{
    const int n = GetParam();
    // The impulse at index 1 touches every twiddle factor. The random seed changes with n, so each
    // size gets different data.
    for (const auto& input : {Impulse(n, 1), RandomBlock(n, 1234u + n)}) {
        FftArrays arrays(n);
        std::vector<float> a = input;
        real_fft(n, 1, a.data(), arrays.ip.data(), arrays.w.data());
        const auto expected = NaiveRealDft(input);
        EXPECT_LE(MaxDiff(a, expected), Tolerance(input)) << "n=" << n;
    }
}

TEST_P(RealFftSizes, ForwardThenBackwardGivesInputTimesHalfN)
{
    const int n = GetParam();
    FftArrays arrays(n);
    const auto input = RandomBlock(n, 99u + n);
    std::vector<float> a = input;
    real_fft(n, 1, a.data(), arrays.ip.data(), arrays.w.data());
    // The backward transform does not normalise, so both the expected values and the tolerance are
    // scaled by n/2.
    real_fft(n, -1, a.data(), arrays.ip.data(), arrays.w.data());
    std::vector<double> expected(input.begin(), input.end());
    for (auto& v : expected)
        v *= n / 2.0;
    EXPECT_LE(MaxDiff(a, expected), Tolerance(input) * n / 2.0) << "n=" << n;
}

// real_fft runs the widest copy this processor has; the baseline copy must
// give the same spectrum and the same round trip.
TEST_P(RealFftSizes, BaselineCopyMatchesNaiveDftAndRoundTrips)
{
    const int n = GetParam();
    FftArrays arrays(n);
    const auto input = RandomBlock(n, 555u + n);
    std::vector<float> a = input;
    real_fft_paths::Portable(n, 1, a.data(), arrays.ip.data(), arrays.w.data());
    EXPECT_LE(MaxDiff(a, NaiveRealDft(input)), Tolerance(input)) << "n=" << n;
    real_fft_paths::Portable(n, -1, a.data(), arrays.ip.data(), arrays.w.data());
    std::vector<double> expected(input.begin(), input.end());
    for (auto& v : expected)
        v *= n / 2.0;
    EXPECT_LE(MaxDiff(a, expected), Tolerance(input) * n / 2.0) << "n=" << n;
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, RealFftSizes,
                         ::testing::Values(2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384));

TEST(RealFft, SmallestLengthsGiveTheSumsExactly)
{
    FftArrays arrays(4);
    float two[2] = {3.0f, 5.0f};
    // For n = 2 the result is the sum (8) and the difference (-2).
    real_fft(2, 1, two, arrays.ip.data(), arrays.w.data());
    EXPECT_EQ(two[0], 8.0f);
    EXPECT_EQ(two[1], -2.0f);
    EXPECT_EQ(arrays.ip[0], 0);  // no table for n = 2

    float four[4] = {1.0f, 2.0f, 4.0f, 8.0f};
    real_fft(4, 1, four, arrays.ip.data(), arrays.w.data());
    EXPECT_EQ(four[0], 15.0f);  // R0
    EXPECT_EQ(four[1], -5.0f);  // R2, the alternating sum
    EXPECT_EQ(four[2], -3.0f);  // R1 = x0 - x2
    EXPECT_EQ(four[3], -6.0f);  // I1 = x1 - x3 (plus sign on the sine sum)
}

TEST(RealFft, LengthsItDoesNotHaveLeaveTheArraysAlone)
{
    for (int n : {0, 1, 3, 6, 100}) {
        std::vector<float> a(8, 7.0f);
        std::vector<int> ip(4, 0);
        std::vector<float> w(4, 5.0f);
        real_fft(n, 1, a.data(), ip.data(), w.data());
        EXPECT_EQ(a, std::vector<float>(8, 7.0f)) << n;
        EXPECT_EQ(ip, std::vector<int>(4, 0)) << n;
        EXPECT_EQ(w, std::vector<float>(4, 5.0f)) << n;
    }
}

TEST(RealFft, FreshArraysBuildBothTables)
{
    FftArrays arrays(1024);
    auto a = RandomBlock(1024, 5);
    real_fft(1024, 1, a.data(), arrays.ip.data(), arrays.w.data());
    // After one 1024-point transform, ip[0] and ip[1] both read 256, and w starts with cos 0 and
    // cos(π/4).
    EXPECT_EQ(arrays.ip[0], 256);
    EXPECT_EQ(arrays.ip[1], 256);
    EXPECT_EQ(arrays.w[0], 1.0f);
    EXPECT_NEAR(arrays.w[1], std::cos(M_PI / 4), 1e-7);
}

TEST(RealFft, TablesBuiltForALongLengthServeShorterOnes)
{
    // Arrays sized exactly for 16384 (the sanitizer build checks the bounds),
    // shared by every shorter transform in turn.
    FftArrays shared(16384);
    auto big = RandomBlock(16384, 7);
    real_fft(16384, 1, big.data(), shared.ip.data(), shared.w.data());
    // The first two ip entries are kept to show later that the shorter transforms did not rebuild
    // the tables.
    const std::vector<int> ipAfterLong(shared.ip.begin(), shared.ip.begin() + 2);
    for (int n = 2; n <= 8192; n *= 2) {
        FftArrays fresh(n);
        const auto input = RandomBlock(n, 11u + n);
        std::vector<float> viaShared = input, viaFresh = input;
        real_fft(n, 1, viaShared.data(), shared.ip.data(), shared.w.data());
        real_fft(n, 1, viaFresh.data(), fresh.ip.data(), fresh.w.data());
        // The reference here is the same transform run on fresh arrays, not the naive DFT.
        std::vector<double> reference(viaFresh.begin(), viaFresh.end());
        EXPECT_LE(MaxDiff(viaShared, reference), Tolerance(input)) << "n=" << n;
        real_fft(n, -1, viaShared.data(), shared.ip.data(), shared.w.data());
        std::vector<double> back(input.begin(), input.end());
        for (auto& v : back)
            v *= n / 2.0;
        EXPECT_LE(MaxDiff(viaShared, back), Tolerance(input) * n / 2.0) << "n=" << n;
    }
    EXPECT_EQ(shared.ip[0], ipAfterLong[0]);  // nothing rebuilt
    EXPECT_EQ(shared.ip[1], ipAfterLong[1]);
}

TEST(RealFft, GrowingLengthsRebuildTheTables)
{
    FftArrays arrays(16384);
    // n takes the values 2, 8, 32 and so on up to 16384, each longer than the last, and every
    // result must still match the naive DFT.
    for (int n = 2; n <= 16384; n *= 4) {
        const auto input = RandomBlock(n, 3u + n);
        std::vector<float> a = input;
        real_fft(n, 1, a.data(), arrays.ip.data(), arrays.w.data());
        EXPECT_LE(MaxDiff(a, NaiveRealDft(input)), Tolerance(input)) << "n=" << n;
    }
}

}  // namespace
