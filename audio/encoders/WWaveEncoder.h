// RIFF WAVE (44-byte canonical header, sizes patched at Finish) or
// headerless PCM. A WAVE file refuses to grow past what its 32-bit RIFF
// size can describe; headerless output has no limit.
#pragma once
#include "audio/encoders/EncoderBase.h"

class WWaveEncoder : public EncoderBase {
public:
    explicit WWaveEncoder(bool headerless);
    ~WWaveEncoder() override;

    int Initialize(std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t bitsPerSample,
                   const EncoderIo& io) override;
    int Finish() override;
    int Encode(const void* samples, std::uint32_t frames) override;

    // The most data bytes a WAVE file can hold (its RIFF size is data + 36).
    static constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

private:
    bool m_headerless;
    std::uint32_t m_bytesPerFrame = 0;
    std::uint64_t m_dataBytes = 0;
};
