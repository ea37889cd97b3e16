// Pieces shared by the beat detectors: the 64-frame block, its mono mix,
// the sine window and the sub-band spectrum.
#pragma once
#include <cstdint>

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

}  // namespace bpm
