// Tempo detection in whole beats per minute. A detector is made by
// CreateBPMDetect, initialised with the stream's format, fed blocks of
// GetChunkSize() frames of 16-bit interleaved PCM until PushSamples says it
// has enough (or the stream ends), asked for GetBpm and destroyed.
//
// All detectors split each 64-frame block into 16 sub-bands, let each
// sub-band settle on a tempo of its own and vote among the sub-bands.
#pragma once
#include <cstdint>

class WBPMDetect {
public:
    virtual int Initialize(std::uint32_t rate, std::uint32_t channels) = 0;
    // 1, or 0 where the detector has no frequency range.
    virtual int SetFrequencyRange(std::uint32_t low, std::uint32_t high) = 0;
    virtual std::uint32_t GetChunkSize() = 0;
    // Non-zero once every sub-band in use has a result. `frames` must be
    // GetChunkSize(); any other count is ignored (returns 0).
    virtual int PushSamples(const std::int16_t* samples, std::uint32_t frames) = 0;
    // 0 when no tempo was found.
    virtual std::uint32_t GetBpm() = 0;
    virtual void Destroy() = 0;

protected:
    virtual ~WBPMDetect() = default;
};

// 1: sub-band autocorrelation over FFT spectra; 2: the same over a wavelet
// packet transform; anything else: peaks of smoothed sub-band envelopes.
WBPMDetect* CreateBPMDetect(int type);

// The final vote shared by all detectors: the rounded mean of the ±1
// neighbourhood of the first listed result whose neighbourhood is largest.
std::uint32_t VoteBpm(const std::uint32_t* results, int count);
