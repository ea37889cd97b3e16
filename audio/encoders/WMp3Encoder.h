// MP3 through LAME: 128 kbps constant bitrate, joint stereo, quality 7.
#pragma once
#include "audio/encoders/EncoderBase.h"

#include <vector>

struct lame_global_struct;

class WMp3Encoder : public EncoderBase {
public:
    WMp3Encoder();
    ~WMp3Encoder() override;

    int Initialize(std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t bitsPerSample,
                   const EncoderIo& io) override;
    int Finish() override;
    int Encode(const void* samples, std::uint32_t frames) override;

private:
    int Flush();

    lame_global_struct* m_lame = nullptr;
    std::uint32_t m_channels = 0;
    std::uint32_t m_piece = 0;  // frames per LAME call
    std::vector<unsigned char> m_output;
};
