#include "audio/analysis/RealFft.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// A vector holds two complex values (re, im, re, im).
inline __m128 SwapPairs(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
}

// v·(c + i·s) for kSign > 0, v·(c − i·s) otherwise; `c` holds (c0, c0, c1,
// c1) and `s` (−s0, s0, −s1, s1) for the forward sign.
inline __m128 Rotate(__m128 v, __m128 c, __m128 s)
{
    return _mm_add_ps(_mm_mul_ps(v, c), _mm_mul_ps(SwapPairs(v), s));
}
#endif

// The short complex transforms (N ≤ 8 values), bit-reversed order out.
template <int kSign>
void ShortTransform(float* a, int N, const float* w, int nw)
{
    if (N == 2) {
        Butterfly2(a);
    } else if (N == 4) {
        Kernel4<kSign>(a);
    } else if (N == 8) {
        Butterfly<kSign>(a, 0, 2, Twiddle{1.0f, 0.0f, 1.0f, 0.0f});
        const float r = w[nw - 3];  // cos(π/4) of the 8-point block
        Butterfly<kSign>(a, 1, 2, Twiddle{r, r, -r, r});
        Kernel4<kSign>(a);
        Butterfly2(a + 8);
        Butterfly2(a + 12);
    }
}

// Radix-4 decimation in frequency. One butterfly at complex index k of a
// block of 4·quarter values, with w = e^(±2πik/L) (L = 4·quarter):
//   y0 = x0 + x1 + x2 + x3          stored at k
//   y2 = (x0 − x1 + x2 − x3)·w²     stored at k + quarter
//   y1 = (x0 ± i·x1 − x2 ∓ i·x3)·w  stored at k + 2·quarter
//   y3 = (x0 ∓ i·x1 − x2 ± i·x3)·w³ stored at k + 3·quarter
// Storing y2 before y1 keeps every stage in the order of a radix-2
// transform, so one bit reversal at the end puts the result in order.
// w² comes from squaring w (the table holds w and w³ only).
template <int kSign>
inline void Radix4One(float* a, int k, int quarter, const Twiddle& t)
{
    float* p0 = a + 2 * k;
    float* p1 = p0 + 2 * quarter;
    float* p2 = p1 + 2 * quarter;
    float* p3 = p2 + 2 * quarter;
    const float ar = p0[0] + p2[0], ai = p0[1] + p2[1];
    const float br = p0[0] - p2[0], bi = p0[1] - p2[1];
    const float cr = p1[0] + p3[0], ci = p1[1] + p3[1];
    const float dr = p1[0] - p3[0], di = p1[1] - p3[1];
    const float c2 = t.c1 * t.c1 - t.s1 * t.s1;
    const float s2 = 2.0f * t.c1 * t.s1;
    p0[0] = ar + cr;
    p0[1] = ai + ci;
    const float er = ar - cr, ei = ai - ci;
    // u = b + i·d·sign, v = b − i·d·sign
    const float ur = br - kSign * di, ui = bi + kSign * dr;
    const float vr = br + kSign * di, vi = bi - kSign * dr;
    const float g = static_cast<float>(kSign);
    p1[0] = er * c2 - g * ei * s2;
    p1[1] = ei * c2 + g * er * s2;
    p2[0] = ur * t.c1 - g * ui * t.s1;
    p2[1] = ui * t.c1 + g * ur * t.s1;
    p3[0] = vr * t.c3 - g * vi * t.s3;
    p3[1] = vi * t.c3 + g * vr * t.s3;
}

#if defined(__SSE2__)
// Twiddles of two neighbouring indices as vectors (c0, c0, c1, c1) and
// (∓s0, ±s0, ∓s1, ±s1) for w, w² and w³.
struct TwiddlePair {
    __m128 c1, s1, c2, s2, c3, s3;
};

template <int kSign>
inline void Radix4Pair(float* a, int k, int quarter, const TwiddlePair& t)
{
    float* p0 = a + 2 * k;
    float* p1 = p0 + 2 * quarter;
    float* p2 = p1 + 2 * quarter;
    float* p3 = p2 + 2 * quarter;
    const __m128 x0 = _mm_loadu_ps(p0);
    const __m128 x1 = _mm_loadu_ps(p1);
    const __m128 x2 = _mm_loadu_ps(p2);
    const __m128 x3 = _mm_loadu_ps(p3);
    const __m128 sa = _mm_add_ps(x0, x2);
    const __m128 sb = _mm_sub_ps(x0, x2);
    const __m128 sc = _mm_add_ps(x1, x3);
    // i·(x1 − x3)·sign: (∓im, ±re)
    const float g = kSign > 0 ? 1.0f : -1.0f;
    const __m128 id = _mm_mul_ps(SwapPairs(_mm_sub_ps(x1, x3)), _mm_setr_ps(-g, g, -g, g));
    _mm_storeu_ps(p0, _mm_add_ps(sa, sc));
    _mm_storeu_ps(p1, Rotate(_mm_sub_ps(sa, sc), t.c2, t.s2));
    _mm_storeu_ps(p2, Rotate(_mm_add_ps(sb, id), t.c1, t.s1));
    _mm_storeu_ps(p3, Rotate(_mm_sub_ps(sb, id), t.c3, t.s3));
}

// The last radix-4 stage (no twiddles) over blocks of four values, one
// block per two vectors; bit-reversed order out (X0, X2, X1, X3).
template <int kSign>
inline void Kernel4Vector(float* a)
{
    const __m128 v0 = _mm_loadu_ps(a);      // x0, x1
    const __m128 v1 = _mm_loadu_ps(a + 4);  // x2, x3
    const __m128 s = _mm_add_ps(v0, v1);    // x0 + x2, x1 + x3
    const __m128 t = _mm_sub_ps(v0, v1);    // x0 − x2, x1 − x3
    const __m128 plusMinus = _mm_setr_ps(1.0f, 1.0f, -1.0f, -1.0f);
    _mm_storeu_ps(a, _mm_add_ps(_mm_movelh_ps(s, s), _mm_mul_ps(_mm_movehl_ps(s, s), plusMinus)));
    const float g = kSign > 0 ? 1.0f : -1.0f;
    const __m128 it = _mm_mul_ps(SwapPairs(t), _mm_setr_ps(-g, g, -g, g));  // ±i·t
    _mm_storeu_ps(a + 4, _mm_add_ps(_mm_movelh_ps(t, t), _mm_mul_ps(_mm_movehl_ps(it, it), plusMinus)));
}

// Eight values: one radix-2 stage with the twiddles 1, w, w², w³ of e^(±iπ/4)
// (r = cos(π/4)), then the four-point kernel on each half.
template <int kSign>
inline void Kernel8Vector(float* a, float r)
{
    const __m128 v0 = _mm_loadu_ps(a);
    const __m128 v1 = _mm_loadu_ps(a + 4);
    const __m128 v2 = _mm_loadu_ps(a + 8);
    const __m128 v3 = _mm_loadu_ps(a + 12);
    _mm_storeu_ps(a, _mm_add_ps(v0, v2));
    _mm_storeu_ps(a + 4, _mm_add_ps(v1, v3));
    const float g = kSign > 0 ? 1.0f : -1.0f;
    const __m128 sign = _mm_setr_ps(-g, g, -g, g);
    _mm_storeu_ps(a + 8, Rotate(_mm_sub_ps(v0, v2), _mm_setr_ps(1.0f, 1.0f, r, r),
                                _mm_mul_ps(_mm_setr_ps(0.0f, 0.0f, r, r), sign)));
    _mm_storeu_ps(a + 12, Rotate(_mm_sub_ps(v1, v3), _mm_setr_ps(0.0f, 0.0f, -r, -r),
                                 _mm_mul_ps(_mm_setr_ps(1.0f, 1.0f, r, r), sign)));
    Kernel4Vector<kSign>(a);
    Kernel4Vector<kSign>(a + 8);
}
#endif

#if defined(__SSE2__)
// Twiddle pairs straight from vectors (c1, s1, c3, s3) of two indices.
template <int kSign>
inline TwiddlePair MakePairVector(__m128 t0, __m128 t1)
{
    const float g = kSign > 0 ? 1.0f : -1.0f;
    const __m128 sign = _mm_setr_ps(-g, g, -g, g);
    const __m128 c1 = _mm_shuffle_ps(t0, t1, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 s1 = _mm_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 c3 = _mm_shuffle_ps(t0, t1, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 s3 = _mm_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 c2 = _mm_sub_ps(_mm_mul_ps(c1, c1), _mm_mul_ps(s1, s1));
    const __m128 s2 = _mm_mul_ps(_mm_set1_ps(2.0f), _mm_mul_ps(c1, s1));
    return TwiddlePair{c1, _mm_mul_ps(s1, sign), c2, _mm_mul_ps(s2, sign), c3, _mm_mul_ps(s3, sign)};
}

// (c1, s1, c3, s3) of θ to that of π/2 − θ: (s1, c1, −s3, −c3).
inline __m128 MirrorVector(__m128 t)
{
    return _mm_mul_ps(_mm_shuffle_ps(t, t, _MM_SHUFFLE(2, 3, 0, 1)), _mm_setr_ps(1.0f, 1.0f, -1.0f, -1.0f));
}
#endif

// One radix-4 stage over every block of L values in N: twiddles are made
// once per index and applied to all blocks. Even indices below L/8 come from
// the table block of length L, odd ones are interpolated from their even
// neighbours (cos(θ−Δ) + cos(θ+Δ) = 2cosθcosΔ, with 0.5/cosΔ stored in the
// block), the upper octant mirrored.
template <int kSign>
void Radix4Stage(float* a, int N, int L, const float* w, int nw)
{
    const int quarter = L / 4;
    const int eighth = L / 8;
    const float* b = w + nw - L / 2;
    const float r = b[1];
#if defined(__SSE2__)
    const __m128 h = _mm_setr_ps(b[2], b[2], b[3], b[3]);
    const __m128 mid = _mm_setr_ps(r, r, -r, r);
    __m128 even = _mm_setr_ps(1.0f, 0.0f, 1.0f, 0.0f);
    for (int k = 0; k < eighth; k += 2) {
        const __m128 next = (k + 2 < eighth) ? _mm_loadu_ps(b + 2 * k + 4) : mid;
        const __m128 odd = _mm_mul_ps(h, _mm_add_ps(even, next));
        // Lower pair (k, k + 1) and its mirror (quarter − k − 2,
        // quarter − k − 1), whose twiddles are those of k + 2 and k + 1.
        const TwiddlePair low = MakePairVector<kSign>(even, odd);
        const TwiddlePair high = MakePairVector<kSign>(MirrorVector(next), MirrorVector(odd));
        for (int blk = 0; blk < N; blk += L) {
            Radix4Pair<kSign>(a + 2 * blk, k, quarter, low);
            Radix4Pair<kSign>(a + 2 * blk, quarter - k - 2, quarter, high);
        }
        even = next;
    }
#else
    const Twiddle mid{r, r, -r, r};
    const float h1 = b[2];
    const float h3 = b[3];
    Twiddle even{1.0f, 0.0f, 1.0f, 0.0f};
    for (int k = 0; k < eighth; k += 2) {
        const Twiddle next = (k + 2 < eighth) ? Twiddle{b[2 * k + 4], b[2 * k + 5], b[2 * k + 6], b[2 * k + 7]} : mid;
        const Twiddle odd{h1 * (even.c1 + next.c1), h1 * (even.s1 + next.s1), h3 * (even.c3 + next.c3),
                          h3 * (even.s3 + next.s3)};
        for (int blk = 0; blk < N; blk += L) {
            Radix4One<kSign>(a + 2 * blk, k, quarter, even);
            Radix4One<kSign>(a + 2 * blk, k + 1, quarter, odd);
            Radix4One<kSign>(a + 2 * blk, quarter - k - 2, quarter, Mirror(next));
            Radix4One<kSign>(a + 2 * blk, quarter - k - 1, quarter, Mirror(odd));
        }
        even = next;
    }
#endif
}

// Complex transform of N values (N ≥ 16) to bit-reversed order: radix-4
// stages down to blocks of 8 or 4, then fixed kernels.
template <int kSign>
void Radix4Transform(float* a, int N, const float* w, int nw)
{
    int L = N;
    for (; L >= 16; L /= 4)
        Radix4Stage<kSign>(a, N, L, w, nw);
    if (L == 8) {
        for (int blk = 0; blk < N; blk += 8) {
#if defined(__SSE2__)
            Kernel8Vector<kSign>(a + 2 * blk, w[1]);
#else
            ShortTransform<kSign>(a + 2 * blk, 8, w, nw);
#endif
        }
    } else {
        for (int blk = 0; blk < N; blk += 4) {
#if defined(__SSE2__)
            Kernel4Vector<kSign>(a + 2 * blk);
#else
            Kernel4<kSign>(a + 2 * blk);
#endif
        }
    }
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
    // Index i = (hi, mid, lo) trades places with j = (rev[lo], mid, rev[hi]);
    // i < j exactly when hi < rev[lo], so each pair is swapped once without
    // a test per index. Complex values move as 64-bit words.
    const int hiShift = h + midBits;
    for (int mid = 0; mid < (1 << midBits); ++mid) {
        for (int lo = 0; lo < side; ++lo) {
            const int rl = rev[lo];
            const int iBase = (mid << h) | lo;
            const int jBase = (rl << hiShift) | (mid << h);
            for (int hi = 0; hi < rl; ++hi) {
                float* pi = a + 2 * ((hi << hiShift) | iBase);
                float* pj = a + 2 * (jBase | rev[hi]);
                std::uint64_t vi, vj;
                std::memcpy(&vi, pi, 8);
                std::memcpy(&vj, pj, 8);
                std::memcpy(pi, &vj, 8);
                std::memcpy(pj, &vi, 8);
            }
        }
    }
}

// Complex transform of n/2 values held in n floats, natural order in and out.
template <int kSign>
void ComplexCore(int n, float* a, int* ip, int nw, const float* w)
{
    const int N = n / 2;
    if (N >= 16)
        Radix4Transform<kSign>(a, N, w, nw);
    else
        ShortTransform<kSign>(a, N, w, nw);
    BitReverse(a, N, ip);
}

// Turns the complex transform of the packed halves into the real half
// spectrum (forward, kSign > 0) and back (backward). Index j runs up from 2
// and k = n − j down from n − 2; with SSE two j and two k are done at once.
template <int kSign>
void RealPostProcess(int n, float* a, int nc, const float* c)
{
    const int m = n >> 1;
    const int ks = 2 * nc / m;
    int kk = 0;
    int j = 2;
#if defined(__SSE2__)
    const float g = kSign > 0 ? 1.0f : -1.0f;
    const __m128 swapSign = _mm_setr_ps(-g, g, -g, g);
    const __m128 conj = _mm_setr_ps(-1.0f, 1.0f, -1.0f, 1.0f);
    for (; j + 2 < m; j += 4) {
        const int k = n - j;
        const int kk0 = kk + ks;
        const int kk1 = kk0 + ks;
        kk = kk1;
        const float wr0 = 0.5f - c[nc - kk0], wi0 = c[kk0];
        const float wr1 = 0.5f - c[nc - kk1], wi1 = c[kk1];
        const __m128 wr = _mm_setr_ps(wr0, wr0, wr1, wr1);
        const __m128 wi = _mm_mul_ps(_mm_setr_ps(wi0, wi0, wi1, wi1), swapSign);
        const __m128 lo = _mm_loadu_ps(a + j);                 // a[j], a[j+1], a[j+2], a[j+3]
        const __m128 hiRaw = _mm_loadu_ps(a + k - 2);          // a[k-2], a[k-1], a[k], a[k+1]
        const __m128 hi = _mm_shuffle_ps(hiRaw, hiRaw, _MM_SHUFFLE(1, 0, 3, 2));  // k first
        // (xr, xi) = (a[j] − a[k], a[j+1] + a[k+1])
        const __m128 x = _mm_add_ps(lo, _mm_mul_ps(hi, conj));
        const __m128 y = _mm_add_ps(_mm_mul_ps(x, wr), _mm_mul_ps(SwapPairs(x), wi));
        _mm_storeu_ps(a + j, _mm_sub_ps(lo, y));
        // a[k] += yr, a[k+1] −= yi
        const __m128 hiNew = _mm_sub_ps(hi, _mm_mul_ps(y, conj));
        _mm_storeu_ps(a + k - 2, _mm_shuffle_ps(hiNew, hiNew, _MM_SHUFFLE(1, 0, 3, 2)));
    }
#endif
    for (; j < m; j += 2) {
        const int k = n - j;
        kk += ks;
        const float wr = 0.5f - c[nc - kk];
        const float wi = c[kk];
        const float xr = a[j] - a[k];
        const float xi = a[j + 1] + a[k + 1];
        const float yr = kSign > 0 ? wr * xr - wi * xi : wr * xr + wi * xi;
        const float yi = kSign > 0 ? wr * xi + wi * xr : wr * xi - wi * xr;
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
            RealPostProcess<1>(n, a, nc, w + nw);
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
            RealPostProcess<-1>(n, a, nc, w + nw);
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
