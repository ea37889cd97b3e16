/*
 * Runs a multi-level wavelet packet transform in place on a power-of-two float array, with
 * Daubechies-4 or Haar steps chosen once at construction. Forward and Inverse ping-pong each level
 * between the caller's array and m_work, because a step reads several inputs per output and cannot
 * run in place. Inverse must get the same count and levels as Forward, so that it works out the
 * same number of levels and undoes them from the shortest segment up.
 */
#include "audio/analysis/WWaveletTransform.h"

#include <cmath>
#include <cstring>

namespace {

struct Daub4 {
    float h[4];
    float g[4];
};

const Daub4& Coefficients()
{
    // Built once, on first call. The low-pass taps sum to √2, since 8/(4√2) = √2, and each
    // high-pass tap g[t] is h[3−t] with the sign flipped on odd t.
    static const Daub4 c = [] {
        const float s3 = std::sqrt(3.0f);
        const float d = 4.0f * std::sqrt(2.0f);
        Daub4 k{};
        k.h[0] = (1 + s3) / d;
        k.h[1] = (3 + s3) / d;
        k.h[2] = (3 - s3) / d;
        k.h[3] = (1 - s3) / d;
        k.g[0] = k.h[3];
        k.g[1] = -k.h[2];
        k.g[2] = k.h[1];
        k.g[3] = -k.h[0];
        return k;
    }();
    return c;
}

void Daub4Step(const float* s, float* out, int n, bool highFirst)
{
    const Daub4& c = Coefficients();
    const int half = n / 2;
    float* low = highFirst ? out + half : out;
    float* high = highFirst ? out : out + half;
    for (int i = 0; i < half; ++i) {
        float l = 0, h = 0;
        for (int t = 0; t < 4; ++t) {
            // Indices wrap modulo n, so the segment is treated as periodic: for n = 4 and i = 1
            // the taps read s[2], s[3], s[0], s[1].
            const float v = s[(2 * i + t) % n];
            l += c.h[t] * v;
            h += c.g[t] * v;
        }
        low[i] = l;
        high[i] = h;
    }
}

void Daub4InverseStep(const float* in, float* out, int n, bool highFirst)
{
    const Daub4& c = Coefficients();
    const int half = n / 2;
    const float* low = highFirst ? in + half : in;
    const float* high = highFirst ? in : in + half;
    for (int j = 0; j < n; ++j)
        out[j] = 0;
    // Each coefficient pair is spread back over the same four wrapped positions it was taken from,
    // adding into the zeroed output.
    for (int i = 0; i < half; ++i)
        for (int t = 0; t < 4; ++t)
            out[(2 * i + t) % n] += c.h[t] * low[i] + c.g[t] * high[i];
}

void HaarStep(const float* s, float* out, int n, bool highFirst)
{
    const int half = n / 2;
    float* low = highFirst ? out + half : out;
    float* high = highFirst ? out : out + half;
    for (int i = 0; i < half; ++i) {
        // Example: s = (6, 2) gives low 4 and high 2; HaarInverseStep rebuilds 4+2 = 6 and 4−2 =
        // 2.
        low[i] = (s[2 * i] + s[2 * i + 1]) * 0.5f;
        high[i] = (s[2 * i] - s[2 * i + 1]) * 0.5f;
    }
}

void HaarInverseStep(const float* in, float* out, int n, bool highFirst)
{
    const int half = n / 2;
    const float* low = highFirst ? in + half : in;
    const float* high = highFirst ? in : in + half;
    for (int i = 0; i < half; ++i) {
        out[2 * i] = low[i] + high[i];
        out[2 * i + 1] = low[i] - high[i];
    }
}

bool PowerOfTwo(int n)
{
    // 8 & 7 is 0, so 8 passes; 6 & 5 is 4, so 6 fails; 0, 1 and negative values fail the n >= 2
    // test.
    return n >= 2 && (n & (n - 1)) == 0;
}

}  // namespace

WWaveletTransform::WWaveletTransform(int type)
    : m_forward(type == 1 ? Daub4Step : HaarStep), m_inverse(type == 1 ? Daub4InverseStep : HaarInverseStep)
{
    // Builds the shared coefficient table now rather than inside the first transform.
    Coefficients();
}

int WWaveletTransform::Forward(float* data, int count, int levels)
{
    if (!PowerOfTwo(count)) {
        m_work.clear();
        m_work.shrink_to_fit();
        return 0;
    }
    m_work.resize(static_cast<std::size_t>(count));
    float* from = data;
    float* to = m_work.data();
    int done = 0;
    // With count 8 the segments run 8, 4, 2, so at most three levels are done whatever levels asks
    // for; levels of 0 or less returns 0 and leaves data untouched.
    for (int segment = count; done < levels && segment >= 2; segment /= 2) {
        for (int s = 0, index = 0; s < count; s += segment, ++index)
            m_forward(from + s, to + s, segment, (index & 1) != 0);
        std::swap(from, to);
        ++done;
        if (segment < 4)
            break;
    }
    // After an odd number of levels the result sits in m_work and is copied back; after an even
    // number it is already in data.
    if (from != data)
        std::memcpy(data, from, static_cast<std::size_t>(count) * sizeof(float));
    return done;
}

int WWaveletTransform::Inverse(float* data, int count, int levels)
{
    if (!PowerOfTwo(count)) {
        m_work.clear();
        m_work.shrink_to_fit();
        return 0;
    }
    m_work.resize(static_cast<std::size_t>(count));
    // The segment length of the finest level Forward reached.
    int segment = count;
    // Counts levels exactly as Forward's loop does: count 8 with levels 5 gives reached 3.
    int reached = 0;
    while (reached < levels && segment >= 2) {
        ++reached;
        if (segment < 4)
            break;
        segment /= 2;
    }
    if (reached == 0)
        return 0;
    // Forward's last level split segments of this length:
    int length = count;
    for (int i = 1; i < reached; ++i)
        length /= 2;
    float* from = data;
    float* to = m_work.data();
    // In that example, lengths 2, 4 and 8 are undone in turn, and each segment keeps the low/high
    // order by index parity that Forward used.
    for (int level = reached; level >= 1; --level, length *= 2) {
        for (int s = 0, index = 0; s < count; s += length, ++index)
            m_inverse(from + s, to + s, length, (index & 1) != 0);
        std::swap(from, to);
    }
    if (from != data)
        std::memcpy(data, from, static_cast<std::size_t>(count) * sizeof(float));
    return reached;
}
