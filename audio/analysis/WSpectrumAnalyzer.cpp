/*
 * Converts each block of interleaved PCM into one spectrum per channel for a fixed transform size.
 * Init checks the format and sets the harmonic count and frequency table, allocating through
 * AllocBuffers. SetWindow fills the window table. Analyze decodes, windows and transforms each
 * channel in place with real_fft, and GetAmplitudes and GetPhases read the packed spectra left
 * behind. After Reset, SetWindow, Analyze and the amplitude and phase getters refuse until Init
 * succeeds again.
 */
#include "audio/analysis/WSpectrumAnalyzer.h"

#include "audio/analysis/RealFft.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

bool IsPowerOfTwo(std::uint32_t v)
{
    // v & (v−1) clears the lowest set bit, so it is zero only for a single bit: 8 & 7 = 0, but 12
    // & 11 = 8.
    return v != 0 && (v & (v - 1)) == 0;
}

template <typename T>
std::unique_ptr<T[]> TryAlloc(std::size_t count)
{
    // With nothrow, a failed allocation yields a null pointer instead of an exception, and
    // AllocBuffers checks for null.
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

constexpr double kPi = 3.14159265358979323846;

}  // namespace

WSpectrumAnalyzer::WSpectrumAnalyzer() = default;

WSpectrumAnalyzer::~WSpectrumAnalyzer()
{
    FreeBuffers();
}

double WSpectrumAnalyzer::WindowCoefficient(int type, std::uint32_t i, std::uint32_t n)
{
    const double x = static_cast<double>(i);
    // M = n−1 makes each window symmetric, with i = n−1 mirroring i = 0. Init accepts only n ≥ 2,
    // so M is at least 1.
    const double M = static_cast<double>(n) - 1.0;
    const double N = static_cast<double>(n);
    const double c1 = std::cos(2.0 * kPi * x / M);
    const double c2 = std::cos(4.0 * kPi * x / M);
    const double c3 = std::cos(6.0 * kPi * x / M);
    // The coefficients are the well-known ones: 2 Hamming, 3 Hann, 4 sine, 5 sinc, 6 and 7
    // triangular, 8 Gaussian, 9 Bartlett–Hann, 10 Blackman, 11 Nuttall, 12 Blackman–Harris, 13
    // Blackman–Nuttall and 14 flat top.
    switch (type) {
    case 2:
        return 0.53836 - 0.46164 * c1;
    case 3:
        return 0.5 * (1.0 - c1);
    case 4:
        return std::sin(kPi * x / M);
    case 5: {
        const double t = 2.0 * x / M - 1.0;
        return t == 0.0 ? 1.0 : std::sin(kPi * t) / (kPi * t);
    }
    case 6:
        return (2.0 / M) * (M / 2.0 - std::fabs(x - M / 2.0));
    case 7:
        // Unlike type 6, the ends are not zero: with n = 8, i = 0 gives (2/8)(4 − 3.5) = 0.125.
        return (2.0 / N) * (N / 2.0 - std::fabs(x - M / 2.0));
    case 8: {
        // The standard deviation is 0.3·M/2, measured from the centre.
        const double t = (x - M / 2.0) / (0.3 * M / 2.0);
        return std::exp(-0.5 * t * t);
    }
    case 9:
        return 0.62 - 0.48 * std::fabs(x / M - 0.5) - 0.38 * c1;
    case 10:
        return 0.42 - 0.5 * c1 + 0.08 * c2;
    case 11:
        return 0.355768 - 0.487396 * c1 + 0.144232 * c2 - 0.012604 * c3;
    case 12:
        return 0.35875 - 0.48829 * c1 + 0.14128 * c2 - 0.01168 * c3;
    case 13:
        return 0.3635819 - 0.4891755 * c1 + 0.1365995 * c2 - 0.0106411 * c3;
    case 14:
        return 1.0 - 1.93 * c1 + 1.29 * c2 - 0.388 * c3 + 0.032 * std::cos(8.0 * kPi * x / M);
    default:
        return 1.0;
    }
}

int WSpectrumAnalyzer::Init(std::uint32_t points, std::uint32_t rate, std::uint32_t channels, std::uint32_t bits)
{
    if (points < 2 || !IsPowerOfTwo(points) || rate == 0 || (channels != 1 && channels != 2) ||
        (bits != 8 && bits != 16 && bits != 32))
        return 0;
    // Reset comes first, so a refusal after this point leaves the analyser not set up rather than
    // in its old format.
    Reset();
    m_points = points;
    m_normaliser = std::sqrt(static_cast<float>(points));
    // 1024 points give 513 harmonics, from 0 Hz to half the rate.
    m_harmonics = points / 2 + 1;
    if (!AllocBuffers()) {
        m_points = 0;
        m_normaliser = 0.0f;
        m_harmonics = 0;
        return 0;
    }
    m_rate = rate;
    m_channels = channels;
    m_bits = bits;
    // Harmonic k lies at k·rate/points: at 44100 Hz and 1024 points, k = 1 is about 43.07 Hz and k
    // = 512 is 22050 Hz.
    const float step = static_cast<float>(rate) / static_cast<float>(points);
    m_frequencies[0] = 0.0f;
    for (std::uint32_t k = 1; k < m_harmonics; ++k)
        m_frequencies[k] = step + step * static_cast<float>(k - 1);
    return 1;
}

int WSpectrumAnalyzer::AllocBuffers()
{
    FreeBuffers();
    const std::size_t n = m_points;
    m_left = TryAllocFftArray<float>(n);
    m_right = TryAllocFftArray<float>(n);
    m_window = TryAlloc<float>(n);
    m_fftWork = TryAllocFftArray<int>(RealFftWorkSize(static_cast<int>(n)));
    m_fftTable = TryAllocFftArray<float>(RealFftTableSize(static_cast<int>(n)));
    m_frequencies = TryAlloc<float>(m_harmonics);
    if (!m_left || !m_right || !m_window || !m_fftWork || !m_fftTable || !m_frequencies) {
        FreeBuffers();
        return 0;
    }
    std::memset(m_left.get(), 0, n * sizeof(float));
    std::memset(m_right.get(), 0, n * sizeof(float));
    m_fftWork[0] = 0;
    m_fftWork[1] = 0;
    for (std::size_t i = 0; i < n; ++i)
        m_window[i] = 1.0f;
    return 1;
}

void WSpectrumAnalyzer::FreeBuffers()
{
    m_left.reset();
    m_right.reset();
    m_window.reset();
    m_fftWork.reset();
    m_fftTable.reset();
    m_frequencies.reset();
}

int WSpectrumAnalyzer::Reset()
{
    FreeBuffers();
    m_points = 0;
    m_normaliser = 0.0f;
    m_harmonics = 0;
    m_rate = 0;
    m_channels = 0;
    m_bits = 0;
    return 1;
}

int WSpectrumAnalyzer::SetWindow(int type)
{
    if (m_points == 0 || !m_window)
        return 0;
    m_windowType = type;
    for (std::uint32_t i = 0; i < m_points; ++i)
        m_window[i] = static_cast<float>(WindowCoefficient(type, i, m_points));
    return 1;
}

std::uint32_t WSpectrumAnalyzer::GetFrequencies(int* out) const
{
    if (out)
        for (std::uint32_t k = 0; k < m_harmonics; ++k)
            out[k] = static_cast<int>(m_frequencies[k]);
    return m_harmonics;
}

int WSpectrumAnalyzer::Analyze(const void* data, std::uint32_t frames)
{
    if (m_points == 0 || !data || frames != m_points)
        return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Width is 1, 2 or 4 bytes, and samples are read little-endian and signed. Bytes 0x34 0x12
    // give 4660 and 0xFF 0xFF give −1; 8-bit samples count as signed bytes too.
    const std::uint32_t width = m_bits / 8;
    std::size_t offset = 0;
    auto next = [&]() -> float {
        const std::uint8_t* p = bytes + offset;
        offset += width;
        switch (width) {
        case 1:
            return static_cast<float>(static_cast<std::int8_t>(p[0]));
        case 2:
            return static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8))));
        default: {
            const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
            return static_cast<float>(static_cast<std::int32_t>(v));
        }
        }
    };
    // Frames are interleaved left then right; a mono block fills only the left buffer.
    for (std::uint32_t i = 0; i < m_points; ++i) {
        m_left[i] = next() * m_window[i];
        if (m_channels == 2)
            m_right[i] = next() * m_window[i];
    }
    const int n = static_cast<int>(m_points);
    // The transform overwrites the sample buffers. Both channels share the work area and table
    // because they have the same size.
    real_fft(n, 1, m_left.get(), m_fftWork.get(), m_fftTable.get());
    if (m_channels == 2)
        real_fft(n, 1, m_right.get(), m_fftWork.get(), m_fftTable.get());
    return 1;
}

void WSpectrumAnalyzer::AmplitudesDb(const float* a, int* out) const
{
    // d is sqrt(points) rounded down, so 1024 points give 32 and 512 give 22.
    const float d = std::floor(m_normaliser);
    const std::uint32_t half = m_points / 2;
    // The +1 puts a zero amplitude at 0 dB and keeps results from going negative. With d = 32, v =
    // 320 gives 20·log10(11) ≈ 20.8, which truncates to 20.
    auto db = [d](float v) {
        const float ratio = v / d + 1.0f;
        return static_cast<int>(static_cast<float>(20.0f * std::log10(ratio)));
    };
    // Index 0 holds the 0 Hz term and index 1 the half-rate term; harmonic k in between is read
    // from 2k and 2k+1. The output therefore needs points/2 + 1 entries.
    out[0] = db(std::fabs(a[0]));
    for (std::uint32_t k = 1; k < half; ++k)
        out[k] = db(std::sqrt(a[2 * k] * a[2 * k] + a[2 * k + 1] * a[2 * k + 1]));
    out[half] = db(std::fabs(a[1]));
}

void WSpectrumAnalyzer::PhasesDeg(const float* a, int* out) const
{
    const std::uint32_t half = m_points / 2;
    out[0] = 0;
    for (std::uint32_t k = 1; k < half; ++k) {
        const float re = a[2 * k];
        // The arctangent of the ratio keeps results within −90..90 degrees. A zero real part gives
        // 90 whatever the sign of the other part.
        out[k] = re == 0.0f ? 90 : static_cast<int>(std::atan(a[2 * k + 1] / re) * 57.29577951308232);
    }
    out[half] = 0;
}

int WSpectrumAnalyzer::GetAmplitudes(int* left, int* right) const
{
    if (m_points == 0)
        return 0;
    if (left)
        AmplitudesDb(m_left.get(), left);
    if (right) {
        if (m_channels == 2)
            AmplitudesDb(m_right.get(), right);
        else
            std::memset(right, 0, m_harmonics * sizeof(int));
    }
    return 1;
}

int WSpectrumAnalyzer::GetPhases(int* left, int* right) const
{
    if (m_points == 0)
        return 0;
    if (left)
        PhasesDeg(m_left.get(), left);
    if (right) {
        if (m_channels == 2)
            PhasesDeg(m_right.get(), right);
        else
            std::memset(right, 0, m_harmonics * sizeof(int));
    }
    return 1;
}
