// Short-time spectra of interleaved PCM blocks: a window function, one real
// FFT per channel, then whole-number frequencies (Hz), amplitudes (dB) and
// phases (degrees) per harmonic from 0 Hz to half the sample rate.
//
// Every operation returns 1 on success and 0 on refusal. A refusal leaves the
// state as it was, except Init, which drops the old arrays before allocating
// and leaves the analyser not set up when memory runs out. Not thread-safe:
// the owner serialises calls.
#pragma once
#include "audio/analysis/AlignedBuffer.h"

#include <cstdint>
#include <memory>

class WSpectrumAnalyzer {
public:
    WSpectrumAnalyzer();
    ~WSpectrumAnalyzer();
    WSpectrumAnalyzer(const WSpectrumAnalyzer&) = delete;
    WSpectrumAnalyzer& operator=(const WSpectrumAnalyzer&) = delete;

    // points: a power of two, at least 2 (1 is refused: the transform needs
    // two values); channels 1 or 2; bits 8, 16 or 32. The window stays
    // rectangular until SetWindow.
    int Init(std::uint32_t points, std::uint32_t rate, std::uint32_t channels, std::uint32_t bits);
    int Reset();
    // Window types 1..14 (see WindowCoefficient); other values rectangular.
    int SetWindow(int type);
    int GetWindowType() const { return m_windowType; }
    std::uint32_t GetHarmonicCount() const { return m_harmonics; }
    std::uint32_t GetPoints() const { return m_points; }
    // Writes the harmonic frequencies truncated to whole hertz when `out` is
    // given; returns the harmonic count either way.
    std::uint32_t GetFrequencies(int* out) const;
    // Exactly GetPoints() interleaved frames.
    int Analyze(const void* data, std::uint32_t frames);
    // Per channel, each optional. A mono analyser gives zeros for the right
    // channel.
    int GetAmplitudes(int* left, int* right) const;
    int GetPhases(int* left, int* right) const;

    // The coefficient of a window type at index i of n (computed in double).
    static double WindowCoefficient(int type, std::uint32_t i, std::uint32_t n);

private:
    int AllocBuffers();
    void FreeBuffers();
    void AmplitudesDb(const float* spectrum, int* out) const;
    void PhasesDeg(const float* spectrum, int* out) const;

    std::uint32_t m_points = 0;
    float m_normaliser = 0.0f;
    std::uint32_t m_harmonics = 0;
    int m_windowType = 1;
    std::uint32_t m_rate = 0;
    std::uint32_t m_channels = 0;
    std::uint32_t m_bits = 0;
    std::unique_ptr<float[]> m_window;
    std::unique_ptr<float[]> m_frequencies;
    FftArray<float> m_left;  // transformed in place by real_fft
    FftArray<float> m_right;
    FftArray<int> m_fftWork;
    FftArray<float> m_fftTable;
};
