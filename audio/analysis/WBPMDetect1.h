// Beat detection by autocorrelation of sub-band energies over time: each
// 64-frame block gives the energies of 16 sub-bands (from a 64-point FFT);
// when a sub-band's history holds 4 s of blocks, the lag with the strongest
// self-similarity between 53 and 126 BPM votes in that sub-band's histogram,
// and a sub-band settles once a tempo and its neighbours hold 5 votes.
#pragma once
#include "audio/analysis/AlignedBuffer.h"
#include "audio/analysis/BpmCommon.h"
#include "audio/analysis/WBPMDetect.h"

#include <vector>

class WBPMDetect1 : public WBPMDetect {
public:
    int Initialize(std::uint32_t rate, std::uint32_t channels) override;
    int SetFrequencyRange(std::uint32_t low, std::uint32_t high) override;
    std::uint32_t GetChunkSize() override { return bpm::kChunk; }
    int PushSamples(const std::int16_t* samples, std::uint32_t frames) override;
    std::uint32_t GetBpm() override;
    void Destroy() override { delete this; }

    // Blocks in one beat at `bpm` (53..127), 0 before Initialize.
    std::uint32_t Lag(int bpm) const { return m_setUp && bpm >= 53 && bpm <= 127 ? m_lag[bpm] : 0; }
    std::uint32_t FirstBand() const { return m_first; }
    std::uint32_t LastBand() const { return m_last; }

private:
    using Subband = bpm::CorrelationBand;

    std::uint32_t m_first = 0;
    std::uint32_t m_last = bpm::kSubbands;
    bool m_setUp = false;
    std::uint32_t m_lag[128] = {};
    Subband m_bands[bpm::kSubbands];
    float m_energy[32] = {};
    alignas(kFftAlignment) float m_fft[64] = {};
    float m_window[64] = {};
    alignas(kFftAlignment) int m_fftWork[7] = {};
    alignas(kFftAlignment) float m_fftTable[32] = {};
    std::uint32_t m_channels = 0;
    std::uint32_t m_rate = 0;
    std::uint32_t m_n1 = 0, m_n2 = 0, m_s1 = 0, m_s2 = 0;
    std::uint32_t m_settled = 0;
};
