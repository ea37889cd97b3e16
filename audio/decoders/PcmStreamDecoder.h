// What the WAVE and raw PCM decoders have in common: both hand out their
// frames through a PcmFrameReader, so decoding, seeking, reverse mode, the
// bitrate and the error text work the same way, with the same error codes
// for refused seeks and reverse switches.
#pragma once
#include "audio/decoders/DecoderError.h"
#include "audio/decoders/PcmFrameReader.h"
#include "audio/decoders/WAudioDecoder.h"

class PcmStreamDecoder : public WAudioDecoder {
public:
    StreamFormat* GetFormat() override;
    int DecodeChunk(DecodeRequest* request) override;
    int SeekSample(std::uint32_t sample) override;
    void Destroy() override;
    std::uint32_t GetBitrate(int average) override;
    int SetReverse(int reverse) override;
    const char16_t* GetErrorText() override;

protected:
    // Codes of both decoders' error tables.
    enum : unsigned {
        kSeekDynamic = 10,
        kSeekRange = 11,
        kReverseDynamic = 12,
    };

    explicit PcmStreamDecoder(DecoderKind kind) : m_error(kind) {}

    // Sets the error and returns 0, the failure result.
    int Fail(unsigned code);

    PcmFrameReader m_reader;
    StreamFormat m_format{};
    DecoderError m_error;
    bool m_open = false;
};
