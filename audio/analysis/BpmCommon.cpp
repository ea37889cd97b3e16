/*
 * Builds the sine window, mixes each 64-frame block to mono and turns it into 32 spectrum
 * magnitudes through real_fft for the autocorrelation detectors. It also runs the periodic
 * analysis of a sub-band's history. Callers append values to CorrelationBand::history until filled
 * reaches the history length and then call AnalyseHistory. That call shifts the newest values to
 * the front and resets filled, so appending resumes.
 */
#include "audio/analysis/BpmCommon.h"

#include "audio/analysis/RealFft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bpm {

void MakeSineWindow(float* window)
{
    for (std::uint32_t j = 0; j < kChunk; ++j)
        window[j] = static_cast<float>(std::sin(3.14159265358979323846 * j / 63.0));
}

void MixBlock(const std::int16_t* samples, std::uint32_t channels, const float* window, float* out)
{
    for (std::uint32_t j = 0; j < kChunk; ++j) {
        // Any channel count other than 2 takes the first channel of each frame: with 6 channels,
        // samples 0, 6, 12 and so on.
        float v = channels == 2 ? (static_cast<float>(samples[2 * j]) + static_cast<float>(samples[2 * j + 1])) * 0.5f
                                : static_cast<float>(samples[j * channels]);
        out[j] = window ? v * window[j] : v;
    }
}

void SpectrumMagnitudes(float* block, int* ip, float* w, float* out)
{
    real_fft(static_cast<int>(kChunk), 1, block, ip, w);
    // Starting at k = 1 skips the DC term; bin 32 sits in block[1] with no imaginary part, hence
    // fabs.
    for (int k = 1; k < 32; ++k)
        out[k - 1] = std::sqrt(block[2 * k] * block[2 * k] + block[2 * k + 1] * block[2 * k + 1]);
    out[31] = std::fabs(block[1]);
}

bool AnalyseHistory(CorrelationBand& band, const std::uint32_t* lag, const CorrelationLengths& lengths,
                    std::uint32_t minVotes)
{
    const std::uint32_t n1 = lengths.history;
    const float* h = band.history.data();
    int best = 53;
    double bestT = -1.0;
    // Lag 127 is in the table but never scanned; '>=' makes ties go to the higher tempo, and lags
    // with shift ≥ n1 score 0.
    for (int l = 53; l <= 126; ++l) {
        const std::uint32_t shift = lag[l];
        const std::uint32_t count = shift < n1 ? std::min(lengths.correlation, n1 - shift) : 0;
        double t = 0.0;
        for (std::uint32_t m = 0; m < count; ++m)
            t += static_cast<double>(h[m]) * h[m + shift];
        if (t >= bestT) {
            bestT = t;
            best = l;
        }
    }
    bool settled = false;
    std::uint32_t keep = lengths.keepOtherwise;
    // Votes are counted before this block's vote is added. Example: hist 99, 100, 101 = 1, 3, 1
    // with minVotes 5 gives (99 + 300 + 101)/5 = 100.
    if (best >= 55 && best <= 125) {
        std::uint32_t* hist = band.histogram;
        const std::uint32_t votes = hist[best - 1] + hist[best] + hist[best + 1];
        if (votes >= minVotes) {
            band.result = ((best - 1) * hist[best - 1] + best * hist[best] + (best + 1) * hist[best + 1]) / votes;
            settled = true;
        }
        ++hist[best];
        keep = lengths.keepAfterVote;
    }
    // The newest keep values move to the front and filled restarts there; detectors keep keep
    // below n1.
    std::memmove(band.history.data(), band.history.data() + (n1 - keep), keep * sizeof(float));
    band.filled = keep;
    return settled;
}

}  // namespace bpm
