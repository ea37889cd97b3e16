// Pieces shared by the beat detectors: the 64-frame block, its mono mix,
// the sine window and the sub-band spectrum.
#pragma once
#include <cstdint>
#include <vector>

namespace bpm {

constexpr std::uint32_t kChunk = 64;
constexpr int kSubbands = 16;

// r × milliseconds / 64000 in 32-bit unsigned arithmetic: a duration in
// blocks of 64 frames.
inline std::uint32_t Blocks(std::uint32_t rate, std::uint32_t ms)
{
    return static_cast<std::uint32_t>(rate * ms) / 64000u;
}

// w[j] = sin(π·j/63).
void MakeSineWindow(float* window);

// Mixes one block to mono ((l + r)·0.5 for two channels) into out,
// multiplied by the window when one is given.
void MixBlock(const std::int16_t* samples, std::uint32_t channels, const float* window, float* out);

// Magnitudes of the 64-point spectrum of `block` (transformed in place):
// out[k − 1] = |X[k]| for k = 1..31, out[31] = |X[32]|.
void SpectrumMagnitudes(float* block, int* ip, float* w, float* out);

// One sub-band of the autocorrelation detectors: its history of values,
// its histogram of chosen tempi (53..127 BPM) and its result.
struct CorrelationBand {
    std::vector<float> history;
    std::uint32_t filled = 0;
    std::uint32_t histogram[127] = {};
    std::uint32_t result = 0;
};

// Lengths of the autocorrelation, counted in history values.
struct CorrelationLengths {
    std::uint32_t history;        // N1: values analysed at once
    std::uint32_t correlation;    // N2: products per lag
    std::uint32_t keepAfterVote;  // S1
    std::uint32_t keepOtherwise;  // S2
};

// Runs once the band's history is full: the lag (53..126 BPM, ties to the
// higher tempo) with the largest correlation votes when it lies in 55..125,
// and the band settles once that tempo and its neighbours already hold
// `minVotes`; then the newest values are kept for the next round. True when
// the band settled.
bool AnalyseHistory(CorrelationBand& band, const std::uint32_t* lag, const CorrelationLengths& lengths,
                    std::uint32_t minVotes);

}  // namespace bpm
