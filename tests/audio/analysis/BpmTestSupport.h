// Synthetic click tracks for the beat detectors: a short decaying noise
// burst (broadband, so every sub-band sees it) at each beat, 16-bit stereo.
#pragma once
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

inline std::vector<std::int16_t> ClickTrack(double bpm, double seconds, std::uint32_t rate = 44100)
{
    const std::size_t frames = static_cast<std::size_t>(seconds * rate);
    std::vector<std::int16_t> pcm(frames * 2, 0);
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const double period = 60.0 * rate / bpm;
    const std::size_t burst = rate / 50;  // 20 ms
    for (double start = 0; start < static_cast<double>(frames); start += period) {
        const std::size_t s = static_cast<std::size_t>(start);
        for (std::size_t i = 0; i < burst && s + i < frames; ++i) {
            const double v = 20000.0 * std::exp(-5.0 * static_cast<double>(i) / burst) * noise(gen);
            pcm[2 * (s + i)] = static_cast<std::int16_t>(v);
            pcm[2 * (s + i) + 1] = static_cast<std::int16_t>(v * 0.8);
        }
    }
    return pcm;
}
