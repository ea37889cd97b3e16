// FLAC, native or in Ogg, through libFLAC at compression level 5. At Finish
// libFLAC seeks back to write the stream info (total samples, MD5), which
// the seek callback answers by the success of the move.
#pragma once
#include "audio/encoders/EncoderBase.h"

#include <FLAC/stream_encoder.h>

#include <vector>

class WFLACEncoder : public EncoderBase {
public:
    explicit WFLACEncoder(bool ogg);
    ~WFLACEncoder() override;

    int Initialize(std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t bitsPerSample,
                   const EncoderIo& io) override;
    int Finish() override;
    int Encode(const void* samples, std::uint32_t frames) override;

private:
    static FLAC__StreamEncoderReadStatus ReadCallback(const FLAC__StreamEncoder*, FLAC__byte buffer[], size_t* bytes,
                                                      void* self);
    static FLAC__StreamEncoderWriteStatus WriteCallback(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                        size_t bytes, uint32_t samples, uint32_t frame, void* self);
    static FLAC__StreamEncoderSeekStatus SeekCallback(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self);
    static FLAC__StreamEncoderTellStatus TellCallback(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self);

    bool m_ogg;
    bool m_writeFailed = false;
    std::uint32_t m_channels = 0;
    FLAC__StreamEncoder* m_encoder = nullptr;
    std::vector<FLAC__int32> m_buffer;
};
