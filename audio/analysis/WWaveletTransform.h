// Wavelet packet transform (Daubechies-4 or Haar) over a power-of-two array:
// every level splits every segment of the previous level into a low and a
// high half, alternating their order across segments so that the segments
// of the last level come out in order of rising frequency.
#pragma once
#include <vector>

class WWaveletTransform {
public:
    // type 1: Daubechies-4; any other value: Haar.
    explicit WWaveletTransform(int type);
    // Levels done, or 0 when count is below 2 or not a power of two (the
    // work buffer is then released). The result ends in `data`.
    int Forward(float* data, int count, int levels);
    // Undoes Forward level by level from the finest.
    int Inverse(float* data, int count, int levels);

private:
    using Step = void (*)(const float* in, float* out, int n, bool highFirst);
    using InverseStep = void (*)(const float* in, float* out, int n, bool highFirst);
    Step m_forward;
    InverseStep m_inverse;
    std::vector<float> m_work;
};
