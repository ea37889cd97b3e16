// Converts decoded audio, one codec frame at a time, to another rate, giving
// a fixed number of output frames for each codec frame: a stream whose
// frames keep their duration while the rate changes (HE-AAC behind LC at
// half its rate) keeps its frame table's timing.
//
// libsoxr converts as a stream (its filter state runs across frames, so a
// frame boundary does not click), but it answers in bursts and after a
// latency. The output therefore runs `lead` frames behind, silence first,
// which covers both; the last `lead` frames of the input are not given.
//
// Frames are packed 16-bit stereo: left in the low half, right in the high.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>

struct soxr;

class FrameRateConverter {
public:
    FrameRateConverter() = default;
    ~FrameRateConverter() { Close(); }
    FrameRateConverter(const FrameRateConverter&) = delete;
    FrameRateConverter& operator=(const FrameRateConverter&) = delete;

    bool Open(unsigned fromRate, unsigned toRate, std::size_t lead);
    void Close();
    bool IsOpen() const { return m_soxr != nullptr; }
    // Converts `frames` input frames and writes `count` output frames to
    // `out` (null: drops them). False when the resampler fails.
    bool Convert(const std::uint32_t* in, std::size_t frames, std::uint32_t* out, std::size_t count);

private:
    soxr* m_soxr = nullptr;
    std::deque<std::uint32_t> m_ready;  // converted, not yet given
    std::uint32_t m_buffer[4096] = {};
};
