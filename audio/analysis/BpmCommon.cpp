#include "audio/analysis/BpmCommon.h"

#include "audio/analysis/RealFft.h"

#include <cmath>

namespace bpm {

void MakeSineWindow(float* window)
{
    for (std::uint32_t j = 0; j < kChunk; ++j)
        window[j] = static_cast<float>(std::sin(3.14159265358979323846 * j / 63.0));
}

void MixBlock(const std::int16_t* samples, std::uint32_t channels, const float* window, float* out)
{
    for (std::uint32_t j = 0; j < kChunk; ++j) {
        float v = channels == 2 ? (static_cast<float>(samples[2 * j]) + static_cast<float>(samples[2 * j + 1])) * 0.5f
                                : static_cast<float>(samples[j * channels]);
        out[j] = window ? v * window[j] : v;
    }
}

void SpectrumMagnitudes(float* block, int* ip, float* w, float* out)
{
    real_fft(static_cast<int>(kChunk), 1, block, ip, w);
    for (int k = 1; k < 32; ++k)
        out[k - 1] = std::sqrt(block[2 * k] * block[2 * k] + block[2 * k + 1] * block[2 * k + 1]);
    out[31] = std::fabs(block[1]);
}

}  // namespace bpm
