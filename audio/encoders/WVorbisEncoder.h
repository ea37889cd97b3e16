// Ogg Vorbis through libvorbisenc and libogg: quality 0.4 VBR, a comment
// ENCODER=libQEAudio.
#pragma once
#include "audio/encoders/EncoderBase.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

class WVorbisEncoder : public EncoderBase {
public:
    WVorbisEncoder();
    ~WVorbisEncoder() override;

    int Initialize(std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t bitsPerSample,
                   const EncoderIo& io) override;
    int Finish() override;
    int Encode(const void* samples, std::uint32_t frames) override;

private:
    // Writes the pages ready (all of them when `flush`); false on a failed write.
    bool WritePages(bool flush);
    bool WritePage(const ogg_page& page);
    void ClearCodec();

    std::uint32_t m_channels = 0;
    bool m_ended = false;
    ogg_stream_state m_stream{};
    vorbis_info m_info{};
    vorbis_comment m_comment{};
    vorbis_dsp_state m_dsp{};
    vorbis_block m_block{};
};
