/*
 * Works like detector 1, but the 64 mono samples go unwindowed through m_wavelet.Forward, and
 * sub-band b takes the four coefficients 4b..4b+3. Each band's history therefore grows by four
 * values per block, and every length is a multiple of 4. All 16 bands are always used, and a band
 * settles at 2 votes.
 */
#include "audio/analysis/WBPMDetect2.h"

#include <algorithm>
#include <cstring>

int WBPMDetect2::Initialize(std::uint32_t rate, std::uint32_t channels)
{
    if (rate == 0 || channels == 0)
        return 0;
    // At least 2 blocks keeps n1 ≥ 8, so n1 − 4 stays positive; at 44100 Hz n1 = 4·4134 = 16536.
    const std::uint32_t blocks = std::max(2u, bpm::Blocks(rate, 6000));
    m_n1 = 4 * blocks;
    m_n2 = 4 * std::max(1u, bpm::Blocks(rate, 4000));
    // Capping at n1 − 4 forces at least one new block before the next analysis.
    m_s1 = std::min(4 * bpm::Blocks(rate, 2000), m_n1 - 4);
    m_s2 = std::min(4 * bpm::Blocks(rate, 5500), m_n1 - 4);
    m_settled = 0;
    if (!m_setUp || rate != m_rate || channels != m_channels) {
        for (Subband& band : m_bands)
            band.history.assign(m_n1, 0.0f);
        for (int l = 53; l <= 127; ++l)
            m_lag[l] = static_cast<std::uint32_t>(60.0 * rate / (16.0 * l) + 0.5);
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

int WBPMDetect2::PushSamples(const std::int16_t* samples, std::uint32_t frames)
{
    if (!m_setUp || !samples || frames != bpm::kChunk)
        return 0;
    bpm::MixBlock(samples, m_channels, nullptr, m_block);
    m_wavelet.Forward(m_block, 64, 4);
    for (int b = 0; b < bpm::kSubbands; ++b) {
        Subband& band = m_bands[b];
        if (band.result != 0)
            continue;
        for (int c = 0; c < 4; ++c) {
            const float v = m_block[4 * b + c];
            // Because n1 and both keep lengths are multiples of 4, filled lands exactly on n1 and
            // never overshoots it.
            band.history[band.filled++] = v * v;
        }
        if (band.filled < m_n1)
            continue;
        if (bpm::AnalyseHistory(band, m_lag, {m_n1, m_n2, m_s1, m_s2}, 2))
            ++m_settled;
    }
    // Only all 16 bands settling counts as done.
    return m_settled == static_cast<std::uint32_t>(bpm::kSubbands) ? 1 : 0;
}

std::uint32_t WBPMDetect2::GetBpm()
{
    std::uint32_t results[bpm::kSubbands];
    for (int b = 0; b < bpm::kSubbands; ++b)
        results[b] = m_bands[b].result;
    return VoteBpm(results, bpm::kSubbands);
}
