// Conversion of interleaved integer PCM between rates, channel counts and
// sample widths: the service behind preparing a decoded effect for the card.
// A stream is opened for one source and one target format, asked how many
// target bytes a source buffer can give, converts whole buffers in one call
// and is closed (or reopened for other formats).
//
// Sources: 1 to 8 channels of 8-bit unsigned, 16-bit or 32-bit signed
// little-endian samples. Targets: 1 channel, or the source's count, of
// 16-bit signed samples. Several channels going to one are averaged before
// the rate changes, so the resampler works on one channel only. Rate
// conversion is libsoxr at its high-quality setting; output is rounded and
// clipped to 16 bits without dither, so a conversion is reproducible.
//
// Pure computation: one backend serves the program and the tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct PcmFormat {
    unsigned channels = 0;
    unsigned sampleRate = 0;
    unsigned bitsPerSample = 0;

    unsigned BlockAlign() const { return channels * (bitsPerSample / 8); }
};

class PcmConversionStream {
public:
    PcmConversionStream() = default;
    ~PcmConversionStream() { Close(); }
    PcmConversionStream(const PcmConversionStream&) = delete;
    PcmConversionStream& operator=(const PcmConversionStream&) = delete;

    // False (and closed) when either format is not supported.
    bool Open(const PcmFormat& source, const PcmFormat& target);
    bool IsOpen() const { return m_open; }
    // The most target bytes that sourceBytes of source can give; 0 when
    // the stream is not open.
    std::size_t Size(std::size_t sourceBytes) const;
    // Converts the whole frames of source[0..sourceBytes) into target, which
    // holds targetCapacity bytes; *used receives the bytes written. False
    // when the stream is not open, the target is too small for Size() or the
    // resampler fails.
    bool Convert(const std::uint8_t* source, std::size_t sourceBytes, std::uint8_t* target, std::size_t targetCapacity,
                 std::size_t* used);
    void Close();

    static bool IsSupportedSource(const PcmFormat& format);

private:
    // Decodes whole frames to float in [-1, 1), mixed to the target's
    // channel count.
    void MixToFloat(const std::uint8_t* source, std::size_t frames);

    bool m_open = false;
    PcmFormat m_source;
    PcmFormat m_target;
    std::vector<float> m_mixed;
};

}  // namespace platform
