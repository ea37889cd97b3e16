#include "audio/analysis/RealFft.h"

#include <cmath>
#include <utility>

namespace {

// Twiddle table for nw entries, in blocks for successively halved transform
// lengths. Block layout for a block of h entries (h >= 2), δ = (π/4)/h:
//   [0] = 1, [1] = cos(π/4), [2] = 0.5/cos(2δ), [3] = 0.5/cos(6δ) (h >= 4),
//   [j..j+3] = cos(jδ), sin(jδ), cos(3jδ), sin(3jδ) for j = 4, 8, ... < h.
// The block for a complex transform of N values sits at w[nw - N/2] and has
// N/4 entries, so one table built for a long length serves all shorter ones.
void MakeTwiddleTable(int nw, int* ip, float* w)
{
    ip[0] = nw;
    ip[1] = 1;
    if (nw <= 2)
        return;
    int h = nw >> 1;
    const float delta = static_cast<float>(std::atan(1.0) / h);
    const float cos45 = static_cast<float>(std::cos(static_cast<double>(delta * static_cast<float>(h))));
    w[0] = 1.0f;
    w[1] = cos45;
    if (h >= 4) {
        w[2] = static_cast<float>(0.5 / std::cos(static_cast<double>(delta * 2.0f)));
        w[3] = static_cast<float>(0.5 / std::cos(static_cast<double>(delta * 6.0f)));
    }
    for (int j = 4; j < h; j += 4) {
        const double a1 = delta * static_cast<float>(j);
        const double a3 = delta * static_cast<float>(3 * j);
        w[j] = static_cast<float>(std::cos(a1));
        w[j + 1] = static_cast<float>(std::sin(a1));
        w[j + 2] = static_cast<float>(std::cos(a3));
        w[j + 3] = static_cast<float>(std::sin(a3));
    }
    int o = 0;
    while (h > 2) {
        const int o2 = o + h;
        h >>= 1;
        w[o2] = 1.0f;
        w[o2 + 1] = cos45;
        if (h >= 4) {
            w[o2 + 2] = 0.5f / w[o + 4];
            w[o2 + 3] = 0.5f / w[o + 6];
        }
        for (int j = 4; j < h; j += 4) {
            w[o2 + j] = w[o + 2 * j];
            w[o2 + j + 1] = w[o + 2 * j + 1];
            w[o2 + j + 2] = w[o + 2 * j + 2];
            w[o2 + j + 3] = w[o + 2 * j + 3];
        }
        o = o2;
    }
}

// Cosine table of the real post-processing, nc entries at c.
void MakeCosineTable(int nc, int* ip, float* c)
{
    ip[1] = nc;
    if (nc < 2)
        return;
    const int h = nc >> 1;
    const float delta = static_cast<float>(std::atan(1.0) / h);
    c[0] = static_cast<float>(std::cos(static_cast<double>(delta * static_cast<float>(h))));
    c[h] = 0.5f * c[0];
    for (int j = 1; j < h; ++j) {
        const double a = delta * static_cast<float>(j);
        c[j] = static_cast<float>(0.5 * std::cos(a));
        c[nc - j] = static_cast<float>(0.5 * std::sin(a));
    }
}

struct Twiddle {
    float c1, s1, c3, s3;  // cos/sin of θ and of 3θ
};

// The angle π/2 − θ from θ: cos and sin swap; 3(π/2 − θ) = 3π/2 − 3θ.
inline Twiddle Mirror(const Twiddle& t)
{
    return {t.s1, t.c1, -t.s3, -t.c3};
}

// One split-radix butterfly at complex index k of a block of N values.
// Forward (kSign > 0) uses the kernel e^(+iθ), backward e^(−iθ).
template <int kSign>
inline void Butterfly(float* a, int k, int quarter, const Twiddle& t)
{
    float* p0 = a + 2 * k;
    float* p1 = p0 + 2 * quarter;
    float* p2 = p1 + 2 * quarter;
    float* p3 = p2 + 2 * quarter;
    const float t1r = p0[0] - p2[0];
    const float t1i = p0[1] - p2[1];
    const float t2r = p1[0] - p3[0];
    const float t2i = p1[1] - p3[1];
    p0[0] += p2[0];
    p0[1] += p2[1];
    p1[0] += p3[0];
    p1[1] += p3[1];
    float ur, ui, vr, vi;
    if constexpr (kSign > 0) {
        ur = t1r - t2i;
        ui = t1i + t2r;
        vr = t1r + t2i;
        vi = t1i - t2r;
        p2[0] = ur * t.c1 - ui * t.s1;
        p2[1] = ur * t.s1 + ui * t.c1;
        p3[0] = vr * t.c3 - vi * t.s3;
        p3[1] = vr * t.s3 + vi * t.c3;
    } else {
        ur = t1r + t2i;
        ui = t1i - t2r;
        vr = t1r - t2i;
        vi = t1i + t2r;
        p2[0] = ur * t.c1 + ui * t.s1;
        p2[1] = ui * t.c1 - ur * t.s1;
        p3[0] = vr * t.c3 + vi * t.s3;
        p3[1] = vi * t.c3 - vr * t.s3;
    }
}

inline void Butterfly2(float* a)
{
    const float xr = a[0] - a[2];
    const float xi = a[1] - a[3];
    a[0] += a[2];
    a[1] += a[3];
    a[2] = xr;
    a[3] = xi;
}

// Four points in, bit-reversed order out (X0, X2, X1, X3).
template <int kSign>
inline void Kernel4(float* a)
{
    const float t1r = a[0] - a[4], t1i = a[1] - a[5];
    const float t2r = a[2] - a[6], t2i = a[3] - a[7];
    const float s0r = a[0] + a[4], s0i = a[1] + a[5];
    const float s1r = a[2] + a[6], s1i = a[3] + a[7];
    a[0] = s0r + s1r;
    a[1] = s0i + s1i;
    a[2] = s0r - s1r;
    a[3] = s0i - s1i;
    if constexpr (kSign > 0) {
        a[4] = t1r - t2i;
        a[5] = t1i + t2r;
        a[6] = t1r + t2i;
        a[7] = t1i - t2r;
    } else {
        a[4] = t1r + t2i;
        a[5] = t1i - t2r;
        a[6] = t1r - t2i;
        a[7] = t1i + t2r;
    }
}

// Split-radix decimation in frequency over N complex values (N a power of
// two); the result is left in bit-reversed order. The twiddles of this level
// come from its table block: even k below N/8 are stored, odd k are
// interpolated from their even neighbours (cos(θ−Δ) + cos(θ+Δ) = 2cosθcosΔ,
// with 0.5/cosΔ stored in the block), the upper octant is mirrored.
template <int kSign>
void SplitRadix(float* a, int N, const float* w, int nw)
{
    if (N <= 1)
        return;
    if (N == 2) {
        Butterfly2(a);
        return;
    }
    if (N == 4) {
        Kernel4<kSign>(a);
        return;
    }
    const int quarter = N / 4;
    const Twiddle one{1.0f, 0.0f, 1.0f, 0.0f};
    Butterfly<kSign>(a, 0, quarter, one);
    if (N == 8) {
        const float r = w[nw - 3];  // cos(π/4) of the 8-point block
        Butterfly<kSign>(a, 1, 2, Twiddle{r, r, -r, r});
        Kernel4<kSign>(a);
        Butterfly2(a + 8);
        Butterfly2(a + 12);
        return;
    }
    const float* b = w + nw - N / 2;
    const float r = b[1];  // cos(π/4)
    const Twiddle mid{r, r, -r, r};
    const int eighth = N / 8;
    if (N >= 16) {
        const float h1 = b[2];
        const float h3 = b[3];
        Twiddle even = one;
        for (int k = 0; k < eighth; k += 2) {
            const Twiddle next = (k + 2 < eighth) ? Twiddle{b[2 * k + 4], b[2 * k + 5], b[2 * k + 6], b[2 * k + 7]} : mid;
            if (k > 0) {
                Butterfly<kSign>(a, k, quarter, even);
                Butterfly<kSign>(a, quarter - k, quarter, Mirror(even));
            }
            const Twiddle odd{h1 * (even.c1 + next.c1), h1 * (even.s1 + next.s1), h3 * (even.c3 + next.c3),
                              h3 * (even.s3 + next.s3)};
            Butterfly<kSign>(a, k + 1, quarter, odd);
            Butterfly<kSign>(a, quarter - k - 1, quarter, Mirror(odd));
            even = next;
        }
    }
    Butterfly<kSign>(a, eighth, quarter, mid);
    SplitRadix<kSign>(a, N / 2, w, nw);
    SplitRadix<kSign>(a + N, N / 4, w, nw);
    SplitRadix<kSign>(a + N + N / 2, N / 4, w, nw);
}

// Bit reversal of N complex values through a table of the reversed values of
// h = floor(log2 N / 2) bits, kept in the work array ip[2..] (at most
// sqrt(N) entries): an index splits into high bits, an optional middle bit
// and low bits, each reversed part moving to the other end.
void BitReverse(float* a, int N, int* ip)
{
    int bits = 0;
    while ((1 << bits) < N)
        ++bits;
    const int h = bits / 2;
    const int side = 1 << h;
    const int midBits = bits - 2 * h;  // 0 or 1
    int* rev = ip + 2;
    rev[0] = 0;
    for (int m = 1; m < side; m <<= 1) {
        for (int j = 0; j < m; ++j) {
            rev[j] <<= 1;
            rev[j + m] = rev[j] + 1;
        }
    }
    for (int mid = 0; mid < (1 << midBits); ++mid) {
        for (int hi = 0; hi < side; ++hi) {
            for (int lo = 0; lo < side; ++lo) {
                const int i = (hi << (h + midBits)) | (mid << h) | lo;
                const int j = (rev[lo] << (h + midBits)) | (mid << h) | rev[hi];
                if (i < j) {
                    std::swap(a[2 * i], a[2 * j]);
                    std::swap(a[2 * i + 1], a[2 * j + 1]);
                }
            }
        }
    }
}

// Complex transform of n/2 values held in n floats, natural order in and out.
template <int kSign>
void ComplexCore(int n, float* a, int* ip, int nw, const float* w)
{
    const int N = n / 2;
    SplitRadix<kSign>(a, N, w, nw);
    BitReverse(a, N, ip);
}

// Turns the complex transform of the packed halves into the real half
// spectrum (forward) and back (backward).
void RealPostProcess(int n, float* a, int nc, const float* c)
{
    const int m = n >> 1;
    const int ks = 2 * nc / m;
    int kk = 0;
    for (int j = 2; j < m; j += 2) {
        const int k = n - j;
        kk += ks;
        const float wr = 0.5f - c[nc - kk];
        const float wi = c[kk];
        const float xr = a[j] - a[k];
        const float xi = a[j + 1] + a[k + 1];
        const float yr = wr * xr - wi * xi;
        const float yi = wr * xi + wi * xr;
        a[j] -= yr;
        a[j + 1] -= yi;
        a[k] += yr;
        a[k + 1] -= yi;
    }
}

void RealPreProcess(int n, float* a, int nc, const float* c)
{
    const int m = n >> 1;
    const int ks = 2 * nc / m;
    int kk = 0;
    for (int j = 2; j < m; j += 2) {
        const int k = n - j;
        kk += ks;
        const float wr = 0.5f - c[nc - kk];
        const float wi = c[kk];
        const float xr = a[j] - a[k];
        const float xi = a[j + 1] + a[k + 1];
        const float yr = wr * xr + wi * xi;
        const float yi = wr * xi - wi * xr;
        a[j] -= yr;
        a[j + 1] -= yi;
        a[k] += yr;
        a[k + 1] -= yi;
    }
}

}  // namespace

void real_fft(int n, int direction, float* a, int* ip, float* w)
{
    if (n < 2 || (n & (n - 1)) != 0)
        return;  // not a length this transform has
    int nw = ip[0];
    if (n > 4 * nw) {
        nw = n >> 2;
        MakeTwiddleTable(nw, ip, w);
    }
    int nc = ip[1];
    if (n > 4 * nc) {
        nc = n >> 2;
        MakeCosineTable(nc, ip, w + nw);
    }
    if (direction >= 0) {
        if (n > 4) {
            ComplexCore<1>(n, a, ip, nw, w);
            RealPostProcess(n, a, nc, w + nw);
        } else if (n == 4) {
            ComplexCore<1>(n, a, ip, nw, w);
        }
        const float t = a[0] - a[1];
        a[0] += a[1];
        a[1] = t;
    } else {
        a[1] = 0.5f * (a[0] - a[1]);
        a[0] -= a[1];
        if (n > 4) {
            RealPreProcess(n, a, nc, w + nw);
            ComplexCore<-1>(n, a, ip, nw, w);
        } else if (n == 4) {
            ComplexCore<-1>(n, a, ip, nw, w);
        }
    }
}

std::size_t RealFftWorkSize(int n)
{
    return 2 + static_cast<std::size_t>(std::sqrt(static_cast<double>(n / 2)));
}

std::size_t RealFftTableSize(int n)
{
    return n >= 4 ? static_cast<std::size_t>(n / 2) : 1;
}
