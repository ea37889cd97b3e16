/*
 * Turns the peaks of each sub-band's smoothed spectral energy into tempo votes. PushSamples mixes
 * a chunk into 32 spectrum magnitudes and feeds the mean of each adjacent pair to one sub-band
 * through StepBand. StepBand moves values from the recent ring to the middle ring and on to the
 * past ring, then compares the three means. A fall of the middle mean after enough rises reaches
 * EvaluateFall, which proposes a beat and confirms it later. Initialize must succeed first, and
 * settled sub-bands stop stepping.
 */
#include "audio/analysis/WBPMDetect3.h"

#include <algorithm>
#include <cstring>

void WBPMDetect3::Ring::Reset()
{
    values.assign(length, 0.0f);
    write = 0;
    fill = 0;
    sum = 0.0f;
}

void WBPMDetect3::Ring::Push(float v)
{
    // Once the ring is full, the slot at write holds the oldest value, so it leaves the running
    // sum before it is overwritten; fill stops at length, so Mean always divides by the number of
    // values held.
    if (fill == length)
        sum -= values[write];
    values[write] = v;
    sum += v;
    write = (write + 1) % length;
    fill = std::min(fill + 1, length);
}

int WBPMDetect3::Initialize(std::uint32_t rate, std::uint32_t channels)
{
    if (rate == 0 || channels == 0)
        return 0;
    if (!m_setUp || rate != m_rate || channels != m_channels) {
        bpm::MakeSineWindow(m_window);
        m_fftWork[0] = 0;
        m_rate = rate;
        m_channels = channels;
        m_setUp = true;
    }
    for (Subband& band : m_bands) {
        band = Subband{};
        // Each ring gets at least one slot, so the modulus by length in Ring::Push never divides
        // by zero.
        band.past.length = std::max(1u, bpm::Blocks(rate, 400));
        band.recent.length = std::max(1u, bpm::Blocks(rate, 200));
        band.middle.length = std::max(1u, bpm::Blocks(rate, 100));
        band.holdOff = bpm::Blocks(rate, 0);
        band.past.Reset();
        band.recent.Reset();
        band.middle.Reset();
    }
    m_settled = 0;
    return 1;
}

void WBPMDetect3::EvaluateFall(Subband& band)
{
    ++band.falls;
    if (band.rises > 0)
        --band.rises;
    if (band.rises >= kRises) {
        // The previous step was a peak.
        band.pending = false;
        // Frames from the last confirmed beat to the peak step. At 44100 Hz, 22050 frames give
        // 60·44100/22050 = 120 BPM. A zero interval maps above kMaxBpm, so it yields no candidate.
        const std::uint32_t interval = band.previousPosition - band.lastBeat;
        const std::uint32_t j =
            interval == 0 ? kMaxBpm + 1 : static_cast<std::uint32_t>(std::min(60.0 * m_rate / interval + 0.5, 1e9));
        auto propose = [&] {
            band.pending = true;
            band.candidatePosition = band.previousPosition;
            band.candidateBpm = j;
            band.falls = 1;
        };
        if (band.previousPast * band.f < band.previousMiddle && band.previousRecent * band.g < band.previousMiddle) {
            if (j <= kMaxBpm)
                propose();
        } else if (band.previousPast < band.previousMiddle && band.previousRecent < band.previousMiddle &&
                   j <= kMaxBpm) {
            const std::uint32_t* h = band.histogram;
            const std::uint32_t below = j > 0 ? h[j - 1] : 0;
            const std::uint32_t above = h[j + 1];
            // A weaker peak is proposed only when this tempo or a neighbour already holds more
            // than 5 votes. Each such peak also lowers f toward 1.
            if (h[j] > 5 || below > kVotes / 2 || above > kVotes / 2)
                propose();
            band.f = std::max(1.0f, band.f - 0.05f);
        }
        // One below kRises, so the next fall judges a new peak only after the rises have climbed
        // back.
        band.rises = kRises - 1;
    }
    if (band.pending && band.falls >= kFalls) {
        const std::uint32_t k = band.candidateBpm;
        band.rises = band.falls = 0;
        band.pending = false;
        if (k < 40) {
            band.f += 0.1f;
        } else {
            std::uint32_t* h = band.histogram;
            // Example: h[119]=2, h[120]=6 and h[121]=2 give 10 votes and a result of
            // (238+720+242)/10 = 120. The candidate itself is counted into h[k] only after this
            // check.
            const std::uint32_t votes = h[k - 1] + h[k] + h[k + 1];
            if (votes >= kVotes && band.result == 0) {
                band.result = ((k - 1) * h[k - 1] + k * h[k] + (k + 1) * h[k + 1]) / votes;
                ++m_settled;
            }
            ++h[k];
            band.holdOffCountdown = band.holdOff;
        }
        band.lastBeat = band.candidatePosition;
    }
}

void WBPMDetect3::StepBand(Subband& band, float value, std::uint32_t frames)
{
    // Middle's oldest value moves to past before middle takes recent's oldest, so no value is
    // overwritten before it moves on. Position advances only when a value enters middle.
    if (band.middle.Full())
        band.past.Push(band.middle.Oldest());
    if (band.recent.Full()) {
        band.middle.Push(band.recent.Oldest());
        band.position += frames;
    }
    band.recent.Push(value);
    if (band.holdOffCountdown > 0) {
        --band.holdOffCountdown;
        return;
    }
    if (!band.past.Full())
        return;
    const float p = band.past.Mean();
    const float q = band.recent.Mean();
    const float a = band.middle.Mean();
    if (band.previousMiddle <= a) {
        ++band.rises;
        if (band.falls > 0)
            --band.falls;
    } else {
        EvaluateFall(band);
    }
    band.previousPast = p;
    band.previousMiddle = a;
    band.previousRecent = q;
    band.previousPosition = band.position;
}

int WBPMDetect3::PushSamples(const std::int16_t* samples, std::uint32_t frames)
{
    if (!m_setUp || !samples || frames != bpm::kChunk)
        return 0;
    bpm::MixBlock(samples, m_channels, m_window, m_fft);
    float magnitude[32];
    bpm::SpectrumMagnitudes(m_fft, m_fftWork, m_fftTable, magnitude);
    for (int b = 0; b < bpm::kSubbands; ++b) {
        Subband& band = m_bands[b];
        if (band.result == 0)
            StepBand(band, (magnitude[2 * b] + magnitude[2 * b + 1]) * 0.5f, frames);
    }
    return m_settled == static_cast<std::uint32_t>(bpm::kSubbands) ? 1 : 0;
}

std::uint32_t WBPMDetect3::GetBpm()
{
    std::uint32_t results[bpm::kSubbands];
    for (int b = 0; b < bpm::kSubbands; ++b)
        results[b] = m_bands[b].result;
    return VoteBpm(results, bpm::kSubbands);
}
