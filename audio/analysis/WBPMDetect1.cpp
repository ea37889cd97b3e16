/*
 * Implements the FFT autocorrelation detector. Initialize derives the history lengths from the
 * rate and resets each band's progress on every call, but rebuilds the window, lag table and FFT
 * tables only when the rate or channels change. PushSamples turns each block into 32 energies and
 * appends a pair average to each unsettled band in m_first..m_last. It runs AnalyseHistory
 * whenever a band's history is full, and GetBpm votes over the same range.
 */
#include "audio/analysis/WBPMDetect1.h"

#include <algorithm>
#include <cstring>

int WBPMDetect1::Initialize(std::uint32_t rate, std::uint32_t channels)
{
    if (rate == 0 || channels == 0)
        return 0;
    // At 44100 Hz: n1 = 176,400,000/64000 = 2756 and n2 = 1378; s1 = 1378 and s2 = 2411.
    m_n1 = std::max(1u, bpm::Blocks(rate, 4000));
    m_n2 = std::max(1u, bpm::Blocks(rate, 2000));
    // Capping at n1 − 1 forces at least one new block before the next analysis.
    m_s1 = std::min(m_n2, m_n1 - 1);
    m_s2 = std::min(bpm::Blocks(rate, 3500), m_n1 - 1);
    m_settled = 0;
    if (!m_setUp || rate != m_rate || channels != m_channels) {
        for (Subband& band : m_bands)
            band.history.assign(m_n1, 0.0f);
        bpm::MakeSineWindow(m_window);
        for (int l = 53; l <= 127; ++l)
            m_lag[l] = static_cast<std::uint32_t>(60.0 * rate / (64.0 * l) + 0.5);
        // Clearing ip[0] makes real_fft rebuild its tables on the next call.
        m_fftWork[0] = 0;
        m_rate = rate;
        m_channels = channels;
        m_setUp = true;
    }
    for (Subband& band : m_bands) {
        band.filled = 0;
        band.result = 0;
        std::memset(band.histogram, 0, sizeof(band.histogram));
    }
    return 1;
}

int WBPMDetect1::SetFrequencyRange(std::uint32_t low, std::uint32_t high)
{
    if (m_rate == 0)
        return 0;
    // A sub-band spans two bins of rate/64 each: at 44100 Hz the width is 1378.125, so low 200 and
    // high 5000 select bands 0..2.
    const double width = m_rate / 32.0;
    m_first = std::min<std::uint32_t>(static_cast<std::uint32_t>(low / width), bpm::kSubbands);
    m_last = std::min<std::uint32_t>(static_cast<std::uint32_t>(high / width), bpm::kSubbands);
    return 1;
}

int WBPMDetect1::PushSamples(const std::int16_t* samples, std::uint32_t frames)
{
    if (!m_setUp || !samples || frames != bpm::kChunk)
        return 0;
    bpm::MixBlock(samples, m_channels, m_window, m_fft);
    float magnitude[32];
    bpm::SpectrumMagnitudes(m_fft, m_fftWork, m_fftTable, magnitude);
    for (int k = 0; k < 32; ++k) {
        const float v = magnitude[k] / 8.0f;
        m_energy[k] = v * v;
    }
    for (std::uint32_t b = m_first; b < m_last; ++b) {
        Subband& band = m_bands[b];
        if (band.result != 0)
            continue;
        // Band b averages the energies of bins 2b and 2b + 1.
        band.history[band.filled++] = (m_energy[2 * b] + m_energy[2 * b + 1]) * 0.5f;
        if (band.filled < m_n1)
            continue;
        if (bpm::AnalyseHistory(band, m_lag, {m_n1, m_n2, m_s1, m_s2}, 5))
            ++m_settled;
    }
    // An empty range (low band ≥ high band) reports completion immediately.
    return m_settled == m_last - std::min(m_first, m_last) ? 1 : 0;
}

std::uint32_t WBPMDetect1::GetBpm()
{
    std::uint32_t results[bpm::kSubbands];
    int count = 0;
    for (std::uint32_t b = m_first; b < m_last; ++b)
        results[count++] = m_bands[b].result;
    return VoteBpm(results, count);
}
