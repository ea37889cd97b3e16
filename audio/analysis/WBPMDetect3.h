// Beat detection by envelope peaks: per sub-band, a smoothed energy envelope
// is followed through three windows of time (past 400 ms, middle 100 ms,
// recent 200 ms); where the middle window stands out against the others a
// peak is taken, the time from the last confirmed peak gives a tempo, and a
// sub-band settles once a tempo and its neighbours hold 10 votes. A peak is
// judged 200 ms late, when the recent window lies between it and now.
#pragma once
#include "audio/analysis/AlignedBuffer.h"
#include "audio/analysis/BpmCommon.h"
#include "audio/analysis/WBPMDetect.h"

#include <vector>

class WBPMDetect3 : public WBPMDetect {
public:
    int Initialize(std::uint32_t rate, std::uint32_t channels) override;
    int SetFrequencyRange(std::uint32_t, std::uint32_t) override { return 0; }
    std::uint32_t GetChunkSize() override { return bpm::kChunk; }
    int PushSamples(const std::int16_t* samples, std::uint32_t frames) override;
    std::uint32_t GetBpm() override;
    void Destroy() override { delete this; }

    static constexpr std::uint32_t kRises = 10;
    static constexpr std::uint32_t kFalls = 10;
    static constexpr std::uint32_t kVotes = 10;
    static constexpr std::uint32_t kMaxBpm = 170;

    struct Ring {
        std::vector<float> values;
        std::uint32_t length = 1;
        std::uint32_t write = 0;
        std::uint32_t fill = 0;
        float sum = 0.0f;
        void Reset();
        bool Full() const { return fill == length; }
        float Oldest() const { return values[write]; }
        void Push(float v);
        float Mean() const { return fill ? sum / static_cast<float>(fill) : 0.0f; }
    };

    // One sub-band's state, readable for tests.
    struct Subband {
        Ring past, recent, middle;
        float g = 1.0f;
        float f = 1.9f;
        std::uint32_t rises = 0, falls = 0;
        bool pending = false;
        std::uint32_t candidatePosition = 0, candidateBpm = 0;
        std::uint32_t previousPosition = 0;
        float previousPast = 0, previousMiddle = 0, previousRecent = 0;
        std::uint32_t holdOff = 0, holdOffCountdown = 0;
        std::uint32_t position = 0;
        std::uint32_t lastBeat = 0;
        std::uint32_t histogram[kMaxBpm + 2] = {};
        std::uint32_t result = 0;
    };
    const Subband& Band(int b) const { return m_bands[b]; }
    // Evaluates the falling step after a peak (steps 8 and 9 of a push) for
    // one sub-band; public so that tests can drive it with chosen state.
    void EvaluateFall(Subband& band);

private:
    void StepBand(Subband& band, float value, std::uint32_t frames);

    bool m_setUp = false;
    Subband m_bands[bpm::kSubbands];
    alignas(kFftAlignment) float m_fft[64] = {};
    float m_window[64] = {};
    alignas(kFftAlignment) int m_fftWork[7] = {};
    alignas(kFftAlignment) float m_fftTable[32] = {};
    std::uint32_t m_channels = 0;
    std::uint32_t m_rate = 0;
    std::uint32_t m_settled = 0;
};
