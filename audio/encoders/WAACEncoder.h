// AAC low complexity in ADTS frames through FAAC. PCM gathers in a byte
// queue until FAAC's input block is full; the end drains FAAC until it
// gives no more output.
#pragma once
#include "audio/encoders/EncoderBase.h"
#include "audio/WBlockQueue.h"

#include <vector>

class WAACEncoder : public EncoderBase {
public:
    WAACEncoder();
    ~WAACEncoder() override;

    int Initialize(std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t bitsPerSample,
                   const EncoderIo& io) override;
    int Finish() override;
    int Encode(const void* samples, std::uint32_t frames) override;

private:
    // Encodes `samples` 16-bit values from m_samples (0: drain); returns the
    // bytes written, or -1 on failure.
    int EncodeBlock(unsigned samples);

    void* m_faac = nullptr;
    std::uint32_t m_bytesPerFrame = 0;
    unsigned long m_inputSamples = 0;
    unsigned long m_maxOutput = 0;
    std::uint32_t m_chunkBytes = 0;
    std::vector<std::int16_t> m_samples;
    std::vector<std::int32_t> m_input;
    std::vector<unsigned char> m_output;
    WBlockQueue m_queue;
};
