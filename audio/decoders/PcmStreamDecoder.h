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
    // Codes that stand at the same place in both decoders' error tables.
    static constexpr unsigned kSeekDynamic = static_cast<unsigned>(WaveError::kSeekDynamic);
    static constexpr unsigned kSeekRange = static_cast<unsigned>(WaveError::kSeekRange);
    static constexpr unsigned kReverseDynamic = static_cast<unsigned>(WaveError::kReverseDynamic);
    static_assert(kSeekDynamic == static_cast<unsigned>(PcmError::kSeekDynamic) &&
                  kSeekRange == static_cast<unsigned>(PcmError::kSeekRange) &&
                  kReverseDynamic == static_cast<unsigned>(PcmError::kReverseDynamic));

    explicit PcmStreamDecoder(DecoderKind kind) : m_error(kind) {}

    // Sets the error (a code of the decoder's table) and returns 0, the
    // failure result.
    template <class Code>
    int Fail(Code code)
    {
        m_error.Set(code);
        return 0;
    }

    PcmFrameReader m_reader;
    StreamFormat m_format{};
    DecoderError m_error;
    bool m_open = false;
};
