// Beat detection like WBPMDetect1, with a 4-level wavelet packet transform
// (Daubechies-4) in place of the FFT: each 64-frame block gives 16 groups of
// 4 coefficients, and each sub-band's history grows by the 4 squares of its
// group. History lengths and lags are counted in those values (4 per block).
#pragma once
#include "audio/analysis/BpmCommon.h"
#include "audio/analysis/WBPMDetect.h"
#include "audio/analysis/WWaveletTransform.h"

#include <vector>

class WBPMDetect2 : public WBPMDetect {
public:
    WBPMDetect2() : m_wavelet(1) {}
    int Initialize(std::uint32_t rate, std::uint32_t channels) override;
    int SetFrequencyRange(std::uint32_t, std::uint32_t) override { return 0; }
    std::uint32_t GetChunkSize() override { return bpm::kChunk; }
    int PushSamples(const std::int16_t* samples, std::uint32_t frames) override;
    std::uint32_t GetBpm() override;
    void Destroy() override { delete this; }

private:
    using Subband = bpm::CorrelationBand;

    WWaveletTransform m_wavelet;
    bool m_setUp = false;
    std::uint32_t m_lag[128] = {};
    Subband m_bands[bpm::kSubbands];
    float m_block[64] = {};
    std::uint32_t m_channels = 0;
    std::uint32_t m_rate = 0;
    std::uint32_t m_n1 = 0, m_n2 = 0, m_s1 = 0, m_s2 = 0;  // in history values
    std::uint32_t m_settled = 0;
};
