/*
 * Open checks both formats once. Each Convert then decodes whole source frames to float in
 * m_mixed, mixing them down when the target is mono. When the rates match, it rounds the floats
 * straight to 16 bits; otherwise it hands them to libsoxr's one-shot resampler with an output
 * limit. Size gives the smallest capacity Convert accepts, so callers size the target with it
 * first. Close forgets both formats and frees the float buffer.
 */
#include "platform/PcmConversion.h"

#include <soxr.h>

#include <cmath>
#include <cstring>

namespace platform {
namespace {

bool IsSupportedWidth(unsigned bits)
{
    return bits == 8 || bits == 16 || bits == 32;
}

std::size_t FramesOut(std::size_t framesIn, unsigned rateIn, unsigned rateOut)
{
    if (rateIn == rateOut)
        return framesIn;
    // Rounded up, plus one frame for the resampler's rounding of the tail.
    const long double exact = static_cast<long double>(framesIn) * rateOut / rateIn;
    // For example, 1000 frames from 44100 to 22050 Hz give exactly 500, reported as 501.
    return static_cast<std::size_t>(std::ceil(exact)) + 1;
}

}  // namespace

bool PcmConversionStream::IsSupportedSource(const PcmFormat& format)
{
    return format.channels >= 1 && format.channels <= 8 && format.sampleRate > 0 &&
        IsSupportedWidth(format.bitsPerSample);
}

bool PcmConversionStream::Open(const PcmFormat& source, const PcmFormat& target)
{
    Close();
    if (!IsSupportedSource(source) || target.sampleRate == 0 || target.bitsPerSample != 16 ||
        (target.channels != 1 && target.channels != source.channels))
        return false;
    m_source = source;
    m_target = target;
    m_open = true;
    return true;
}

std::size_t PcmConversionStream::Size(std::size_t sourceBytes) const
{
    if (!m_open)
        return 0;
    // Integer division drops a trailing partial frame, just as Convert ignores it.
    const std::size_t frames = sourceBytes / m_source.BlockAlign();
    return FramesOut(frames, m_source.sampleRate, m_target.sampleRate) * m_target.BlockAlign();
}

void PcmConversionStream::MixToFloat(const std::uint8_t* source, std::size_t frames)
{
    const unsigned channelsIn = m_source.channels;
    const unsigned channelsOut = m_target.channels;
    const unsigned width = m_source.bitsPerSample / 8;
    m_mixed.resize(frames * channelsOut);
    // Mixing stereo to mono turns samples 0.5 and 0.3 into a sum of 0.8, then 0.4.
    const float scaleMix = channelsOut == 1 ? 1.0f / static_cast<float>(channelsIn) : 1.0f;
    auto sampleAt = [&](const std::uint8_t* p) -> float {
        switch (width) {
        case 1:
            // 8-bit samples are unsigned around 128, so 0 maps to -1.0 and 255 to 0.9921875.
            return (static_cast<int>(p[0]) - 128) * (1.0f / 128.0f);
        case 2:
            return static_cast<std::int16_t>(p[0] | (p[1] << 8)) * (1.0f / 32768.0f);
        default: {
            const std::uint32_t u = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
            // The 32-bit value is scaled in double, because float cannot hold every 32-bit sample
            // exactly before the division.
            return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(u)) * (1.0 / 2147483648.0));
        }
        }
    };
    const std::uint8_t* p = source;
    float* out = m_mixed.data();
    for (std::size_t f = 0; f < frames; ++f) {
        if (channelsOut == 1) {
            float sum = 0.0f;
            for (unsigned c = 0; c < channelsIn; ++c, p += width)
                sum += sampleAt(p);
            *out++ = sum * scaleMix;
        } else {
            for (unsigned c = 0; c < channelsIn; ++c, p += width)
                *out++ = sampleAt(p);
        }
    }
}

bool PcmConversionStream::Convert(const std::uint8_t* source, std::size_t sourceBytes, std::uint8_t* target,
                                  std::size_t targetCapacity, std::size_t* used)
{
    // *used is cleared first, so every failing return reports zero bytes written.
    if (used)
        *used = 0;
    if (!m_open || !used || (!source && sourceBytes > 0) || targetCapacity < Size(sourceBytes))
        return false;
    const std::size_t frames = sourceBytes / m_source.BlockAlign();
    // A buffer shorter than one frame succeeds with nothing written, even when target is null.
    if (frames == 0)
        return true;
    if (!target)
        return false;
    MixToFloat(source, frames);
    const unsigned channels = m_target.channels;
    const std::size_t capacityFrames = targetCapacity / m_target.BlockAlign();

    if (m_source.sampleRate == m_target.sampleRate) {
        // No rate change: round and clip only.
        auto* out = reinterpret_cast<std::int16_t*>(target);
        for (std::size_t i = 0; i < frames * channels; ++i) {
            // lrint rounds to nearest, so 0.25 becomes 8192. The clamp keeps any product at or
            // beyond full scale inside int16.
            const long v = std::lrint(m_mixed[i] * 32768.0f);
            out[i] = static_cast<std::int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
        }
        *used = frames * m_target.BlockAlign();
        return true;
    }

    // Interleaved float goes in and interleaved int16 comes out. Dither is turned off so equal
    // input always gives equal output.
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    std::size_t done = 0;
    // Output is capped at capacityFrames, and done receives the frames actually written, which may
    // be fewer than Size allowed.
    const soxr_error_t error = soxr_oneshot(m_source.sampleRate, m_target.sampleRate, channels, m_mixed.data(), frames,
                                            nullptr, target, capacityFrames, &done, &io, &quality, nullptr);
    if (error)
        return false;
    *used = done * m_target.BlockAlign();
    return true;
}

void PcmConversionStream::Close()
{
    m_open = false;
    m_source = {};
    m_target = {};
    // Swapping with an empty vector releases the buffer's memory, which clear() would keep.
    std::vector<float>().swap(m_mixed);
}

}  // namespace platform
